// Bloom filter that grows by appending slices, each a plain Bloom filter
// sized for a capacity and a rate. Plain C++ core: no Python types here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/blocks.h"
#include "utils/hash.h"
#include "utils/in_place.h"
#include "utils/modulus.h"
#include "utils/record.h"
#include "utils/uninit_vector.h"

namespace vorp {

// One slice, fields in serialized order, over words held in a vector (an
// instance) or left in place in a mapped file (a view).
template <class Bits>
struct BasicBloomFilterSlice {
  static constexpr const char* kName = "BloomFilterSlice";
  Bits bits;  // ceil(num_bits / 64) words, LSB first
  uint64_t num_bits = 0;
  uint32_t num_hashes = 0;
  uint64_t count = 0;     // items inserted into this slice
  uint64_t capacity = 0;  // insertions accepted before the next slice is appended
  double fpr = 0.0;       // rate the slice was sized for

  template <class V>
  void describe(V& v) {
    v.field("bits", bits);
    v.field("num_bits", num_bits);
    v.field("num_hashes", num_hashes);
    v.field("count", count);
    v.field("capacity", capacity);
    v.field("fpr", fpr);
  }
};

using BloomFilterSlice = BasicBloomFilterSlice<Words>;

// Persistent fields, in serialized order.
template <class Bits>
struct BasicScalableBloomFilterData {
  static constexpr const char* kName = "ScalableBloomFilterData";
  std::vector<BasicBloomFilterSlice<Bits>> slices;  // oldest first; the last is active
  uint64_t initial_capacity = 0;
  double initial_fpr = 0.0;
  double growth_ratio = 0.0;
  double fpr_ratio = 0.0;
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("slices", slices);
    v.field("initial_capacity", initial_capacity);
    v.field("initial_fpr", initial_fpr);
    v.field("growth_ratio", growth_ratio);
    v.field("fpr_ratio", fpr_ratio);
    v.field("seed", seed);
  }
};

using ScalableBloomFilterData = BasicScalableBloomFilterData<Words>;
using InPlaceScalableBloomFilterData = BasicScalableBloomFilterData<InPlaceArray<uint64_t>>;

// Rates and rate ratios lie strictly between 0 and 1 (NaN fails).
inline bool rate_in_range(double p) noexcept { return p > 0.0 && p < 1.0; }
// Growth ratios are finite and above 1 (NaN fails).
inline bool growth_in_range(double g) noexcept { return std::isfinite(g) && g > 1.0; }

// Everything a scalable filter answers without changing, written once for
// both kinds of storage.
template <class Bits>
class ScalableBloomReads {
 public:
  using Data = BasicScalableBloomFilterData<Bits>;

  // Takes over a record that passed validate_data (it may hold no slice).
  explicit ScalableBloomReads(Data data);

  const Data& data() const noexcept { return data_; }

  HashPair item_pair(std::string_view bytes) const noexcept { return hash_pair(bytes, data_.seed); }
  HashPair caller_pair(uint64_t hash) const noexcept { return caller_hash_pair(hash, data_.seed); }

  bool contains(HashPair pair) const;
  // Batch form: pair_at(i) gives the i-th pair, in order; the same result
  // as one contains per pair. Once the slices outgrow the cache, each block
  // of pairs has its probe positions worked out and prefetched first.
  template <class PairAt, class Found>
  void contains_many(size_t n, PairAt&& pair_at, Found&& found) const;
  bool contains_item(std::string_view bytes) const { return contains(item_pair(bytes)); }
  bool contains_hash(uint64_t hash) const { return contains(caller_pair(hash)); }

  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t num_slices() const noexcept { return data_.slices.size(); }
  // Totals over the slices, saturating at 2^64 - 1.
  uint64_t count() const noexcept;
  uint64_t capacity() const noexcept;
  uint64_t size_in_bytes() const noexcept;
  // 1 - prod(1 - fpr) over the slices; 0 without slices.
  double false_positive_rate() const noexcept;
  const char* health() const noexcept;
  std::string repr() const;

