/*
 * Adds, removes and tests items by walking the probe positions that a HashPair yields over an
 * array of byte counters. The reads are templates over the storage, so an instance and a mapped
 * view share them; the writes exist for the vector form only. Insert, remove and the reads must
 * walk with the same modulus, hash count and pair, since nothing but that walk links an item to
 * its counters. Failing inserts and merges leave the counters as they were.
 */
#include "counting_bloom/counting_bloom.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "bloom/bloom.h"
#include "bloom/sizing.h"
#include "utils/errors.h"
#include "utils/probe.h"
#include "utils/repr.h"

namespace vorp {

// True only if every probed counter is nonzero; the walk ends at the first zero. Other items may
// have raised those counters, so true means "possibly present".
template <class Counters>
bool CountingBloomReads<Counters>::contains(HashPair pair) const {
  const uint8_t* c = cells(data_.counters);
  return all_probes(modulus_, data_.num_hashes, pair, [&](uint64_t i) { return c[i] != 0; });
}

// Probed counters of 3, 1 and 4 give 1. The largest counter value is the starting point, so any
// probe can lower it. Items sharing positions can push the result above the real number of adds,
// and it cannot exceed 255.
template <class Counters>
uint8_t CountingBloomReads<Counters>::min_counter(HashPair pair) const {
  const uint8_t* c = cells(data_.counters);
  uint8_t least = kMaxCounter;
  // A zero cannot get smaller: stop there.
  all_probes(modulus_, data_.num_hashes, pair, [&](uint64_t i) {
    if (c[i] < least) least = c[i];
    return least != 0;
  });
  return least;
}

// Scans the whole array on each call, so fill_ratio, false_positive_rate and health cost time in
// proportion to the filter's size.
template <class Counters>
uint64_t CountingBloomReads<Counters>::nonzero_counters() const noexcept {
  const uint8_t* c = cells(data_.counters);
  const uint64_t n = data_.counters.size();
  uint64_t z = 0;
  for (uint64_t i = 0; i < n; ++i) z += c[i] != 0;
  return z;
}

// The division relies on num_counters being positive, which create and validate_data both enforce.
template <class Counters>
double CountingBloomReads<Counters>::fill_ratio() const noexcept {
  return static_cast<double>(nonzero_counters()) / static_cast<double>(data_.num_counters);
}

// The chance that all k probes of an absent item land on nonzero counters, taking probes as
// independent: a fill of 0.5 with 7 hashes gives 0.5^7, about 0.008.
template <class Counters>
double CountingBloomReads<Counters>::false_positive_rate() const noexcept {
  return std::pow(fill_ratio(), static_cast<double>(data_.num_hashes));
}

// Tested from the highest limit down, with limits inclusive: 0.8 is saturated, 0.7 is a warning,
// 0.6 is healthy.
template <class Counters>
const char* CountingBloomReads<Counters>::health() const noexcept {
  double fill = fill_ratio();
  if (fill >= 0.8) return "saturated";
  if (fill >= 0.65) return "warning";
  return "healthy";
}

template <class Counters>
std::string CountingBloomReads<Counters>::repr() const {
  return format_repr(
      "CountingBloomFilter",
      {{"num_counters", data_.num_counters}, {"num_hashes", data_.num_hashes}, {"count", data_.count}});
}

// The header declares these two instantiations extern and the bodies live here, so another storage
// type needs its own line in both places.
template class CountingBloomReads<std::vector<uint8_t>>;
template class CountingBloomReads<InPlaceArray<uint8_t>>;

// An explicit num_counters wins over the size derived from expected_items, which then only helps
// to choose the number of hashes. An explicit num_hashes wins over the derived one.
CountingBloomFilter CountingBloomFilter::create(std::optional<uint64_t> expected_items,
                                                double false_positive_rate,
                                                std::optional<uint64_t> num_counters,
                                                std::optional<uint32_t> num_hashes, uint64_t seed) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The rate
  // is checked even when num_counters makes it unused.
  if (!(false_positive_rate > 0.0 && false_positive_rate < 1.0))
    raise_value("false_positive_rate must be between 0 and 1 (exclusive)");
  uint64_t m;
  if (!num_counters) {
    if (!expected_items) raise_value("Either expected_items or num_counters must be provided");
    if (*expected_items == 0) raise_value("expected_items must be positive");
    m = optimal_num_bits(*expected_items, false_positive_rate);
  } else {
    if (*num_counters == 0) raise_value("num_counters must be positive");
    m = *num_counters;
  }
  uint32_t k;
  if (!num_hashes) {
    // expected_items = 0 beside num_counters would divide by zero; size the
    // probes as if no item count had been given.
    uint64_t n = expected_items && *expected_items > 0 ? *expected_items : assumed_items(m);
    k = optimal_num_hashes(m, n);
  } else {
    if (*num_hashes == 0) raise_value("num_hashes must be positive");
    k = *num_hashes;
  }
  CountingBloomFilterData data;
  data.counters.assign(m, 0);  // length_error/bad_alloc surface as MemoryError
  data.num_counters = m;
  data.num_hashes = k;
  data.seed = seed;
  return CountingBloomFilter(std::move(data));
}

