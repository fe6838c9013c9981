/*
 * Picks the split of a signature into bands and rows by scoring the pairs that fit in num_hashes
 * and keeping the one with the least weighted error. choose_banding checks its input, passes a
 * fully given pair to check_banding, and otherwise runs the search through banding_cost, which
 * integrates each side of the threshold with area. The checks must come before the search, whose
 * loops rely on given values between 1 and num_hashes.
 */
#include "lsh/banding.h"

#include <cmath>
#include <string>

#include "utils/errors.h"

namespace vorp {
namespace {

// Midpoint steps over each side of the threshold.
constexpr int kSteps = 256;

// Far beyond any useful signature; it bounds the search for the banding
// (about num_hashes * ln(num_hashes) candidates, a second at the limit) and
// the tables of a loaded index.
constexpr uint64_t kMaxHashes = 4096;

void check_parameters(double threshold, uint64_t num_hashes, std::array<double, 2> weights) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(threshold >= 0.0 && threshold <= 1.0)) raise_value("threshold must be between 0 and 1");
  for (double w : weights) {
    if (!(w >= 0.0 && std::isfinite(w))) raise_value("weights must be finite and non-negative");
  }
  if (weights[0] + weights[1] == 0.0) raise_value("weights must not both be zero");
  if (num_hashes == 0) raise_value("num_hashes must be positive");
  if (num_hashes > kMaxHashes) raise_value("num_hashes must be at most " + std::to_string(kMaxHashes));
}

// The midpoint-rule integral of 1 - (1 - s^r)^b over [lo, hi] (or of its
// complement), with (1 - x)^b as exp(b * log1p(-x)).
double area(double lo, double hi, uint64_t bands, uint64_t rows, bool complement) noexcept {
  // A threshold of 0 or 1 leaves one side empty, and that side costs nothing.
  if (hi <= lo) return 0.0;
  const double step = (hi - lo) / kSteps;
  const double b = static_cast<double>(bands);
  const double r = static_cast<double>(rows);
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    // On [0, 1] the samples run from 1/512 to 511/512, so neither end is evaluated.
    const double s = lo + (i + 0.5) * step;
    // For s^r = 1e-17, 1 - s^r would round to 1 and lose the term; log1p keeps it for b to
    // multiply.
    const double miss = std::exp(b * std::log1p(-std::pow(s, r)));
    sum += complement ? miss : 1.0 - miss;
  }
  return sum * step;
}

}  // namespace

double candidate_probability(double s, uint64_t bands, uint64_t rows) noexcept {
  // For s = 0.5 with 2 bands of 2 rows: 1 - (1 - 0.25)^2 = 0.4375.
  return 1.0 - std::pow(1.0 - std::pow(s, static_cast<double>(rows)), static_cast<double>(bands));
}

double banding_cost(double threshold, std::array<double, 2> weights, uint64_t bands, uint64_t rows) noexcept {
  return weights[0] * area(0.0, threshold, bands, rows, false) +
         weights[1] * area(threshold, 1.0, bands, rows, true);
}

Banding choose_banding(double threshold, uint64_t num_hashes, std::array<double, 2> weights,
                       std::optional<uint64_t> bands, std::optional<uint64_t> rows) {
  check_parameters(threshold, num_hashes, weights);
  if ((bands && *bands == 0) || (rows && *rows == 0)) raise_value("bands and rows must be positive");
  if (bands && rows) {
    check_banding(threshold, num_hashes, weights, *bands, *rows);
    return {*bands, *rows};
  }
  // A given value above num_hashes would leave the search without a candidate, and it would return
  // {0, 0}.
  if ((bands && *bands > num_hashes) || (rows && *rows > num_hashes)) {
    raise_value("bands * rows must not exceed num_hashes");
  }
  Banding best{0, 0};
  double best_cost = 0.0;
  const uint64_t b_lo = bands ? *bands : 1;
  const uint64_t b_hi = bands ? *bands : num_hashes;
  for (uint64_t b = b_lo; b <= b_hi; ++b) {
    const uint64_t r_lo = rows ? *rows : 1;
    const uint64_t r_hi = rows ? *rows : num_hashes / b;
    // The second bound matters when rows is given: with 10 hashes and 4 rows, b = 3 allows only 3
    // rows and is skipped.
    for (uint64_t r = r_lo; r <= r_hi && r <= num_hashes / b; ++r) {
      const double cost = banding_cost(threshold, weights, b, r);
      // Costs within rounding of each other are a tie.
      const double tie = 1e-12 * std::max(cost, best_cost);
      // Zero bands marks that nothing is chosen yet. On a tie with equal products the earlier pair
      // stays, which has fewer bands.
      const bool better = best.bands == 0 || cost < best_cost - tie ||
                          (cost <= best_cost + tie && b * r < best.bands * best.rows);
      if (better) {
        best = {b, r};
        best_cost = cost;
      }
    }
  }
  return best;
}

void check_banding(double threshold, uint64_t num_hashes, std::array<double, 2> weights, uint64_t bands,
                   uint64_t rows) {
  check_parameters(threshold, num_hashes, weights);
  if (bands == 0 || rows == 0) raise_value("bands and rows must be positive");
  // Dividing avoids a product that could wrap around in 64 bits. With 128 hashes and 5 rows the
  // limit is 25 bands; 26 would need 130.
  if (bands > num_hashes / rows) raise_value("bands * rows must not exceed num_hashes");
}

}  // namespace vorp
