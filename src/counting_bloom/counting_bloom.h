// Bloom filter with 8-bit counters in place of bits, so items can be removed
// again. Plain C++ core: no Python types here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/blocks.h"
#include "utils/hash.h"
#include "utils/in_place.h"
#include "utils/modulus.h"
#include "utils/probe.h"
#include "utils/record.h"

namespace vorp {

// Persistent fields, in serialized order, over counters held in a vector (an
// instance) or left in place in a mapped file (a view).
template <class Counters>
struct BasicCountingBloomFilterData {
  static constexpr const char* kName = "CountingBloomFilterData";
  Counters counters;
  uint64_t num_counters = 0;
  uint32_t num_hashes = 0;
  uint64_t count = 0;  // successful adds minus successful removes, saturating
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("counters", counters);
    v.field("num_counters", num_counters);
    v.field("num_hashes", num_hashes);
    v.field("count", count);
    v.field("seed", seed);
  }
};
using CountingBloomFilterData = BasicCountingBloomFilterData<std::vector<uint8_t>>;
using InPlaceCountingBloomFilterData = BasicCountingBloomFilterData<InPlaceArray<uint8_t>>;

// Everything a counting filter answers without changing, written once for
// both kinds of storage.
template <class Counters>
class CountingBloomReads {
 public:
  using Data = BasicCountingBloomFilterData<Counters>;
  static constexpr unsigned kMaxCounter = 255;

  // Takes over a record that passed validate_data.
  explicit CountingBloomReads(Data data) : data_(std::move(data)), modulus_(data_.num_counters) {}

  const Data& data() const noexcept { return data_; }

  HashPair item_pair(std::string_view bytes) const noexcept { return hash_pair(bytes, data_.seed); }
  HashPair caller_pair(uint64_t hash) const noexcept { return caller_hash_pair(hash, data_.seed); }

  bool contains(HashPair pair) const;
  // Smallest counter over the k probes, repeats included.
  uint8_t min_counter(HashPair pair) const;
  bool contains_item(std::string_view bytes) const { return contains(item_pair(bytes)); }
  bool contains_hash(uint64_t hash) const { return contains(caller_pair(hash)); }
  uint8_t count_item(std::string_view bytes) const { return min_counter(item_pair(bytes)); }

  // Batch prefetching (utils/blocks.h): the counters an input's walk will
  // touch, for tables that do not fit in cache.
  bool large_table() const noexcept { return data_.counters.size() >= kPrefetchMinBytes; }
  void prefetch(HashPair pair) const noexcept {
    const uint8_t* c = cells(data_.counters);
    for_each_probe(modulus_, data_.num_hashes, pair, [c](uint64_t i) { prefetch_write(c + i); });
  }
  void prefetch(uint64_t hash) const noexcept { prefetch(caller_pair(hash)); }

  uint64_t num_counters() const noexcept { return data_.num_counters; }
  uint32_t num_hashes() const noexcept { return data_.num_hashes; }
  uint64_t count() const noexcept { return data_.count; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t size_in_bytes() const noexcept { return data_.counters.size(); }

  uint64_t nonzero_counters() const noexcept;
  double fill_ratio() const noexcept;
  double false_positive_rate() const noexcept;
  const char* health() const noexcept;
  std::string repr() const;

 protected:
  Data data_;
  Modulus modulus_;
};

extern template class CountingBloomReads<std::vector<uint8_t>>;
extern template class CountingBloomReads<InPlaceArray<uint8_t>>;

class CountingBloomFilter : public CountingBloomReads<std::vector<uint8_t>> {
 public:
  // Sizes from the constructor arguments; raises ValueError on bad input.
  static CountingBloomFilter create(std::optional<uint64_t> expected_items, double false_positive_rate,
                                    std::optional<uint64_t> num_counters, std::optional<uint32_t> num_hashes,
                                    uint64_t seed);

  explicit CountingBloomFilter(CountingBloomFilterData data) : CountingBloomReads(std::move(data)) {}

  // All-or-nothing: raises OverflowError and changes nothing when any counter
  // would pass 255 (an index that repeats within the k probes counts twice).
  void insert(HashPair pair);
  // False (and no change) when the membership walk misses.
  bool remove(HashPair pair);

  // The same operations on item bytes or on one caller hash.
  void add_item(std::string_view bytes) { insert(item_pair(bytes)); }
  void add_hash(uint64_t hash) { insert(caller_pair(hash)); }
  bool remove_item(std::string_view bytes) { return remove(item_pair(bytes)); }

  // Raises ValueError on a configuration mismatch and OverflowError when any
  // position would pass 255; both before anything changes.
  void merge(const CountingBloomFilter& other);
  void clear() noexcept;
};

}  // namespace vorp
