/*
 * Answers lookups and statistics for either kind of storage, and builds, fills, merges and
 * intersects in-memory filters. Inserting and looking up walk the same probe positions, derived
 * from a hash pair and reduced through positions_, so one finds the other's bits only while
 * num_bits, num_hashes and seed agree; merge and intersection check this before combining words.
 * The statistics start from the number of set bits, whereas count records insert operations and
 * plays no part in lookups.
 */
#include "bloom/bloom.h"

#include <bit>
#include <cmath>

#include "bloom/sizing.h"
#include "utils/errors.h"
#include "utils/probe.h"
#include "utils/repr.h"

namespace vorp {

// Position p is bit p & 63 of word p >> 6, so p = 130 tests bit 2 of word 2. insert must split
// positions the same way.
template <class Bits>
bool BloomReads<Bits>::contains(HashPair pair) const noexcept {
  const auto words = cells(data_.bits);
  return all_probes(positions_, data_.num_hashes, pair,
                    [words](uint64_t p) { return (words[p >> 6] >> (p & 63)) & 1; });
}

// Counts whole words without masking the last one, so it relies on the padding past num_bits being
// zero. The result is not cached: fill_ratio and everything built on it scan the whole array on
// each call.
template <class Bits>
uint64_t BloomReads<Bits>::bit_count() const noexcept {
  const auto words = cells(data_.bits);
  const uint64_t n = data_.bits.size();
  uint64_t total = 0;
  for (uint64_t i = 0; i < n; ++i) total += static_cast<uint64_t>(std::popcount(words[i]));
  return total;
}

template <class Bits>
double BloomReads<Bits>::fill_ratio() const noexcept {
  return static_cast<double>(bit_count()) / static_cast<double>(data_.num_bits);
}

// An absent item is reported present only if all its probes land on set bits: at half fill with 7
// hashes that is 0.5^7, about 0.0078.
template <class Bits>
double BloomReads<Bits>::false_positive_rate() const noexcept {
  return std::pow(fill_ratio(), static_cast<double>(data_.num_hashes));
}

template <class Bits>
double BloomReads<Bits>::estimate_count() const noexcept {
  double f = fill_ratio();
  // With every bit set the logarithm below would be of zero, and no finite count can be inferred.
  if (f >= 1.0) return INFINITY;
  // 1000 bits, 5 hashes and half fill give 200 * 0.693, about 139 distinct items. Repeats set no
  // new bits, so unlike count they do not raise this.
  return std::log(1.0 - f) * (-static_cast<double>(data_.num_bits) / static_cast<double>(data_.num_hashes));
}

template <class Bits>
const char* BloomReads<Bits>::health() const noexcept {
  double f = fill_ratio();
  if (f >= 0.8) return "saturated";
  if (f >= 0.65) return "warning";
  return "healthy";
}

template <class Bits>
std::string BloomReads<Bits>::repr() const {
  return format_repr("BloomFilter", {{"num_bits", data_.num_bits},
                                     {"num_hashes", data_.num_hashes},
                                     {"count", data_.count},
                                     {"fpr", fixed(false_positive_rate(), 4)}});
}

// The header declares these two as extern templates, so the member definitions above are compiled
// here; another storage type needs its own line.
template class BloomReads<Words>;
template class BloomReads<InPlaceArray<uint64_t>>;

BloomFilter BloomFilter::create(std::optional<uint64_t> expected_items, double false_positive_rate,
                                std::optional<uint64_t> num_bits, std::optional<uint32_t> num_hashes,
                                uint64_t seed) {
  // The negated form also rejects NaN. The rate is checked even when num_bits is given and the
  // rate goes unused.
  if (!(false_positive_rate > 0.0 && false_positive_rate < 1.0)) {
    raise_value("false_positive_rate must be between 0 and 1 (exclusive)");
  }
  uint64_t m = 0;
  // num_bits wins over expected_items when both are given; the item count then only influences the
  // number of hashes.
  if (num_bits) {
    if (*num_bits == 0) raise_value("num_bits must be positive");
    m = *num_bits;
  } else if (!expected_items) {
    raise_value("Either expected_items or num_bits must be provided");
  } else if (*expected_items == 0) {
    raise_value("expected_items must be positive");
  } else {
    m = optimal_num_bits(*expected_items, false_positive_rate);
  }
  uint32_t k = 0;
  if (num_hashes) {
    if (*num_hashes == 0) raise_value("num_hashes must be positive");
    k = *num_hashes;
  } else {
    // expected_items = 0 next to num_bits would divide by zero; size as if
    // it were absent.
    uint64_t n = expected_items && *expected_items > 0 ? *expected_items : assumed_items(m);
    // num_bits = 1000 alone assumes 100 items, so k = round(10 * 0.693) = 7.
    k = optimal_num_hashes(m, n);
  }
  BloomFilterData data;
  data.bits.assign(words_for_bits(m), 0);
  data.num_bits = m;
  data.num_hashes = k;
  data.seed = seed;
  return BloomFilter(std::move(data));
}

void BloomFilter::insert(HashPair pair) noexcept {
  uint64_t* words = data_.bits.data();
  for_each_probe(positions_, data_.num_hashes, pair,
                 [words](uint64_t p) { words[p >> 6] |= uint64_t{1} << (p & 63); });
  data_.count = saturating_add(data_.count, 1);
}

// n must be at least 1: insert sets the bits and counts one use, and n - 1 would wrap around at 0.
void BloomFilter::insert_repeated(HashPair pair, uint64_t n) noexcept {
  insert(pair);
  data_.count = saturating_add(data_.count, n - 1);
}

namespace {
void require_same_config(const BloomFilterData& a, const BloomFilterData& b) {
  require_same("num_bits", a.num_bits, b.num_bits);
  require_same("num_hashes", a.num_hashes, b.num_hashes);
  require_same("seed", a.seed, b.seed);
}
}  // namespace

// The check comes before the first write, so a mismatch leaves this filter unchanged. Counts are
// added, so an item inserted into both is counted twice.
void BloomFilter::merge(const BloomFilter& other) {
  require_same_config(data_, other.data_);
  const uint64_t* theirs = other.data_.bits.data();
  for (size_t i = 0; i < data_.bits.size(); ++i) data_.bits[i] |= theirs[i];
  data_.count = saturating_add(data_.count, other.data_.count);
}

// A lookup in the result succeeds exactly when it would in both inputs. The count stays 0 because
// the bits cannot tell how many inserts the two had in common.
template <class A, class B>
BloomFilter intersection(const BloomReads<A>& a, const BloomReads<B>& b) {
  const auto& x = a.data();
  const auto& y = b.data();
  if (x.num_bits != y.num_bits || x.num_hashes != y.num_hashes || x.seed != y.seed) {
    raise_value("Cannot intersect: filters must have same configuration");
  }
  BloomFilterData result;
  result.bits.resize(x.bits.size());
  const auto xs = cells(x.bits);
  const auto ys = cells(y.bits);
  for (size_t i = 0; i < result.bits.size(); ++i) result.bits[i] = xs[i] & ys[i];
  result.num_bits = x.num_bits;
  result.num_hashes = x.num_hashes;
  result.seed = x.seed;
  return BloomFilter(std::move(result));
}

template BloomFilter intersection(const BloomReads<Words>&, const BloomReads<Words>&);
template BloomFilter intersection(const BloomReads<InPlaceArray<uint64_t>>&, const BloomReads<Words>&);

void BloomFilter::clear() noexcept {
  std::fill(data_.bits.begin(), data_.bits.end(), 0);
  data_.count = 0;
}

}  // namespace vorp