void CountingBloomFilter::insert(HashPair pair) {
  uint8_t* c = data_.counters.data();
  uint32_t raised = 0;
  bool fits = all_probes(modulus_, data_.num_hashes, pair, [&](uint64_t i) {
    // Tested before the increment, because a byte at 255 would wrap to 0 and make stored items
    // look absent. If one index comes up twice and its counter is 254, the first visit raises it
    // to 255, the second stops the walk, and the undo brings it back to 254.
    if (c[i] == kMaxCounter) return false;
    ++c[i];
    ++raised;
    return true;
  });
  if (!fits) {
    // Undo the probes already raised: the walk is deterministic, so the
    // first `raised` probes are exactly the counters touched.
    for_each_probe(modulus_, raised, pair, [&](uint64_t i) { --c[i]; });
    raise_overflow("counter capacity exceeded; create a larger filter or clear it");
  }
  data_.count = saturating_add(data_.count, 1);
}

// The membership walk comes first, so a miss changes nothing. A hit that is only a false positive
// still lowers counters belonging to other items.
bool CountingBloomFilter::remove(HashPair pair) {
  if (!contains(pair)) return false;
  uint8_t* c = data_.counters.data();
  for_each_probe(modulus_, data_.num_hashes, pair, [&](uint64_t i) {
    // An index can repeat within the walk, so a counter of 1 may already be 0 on the second visit;
    // without the test it would wrap to 255.
    if (c[i] != 0) --c[i];
  });
  // A loaded record's count is not checked against its counters, so it may already be zero here.
  if (data_.count != 0) --data_.count;
  return true;
}

// Equal sizes, hash counts and seeds mean an item has the same positions in both filters, which is
// what makes adding counters position by position valid.
void CountingBloomFilter::merge(const CountingBloomFilter& other) {
  const CountingBloomFilterData& o = other.data_;
  require_same("num_counters", data_.num_counters, o.num_counters);
  require_same("num_hashes", data_.num_hashes, o.num_hashes);
  require_same("seed", data_.seed, o.seed);
  uint8_t* a = data_.counters.data();
  const uint8_t* b = o.counters.data();
  const size_t n = data_.counters.size();
  bool overflow = false;
  // A full pass before the first write keeps the merge all-or-nothing. The sum is taken as
  // unsigned: 200 + 55 fits, while 200 + 56 is 256 and is refused.
  for (size_t i = 0; i < n; ++i) overflow |= unsigned(a[i]) + unsigned(b[i]) > kMaxCounter;
  if (overflow) raise_overflow("counter capacity exceeded during merge");
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(a[i] + b[i]);
  data_.count = saturating_add(data_.count, o.count);
}

// Size, hash count and seed stay, so the emptied filter can still merge with its former peers.
void CountingBloomFilter::clear() noexcept {
  std::fill(data_.counters.begin(), data_.counters.end(), uint8_t{0});
  data_.count = 0;
}

}  // namespace vorp
