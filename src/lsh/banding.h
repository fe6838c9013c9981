// How an LSH index cuts signatures: b bands of r rows. A pair of Jaccard
// similarity s shares at least one band with probability 1 - (1 - s^r)^b.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vorp {

struct Banding {
  uint64_t bands;
  uint64_t rows;
};

// Probability that a pair of similarity s becomes a candidate.
double candidate_probability(double s, uint64_t bands, uint64_t rows) noexcept;

// weights[0] * (area under the curve below the threshold, the false
// positives) + weights[1] * (area above the curve above it, the false
// negatives), each integrated by the midpoint rule.
double banding_cost(double threshold, std::array<double, 2> weights, uint64_t bands, uint64_t rows) noexcept;

// The bands and rows with bands * rows <= num_hashes of least cost, ties to
// the smaller bands * rows. A given value is kept and only the other one is
// chosen. Raises ValueError for a threshold outside [0, 1], weights that
// are negative, not finite or both zero, num_hashes 0 or above 4096, a
// given value of 0, or given values whose product exceeds num_hashes.
Banding choose_banding(double threshold, uint64_t num_hashes, std::array<double, 2> weights,
                       std::optional<uint64_t> bands, std::optional<uint64_t> rows);

// The checks of choose_banding on a complete configuration (a loaded one).
void check_banding(double threshold, uint64_t num_hashes, std::array<double, 2> weights, uint64_t bands,
                   uint64_t rows);

}  // namespace vorp
