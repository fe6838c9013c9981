/*
 * Keeps membership in a list of Bloom slices, of which only the last still takes insertions. A
 * lookup asks the slices oldest first and stops at the first that holds the pair. An insert asks
 * the earlier slices, then tests and sets in the last, and once that one is full it appends
 * another, sized from it. The batch templates in the header use the same steps, with probe
 * positions planned ahead when planning_pays() says so. Slices and moduli_ are parallel, so
 * whatever appends or replaces one must do the same to the other.
 */
#include "scalable_bloom/scalable_bloom.h"

#include <cmath>
#include <utility>

#include "bloom/bloom.h"
#include "bloom/sizing.h"
#include "utils/errors.h"
#include "utils/probe.h"
#include "utils/repr.h"

namespace vorp {

template <class Bits>
ScalableBloomReads<Bits>::ScalableBloomReads(Data data) : data_(std::move(data)) {
  // The moduli are not part of the record, so they are rebuilt here from each slice's num_bits.
  moduli_.reserve(data_.slices.size());
  for (const auto& s : data_.slices) moduli_.emplace_back(s.num_bits);
}

// Works out the head positions and leaves the test to holds_from, which planned lookups share.
// With num_hashes 2 only two positions are written, and holds_from takes the same minimum, so it
// never reads the third.
template <class Bits>
bool ScalableBloomReads<Bits>::slice_holds(size_t index, HashPair pair) const {
  const auto& s = data_.slices[index];
  const uint32_t head = std::min(kHeadProbes, s.num_hashes);
  uint64_t positions[kHeadProbes];
  uint32_t j = 0;
  for_each_probe(moduli_[index], head, pair, [&](uint64_t pos) { positions[j++] = pos; });
  return holds_from(index, pair, positions);
}

template <class Bits>
bool ScalableBloomReads<Bits>::holds_from(size_t index, HashPair pair,
                                          const uint64_t* head_positions) const noexcept {
  const auto& s = data_.slices[index];
  const auto w = cells(s.bits);
  // Position 70 is bit 6 of word 1: 70 >> 6 is 1 and 70 & 63 is 6.
  auto bit = [w](uint64_t j) { return (w[j >> 6] >> (j & 63)) & 1; };
  // The head probes are tested together, without a branch between them: a
  // slice lacks most pairs, and a branch per probe would wait on each load
  // and then mispredict about half the time.
  const uint32_t head = std::min(kHeadProbes, s.num_hashes);
  uint64_t all = 1;
  for (uint32_t j = 0; j < head; ++j) all &= bit(head_positions[j]);
  // With num_hashes 7, three probes are settled here and the other four start from h1 + 3*h2.
  if (all == 0) return false;
  // Probes head..k-1 of (h1, h2) are probes 0..k-head-1 of (h1 + head*h2, h2).
  return all_probes(moduli_[index], s.num_hashes - head, HashPair{pair.h1 + head * pair.h2, pair.h2}, bit);
}

template <class Bits>
bool ScalableBloomReads<Bits>::contains(HashPair pair) const {
  for (size_t i = 0; i < data_.slices.size(); ++i)
    if (slice_holds(i, pair)) return true;
  return false;
}

// The two limits also keep plan() inside the fixed arrays of Planned. Only the last slice's
// num_hashes is checked, because earlier slices add at most kHeadProbes positions each. The test
// for no slices must come before back().
template <class Bits>
bool ScalableBloomReads<Bits>::planning_pays() const noexcept {
  const size_t n = data_.slices.size();
  if (n == 0 || n > kMaxPlannedSlices || data_.slices.back().num_hashes > kMaxPlannedProbes) return false;
  size_t bytes = 0;
  for (const auto& s : data_.slices) bytes += 8 * s.bits.size();
  return bytes >= kPrefetchMinBytes;
}

// Call only after planning_pays() returned true. With four slices, insert_many passes heads = 3
// and fills rows 0 to 2 plus the whole of `last`, while contains_many passes heads = 4 and leaves
// `last` unset.
template <class Bits>
void ScalableBloomReads<Bits>::plan(HashPair pair, Planned& p, size_t heads,
                                    bool last_in_full) const noexcept {
  p.pair = pair;
  // Lets insert_many notice that a growth came after planning, when p.last would point into a
  // slice that is no longer the last.
  p.slices = data_.slices.size();
  for (size_t i = 0; i < heads; ++i) {
    const auto w = cells(data_.slices[i].bits);
    uint32_t j = 0;
    for_each_probe(moduli_[i], std::min(kHeadProbes, data_.slices[i].num_hashes), pair, [&](uint64_t pos) {
      p.head[i][j++] = pos;
      prefetch_read(cell_address(w, pos >> 6));
    });
  }
  if (!last_in_full) return;
  const size_t last = p.slices - 1;
  const auto w = cells(data_.slices[last].bits);
  uint32_t j = 0;
  for_each_probe(moduli_[last], data_.slices[last].num_hashes, pair, [&](uint64_t pos) {
    p.last[j++] = pos;
    prefetch_write(cell_address(w, pos >> 6));
  });
}

template <class Bits>
bool ScalableBloomReads<Bits>::held_by_heads(const Planned& p, size_t heads) const noexcept {
  for (size_t i = 0; i < heads; ++i)
    if (holds_from(i, p.pair, p.head[i])) return true;
  return false;
}

// An insert adds to a slice's count only if it set a clear bit, so repeats, and new items that
// some slice already seems to hold, are left out.
template <class Bits>
uint64_t ScalableBloomReads<Bits>::count() const noexcept {
  uint64_t total = 0;
  for (const auto& s : data_.slices) total = saturating_add(total, s.count);
  return total;
}

template <class Bits>
uint64_t ScalableBloomReads<Bits>::capacity() const noexcept {
  uint64_t total = 0;
  for (const auto& s : data_.slices) total = saturating_add(total, s.capacity);
  return total;
}

template <class Bits>
uint64_t ScalableBloomReads<Bits>::size_in_bytes() const noexcept {
  uint64_t total = 0;
  for (const auto& s : data_.slices) total = saturating_add(total, 8 * static_cast<uint64_t>(s.bits.size()));
  return total;
}

// Uses the rates the slices were sized for, not how full they are. Slices of 0.005 and 0.0025 give
// 1 - 0.995 * 0.9975, about 0.0075.
template <class Bits>
double ScalableBloomReads<Bits>::false_positive_rate() const noexcept {
  if (data_.slices.empty()) return 0.0;
  double keep = 1.0;
  for (const auto& s : data_.slices) keep *= 1.0 - s.fpr;
  return 1.0 - keep;
}

// Slices made by first_slice and next_slice stay within initial_fpr, rounding aside. A loaded
// record can exceed it, since its slice rates are not compared with the initial one.
template <class Bits>
const char* ScalableBloomReads<Bits>::health() const noexcept {
  return false_positive_rate() > data_.initial_fpr ? "warning" : "healthy";
}

template <class Bits>
std::string ScalableBloomReads<Bits>::repr() const {
  return format_repr(
      "ScalableBloomFilter",
      {{"slices", num_slices()}, {"count", count()}, {"size", std::to_string(size_in_bytes()) + "B"}});
}

// The header declares these two instantiations extern, so the members defined above are emitted
// here; another storage type needs its own line.
template class ScalableBloomReads<Words>;
template class ScalableBloomReads<InPlaceArray<uint64_t>>;

BloomFilterSlice ScalableBloomFilter::make_slice(uint64_t capacity, double fpr) {
  BloomFilterSlice s;
  s.num_bits = optimal_num_bits(capacity, fpr);
  s.num_hashes = optimal_num_hashes(s.num_bits, capacity);
  s.capacity = capacity;
  s.fpr = fpr;
  // A rate that underflowed to 0 saturates num_bits at 2^64 - 1; the 2^58
  // words then fail to allocate with bad_alloc (MemoryError in Python).
  s.bits.assign(words_for_bits(s.num_bits), 0);
  return s;
}

// Taking (1 - fpr_ratio) of the target leaves room for later slices: a target of 0.01 with ratio
// 0.5 gives 0.005, 0.0025, 0.00125 and so on, a series whose sum never passes 0.01.
BloomFilterSlice ScalableBloomFilter::first_slice() const {
  return make_slice(data_.initial_capacity, (1.0 - data_.fpr_ratio) * data_.initial_fpr);
}

// A loaded record may hold no slice, and then growth starts from the first one. Otherwise capacity
// 1000 with growth_ratio 2 is followed by 2000, then 4000.
BloomFilterSlice ScalableBloomFilter::next_slice() const {
  if (data_.slices.empty()) return first_slice();
  const BloomFilterSlice& last = data_.slices.back();
  return make_slice(saturating_u64(static_cast<double>(last.capacity) * data_.growth_ratio),
                    last.fpr * data_.fpr_ratio);
}

ScalableBloomFilter ScalableBloomFilter::create(uint64_t initial_capacity, double false_positive_rate,
                                                double growth_ratio, double fpr_ratio, uint64_t seed) {
  if (initial_capacity == 0) raise_value("initial_capacity must be positive");
  if (!rate_in_range(false_positive_rate))
    raise_value("false_positive_rate must be between 0 and 1 (exclusive)");
  if (!growth_in_range(growth_ratio)) raise_value("growth_ratio must be greater than 1");
  if (!rate_in_range(fpr_ratio)) raise_value("fpr_ratio must be between 0 and 1 (exclusive)");
  ScalableBloomFilterData data;
  data.initial_capacity = initial_capacity;
  data.initial_fpr = false_positive_rate;
  data.growth_ratio = growth_ratio;
  data.fpr_ratio = fpr_ratio;
  data.seed = seed;
  ScalableBloomFilter filter(std::move(data));
  filter.clear();  // appends the first slice
  return filter;
}

void ScalableBloomFilter::insert(HashPair pair) {
  // Written as i + 1 < size because size() - 1 would wrap around without slices. The last slice is
  // left out, as its test is part of the insert.
  for (size_t i = 0; i + 1 < data_.slices.size(); ++i)
    if (slice_holds(i, pair)) return;
  insert_after_earlier(pair, nullptr);
}

void ScalableBloomFilter::insert_after_earlier(HashPair pair, const uint64_t* planned) {
  if (!data_.slices.empty()) {
    BloomFilterSlice& s = data_.slices.back();
    if (s.count < s.capacity) {
      // Setting the bits of a pair the slice holds changes nothing, so the
      // test and the insert are one walk; count < capacity, so no wrap.
      if (set_in_last(pair, planned)) ++s.count;
      return;
    }
    // A full slice is only tested, never set, so a repeat neither adds bits to it nor causes a
    // growth.
    if (slice_holds(data_.slices.size() - 1, pair)) return;
  }
  grow();
  // Any planned positions belong to the slice that was last before grow(), so they are worked out
  // again for the new one.
  set_in_last(pair, nullptr);
  ++data_.slices.back().count;  // a fresh slice has a capacity of at least 1
}

void ScalableBloomFilter::grow() {
  // Build and reserve everything that can fail before appending, so a
  // failed growth leaves the filter untouched.
  BloomFilterSlice fresh = next_slice();
  data_.slices.reserve(data_.slices.size() + 1);
  moduli_.reserve(moduli_.size() + 1);
  // With room reserved in both vectors, neither append can reallocate, so they stay the same
  // length. num_bits is read before the slice is moved away.
  moduli_.emplace_back(fresh.num_bits);
  data_.slices.push_back(std::move(fresh));
}

bool ScalableBloomFilter::set_in_last(HashPair pair, const uint64_t* planned) noexcept {
  BloomFilterSlice& s = data_.slices.back();
  uint64_t* w = s.bits.data();
  uint64_t clear = 0;
  auto set = [w, &clear](uint64_t j) {
    const uint64_t bit = uint64_t{1} << (j & 63);
    // The old bit must be read before the store below. If two probes of a pair fall on one bit,
    // the second finds it set, but the first has already been recorded.
    clear |= ~w[j >> 6] & bit;
    w[j >> 6] |= bit;
  };
  if (planned != nullptr) {
    for (uint32_t i = 0; i < s.num_hashes; ++i) set(planned[i]);
  } else {
    // A copy: the stores to the words could otherwise alias the divisor.
    const Modulus m = moduli_.back();
    for_each_probe(m, s.num_hashes, pair, set);
  }
  return clear != 0;
}

void ScalableBloomFilter::clear() {
  // Built aside first: a failed allocation leaves the old slices in place.
  std::vector<BloomFilterSlice> fresh;
  fresh.push_back(first_slice());
  std::vector<Modulus> moduli(1, Modulus(fresh[0].num_bits));
  // Swaps cannot fail, so slices and moduli change together; the old slices are freed on return.
  // Parameters and seed stay.
  data_.slices.swap(fresh);
  moduli_.swap(moduli);
}

}  // namespace vorp
