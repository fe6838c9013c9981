// Fixed-size Bloom filter: a bit array of m bits probed k times per item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/blocks.h"
#include "utils/hash.h"
#include "utils/in_place.h"
#include "utils/modulus.h"
#include "utils/probe.h"
#include "utils/record.h"
#include "utils/saturating.h"
#include "utils/uninit_vector.h"

namespace vorp {

// The persistent state, in serialized field order, over words held in a
// vector (an instance) or left in place in a mapped file (a view).
template <class Bits>
struct BasicBloomFilterData {
  static constexpr const char* kName = "BloomFilterData";
  Bits bits;  // ceil(num_bits / 64) words, LSB first, padding zero
  uint64_t num_bits = 1;
  uint32_t num_hashes = 1;
  uint64_t count = 0;  // insert operations, saturating
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("bits", bits);
    v.field("num_bits", num_bits, kSize);
    v.field("num_hashes", num_hashes);
    v.field("count", count, kSize);
    v.field("seed", seed);
  }
};
using BloomFilterData = BasicBloomFilterData<Words>;
using InPlaceBloomFilterData = BasicBloomFilterData<InPlaceArray<uint64_t>>;

namespace bloom_detail {
// Probe positions of one item, kept between planning and applying a block.
inline constexpr uint32_t kMaxPlannedProbes = 16;
struct Planned {
  uint64_t positions[kMaxPlannedProbes];
};
}  // namespace bloom_detail

// Everything a Bloom filter answers without changing, written once for both
// kinds of storage.
template <class Bits>
class BloomReads {
 public:
  using Data = BasicBloomFilterData<Bits>;

  // Takes over a state that has passed validation.
  explicit BloomReads(Data data) : data_(std::move(data)), positions_(data_.num_bits) {}

  bool contains(HashPair pair) const noexcept;
  // Batch form: pair_at(i) gives the i-th pair, in order; the same result
  // as one contains per pair. Large filters prefetch a block ahead.
  template <class PairAt, class Found>
  void contains_many(size_t n, PairAt&& pair_at, Found&& found) const noexcept;
  HashPair item_pair(std::string_view item) const noexcept { return hash_pair(item, data_.seed); }
  HashPair caller_pair(uint64_t hash) const noexcept { return caller_hash_pair(hash, data_.seed); }
  bool contains_item(std::string_view bytes) const noexcept { return contains(item_pair(bytes)); }
  bool contains_hash(uint64_t hash) const noexcept { return contains(caller_pair(hash)); }

  uint64_t bit_count() const noexcept;
  double fill_ratio() const noexcept;
  double false_positive_rate() const noexcept;
  double estimate_count() const noexcept;
  const char* health() const noexcept;
  bool is_saturated() const noexcept { return fill_ratio() >= 0.8; }
  std::string repr() const;

  const Data& data() const noexcept { return data_; }
  uint64_t num_bits() const noexcept { return data_.num_bits; }
  uint32_t num_hashes() const noexcept { return data_.num_hashes; }
  uint64_t count() const noexcept { return data_.count; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t size_in_bytes() const noexcept { return 8 * static_cast<uint64_t>(data_.bits.size()); }

 protected:
  Data data_;
  Modulus positions_;
};

extern template class BloomReads<Words>;
extern template class BloomReads<InPlaceArray<uint64_t>>;

class BloomFilter : public BloomReads<Words> {
 public:
  // Sizes from the constructor arguments; raises ValueError on bad input.
  static BloomFilter create(std::optional<uint64_t> expected_items, double false_positive_rate,
                            std::optional<uint64_t> num_bits, std::optional<uint32_t> num_hashes,
                            uint64_t seed);
  explicit BloomFilter(BloomFilterData data) : BloomReads(std::move(data)) {}

  void insert(HashPair pair) noexcept;
  void add_item(std::string_view bytes) noexcept { insert(item_pair(bytes)); }
  void add_hash(uint64_t hash) noexcept { insert(caller_pair(hash)); }
  // n inserts of one pair at once: the same bits, the count raised by n.
  void insert_repeated(HashPair pair, uint64_t n) noexcept;
  // Batch form of insert, as contains_many.
  template <class PairAt>
  void insert_many(size_t n, PairAt&& pair_at) noexcept;

  // Union in place; ValueError on a configuration mismatch.
  void merge(const BloomFilter& other);
  void clear() noexcept;
};

// A new filter of the bits both hold, with a count of 0; ValueError unless
// both have the same configuration. Either may be a view.
template <class A, class B>
BloomFilter intersection(const BloomReads<A>& a, const BloomReads<B>& b);

template <class PairAt>
void BloomFilter::insert_many(size_t n, PairAt&& pair_at) noexcept {
  const uint32_t k = data_.num_hashes;
  uint64_t* words = data_.bits.data();
  // n inserts raise the count by n, saturating as n single steps would.
  data_.count = saturating_add(data_.count, static_cast<uint64_t>(n));
  if (data_.bits.size() * 8 < kPrefetchMinBytes || k > bloom_detail::kMaxPlannedProbes) {
    // The walk's constants held in registers across the whole batch.
    const Modulus positions = positions_;
    for (size_t i = 0; i < n; ++i)
      for_each_probe(positions, k, pair_at(i),
                     [words](uint64_t p) { words[p >> 6] |= uint64_t{1} << (p & 63); });
    return;
  }
  in_blocks<bloom_detail::Planned>(
      n,
      [&](size_t i, bloom_detail::Planned& slot) {
        uint32_t j = 0;
        for_each_probe(positions_, k, pair_at(i), [&](uint64_t p) {
          slot.positions[j++] = p;
          prefetch_write(words + (p >> 6));
        });
      },
      [&](size_t, const bloom_detail::Planned& slot) {
        for (uint32_t j = 0; j < k; ++j) {
          uint64_t p = slot.positions[j];
          words[p >> 6] |= uint64_t{1} << (p & 63);
        }
      });
}

// All k words are prefetched even though a lookup of an absent item mostly
// stops at its first probe: present items need every one, and the wasted
// prefetches cost less than their misses would.
template <class Bits>
template <class PairAt, class Found>
void BloomReads<Bits>::contains_many(size_t n, PairAt&& pair_at, Found&& found) const noexcept {
  const uint32_t k = data_.num_hashes;
  const auto words = cells(data_.bits);
  if (data_.bits.size() * 8 < kPrefetchMinBytes || k > bloom_detail::kMaxPlannedProbes) {
    const Modulus positions = positions_;
    for (size_t i = 0; i < n; ++i)
      found(i, all_probes(positions, k, pair_at(i),
                          [words](uint64_t p) { return (words[p >> 6] >> (p & 63)) & 1; }));
    return;
  }
  in_blocks<bloom_detail::Planned>(
      n,
      [&](size_t i, bloom_detail::Planned& slot) {
        uint32_t j = 0;
        for_each_probe(positions_, k, pair_at(i), [&](uint64_t p) {
          slot.positions[j++] = p;
          prefetch_read(cell_address(words, p >> 6));
        });
      },
      [&](size_t i, const bloom_detail::Planned& slot) {
        bool all = true;
        for (uint32_t j = 0; j < k && all; ++j) {
          uint64_t p = slot.positions[j];
          all = (words[p >> 6] >> (p & 63)) & 1;
        }
        found(i, all);
      });
}

}  // namespace vorp