 protected:
  static constexpr size_t kMaxPlannedSlices = 32;
  static constexpr uint32_t kMaxPlannedProbes = 16;
  // Probe positions of one pair, worked out while the block is planned. A
  // full slice has about half its bits set, so a lookup of a pair it lacks
  // mostly stops within its first few probes: those are planned in every
  // slice it looks in. An insert sets every probe of the last slice.
  static constexpr uint32_t kHeadProbes = 3;
  struct Planned {
    HashPair pair;
    size_t slices;                                  // slice count it was planned for
    uint64_t head[kMaxPlannedSlices][kHeadProbes];  // first probes of each slice looked in
    uint64_t last[kMaxPlannedProbes];               // every probe of the last slice
  };
  bool planning_pays() const noexcept;
  // Plans the head probes of slices [0, heads) and, when last_in_full, every
  // probe of the last slice (an insert sets them all).
  void plan(HashPair pair, Planned& p, size_t heads, bool last_in_full) const noexcept;
  // Whether one of slices [0, heads) holds the planned pair.
  bool held_by_heads(const Planned& p, size_t heads) const noexcept;
  bool slice_holds(size_t index, HashPair pair) const;
  // slice_holds, given the positions of the pair's head probes there.
  bool holds_from(size_t index, HashPair pair, const uint64_t* head_positions) const noexcept;

  Data data_;
  std::vector<Modulus> moduli_;  // one per slice, parallel to data_.slices
};

extern template class ScalableBloomReads<Words>;
extern template class ScalableBloomReads<InPlaceArray<uint64_t>>;

class ScalableBloomFilter : public ScalableBloomReads<Words> {
 public:
  // Checks the constructor arguments (ValueError) and appends the first slice.
  static ScalableBloomFilter create(uint64_t initial_capacity, double false_positive_rate,
                                    double growth_ratio, double fpr_ratio, uint64_t seed);

  explicit ScalableBloomFilter(ScalableBloomFilterData data) : ScalableBloomReads(std::move(data)) {}

  // Adds the pair unless some slice already holds it, appending a slice when
  // the active one is full. A slice that cannot be allocated raises
  // std::bad_alloc and leaves the filter as it was.
  void insert(HashPair pair);
  // Batch form of insert, as contains_many.
  template <class PairAt>
  void insert_many(size_t n, PairAt&& pair_at);

  // The same operation on item bytes or on one caller hash.
  void add_item(std::string_view bytes) { insert(item_pair(bytes)); }
  void add_hash(uint64_t hash) { insert(caller_pair(hash)); }

  // Replaces all slices by one fresh first slice.
  void clear();

 private:
  // The insert of a pair that no slice before the last holds. `planned`
  // gives its positions in the last slice, if known.
  void insert_after_earlier(HashPair pair, const uint64_t* planned);
  // Sets the pair's bits in the last slice (test and set in one walk) and
  // reports whether any was clear, i.e. whether the slice lacked the pair.
  bool set_in_last(HashPair pair, const uint64_t* planned) noexcept;
  // Appends the next slice; nothing changes if it cannot be allocated.
  void grow();

  static BloomFilterSlice make_slice(uint64_t capacity, double fpr);
  BloomFilterSlice first_slice() const;
  BloomFilterSlice next_slice() const;
};

template <class PairAt>
void ScalableBloomFilter::insert_many(size_t n, PairAt&& pair_at) {
  // Inserts can append a slice, so whether to plan is decided per block,
  // and a pair planned before a growth takes the plain path.
  for (size_t start = 0; start < n; start += kPrefetchBlock) {
    const size_t count = std::min(kPrefetchBlock, n - start);
    if (!planning_pays()) {
      for (size_t i = start; i < start + count; ++i) insert(pair_at(i));
      continue;
    }
    const size_t earlier = data_.slices.size() - 1;
    in_blocks<Planned>(
        count, [&](size_t j, Planned& p) { plan(pair_at(start + j), p, earlier, true); },
        [&](size_t, const Planned& p) {
          if (p.slices != data_.slices.size()) {
            insert(p.pair);
          } else if (!held_by_heads(p, earlier)) {
            insert_after_earlier(p.pair, p.last);
          }
        });
  }
}

template <class Bits>
template <class PairAt, class Found>
void ScalableBloomReads<Bits>::contains_many(size_t n, PairAt&& pair_at, Found&& found) const {
  if (!planning_pays()) {
    for (size_t i = 0; i < n; ++i) found(i, contains(pair_at(i)));
    return;
  }
  // A lookup mostly stops within the first probes of every slice, the last
  // included: only those are planned.
  const size_t all = data_.slices.size();
  in_blocks<Planned>(
      n, [&](size_t i, Planned& p) { plan(pair_at(i), p, all, false); },
      [&](size_t i, const Planned& p) { found(i, held_by_heads(p, all)); });
}

}  // namespace vorp
