/*
 * Implements the comparing, merging and resetting of MinHash signatures. The operations on two
 * sketches first require equal num_hashes and seed, since slots are comparable only under the same
 * slot seeds. Unused slots hold kEmpty, the largest value, so taking a minimum needs no special
 * case for them.
 */
#include "minhash/minhash.h"

#include <algorithm>
#include <cmath>

#include "utils/confidence.h"
#include "utils/errors.h"
#include "utils/repr.h"

namespace vorp {
namespace {

void check_compatible(const MinHash& a, const MinHash& b, const char* action) {
  require_same("num_hashes", a.num_hashes(), b.num_hashes(), action);
  require_same("seed", a.seed(), b.seed(), action);
}

}  // namespace

MinHash::MinHash(uint64_t num_hashes, uint64_t seed) {
  // A zero count would make jaccard and standard_error divide by zero.
  if (num_hashes == 0) raise_value("num_hashes must be positive");
  data_.signature.assign(num_hashes, kEmpty);
  data_.num_hashes = num_hashes;
  data_.seed = seed;
}

double MinHash::jaccard(const MinHash& other) const {
  check_compatible(*this, other, "Cannot compare");
  const uint64_t* a = data_.signature.data();
  const uint64_t* b = other.data_.signature.data();
  const size_t n = std::min(data_.signature.size(), other.data_.signature.size());
  // Equality tested on the two 32-bit halves of the difference: baseline x86-64
  // has no 64-bit lane compare, and this form vectorises there as well.
  uint64_t equal = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = a[i] ^ b[i];
    // Both halves must be zero to count: a difference of 1 << 32 has a zero low half but is still
    // unequal.
    equal += (static_cast<uint32_t>(x) | static_cast<uint32_t>(x >> 32)) == 0;
  }
  // With 96 of 128 slots equal this gives 0.75. Two empty sketches agree in every slot and give
  // 1.0.
  return static_cast<double>(equal) / static_cast<double>(data_.num_hashes);
}

std::pair<double, double> MinHash::jaccard_interval(const MinHash& other, double confidence) const {
  const double j = jaccard(other);
  const double z = confidence_quantile(confidence);
  // For j = 0.75, 128 slots and z near 1.96 the margin is about 0.075. It shrinks to zero at j = 0
  // and j = 1.
  const double margin = z * std::sqrt(((1.0 - j) * j) / static_cast<double>(data_.num_hashes));
  return {std::max(j - margin, 0.0), std::min(j + margin, 1.0)};
}

void MinHash::merge(const MinHash& other) {
  check_compatible(*this, other, "Cannot merge");
  uint64_t* a = data_.signature.data();
  const uint64_t* b = other.data_.signature.data();
  const size_t n = data_.signature.size();
  // Slot-wise minimum gives the signature of the union, so merging the same sketch twice changes
  // nothing.
  for (size_t i = 0; i < n; ++i) a[i] = b[i] < a[i] ? b[i] : a[i];
}

void MinHash::clear() noexcept { std::fill(data_.signature.begin(), data_.signature.end(), kEmpty); }

bool MinHash::is_empty() const noexcept {
  return std::all_of(data_.signature.begin(), data_.signature.end(), [](uint64_t v) { return v == kEmpty; });
}

// Depends on the slot count alone: 128 slots give about 0.088.
double MinHash::standard_error() const noexcept {
  return 1.0 / std::sqrt(static_cast<double>(data_.num_hashes));
}

std::string MinHash::repr() const {
  return format_repr("MinHash",
                     {{"num_hashes", data_.num_hashes}, {"is_empty", is_empty() ? "true" : "false"}});
}

}  // namespace vorp
