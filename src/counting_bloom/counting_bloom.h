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
#include "utils/modulus.h"
#include "utils/probe.h"
#include "utils/record.h"

namespace vorp {

// Persistent fields, in serialized order.
struct CountingBloomFilterData {
  static constexpr const char* kName = "CountingBloomFilterData";
  std::vector<uint8_t> counters;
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

class CountingBloomFilter {
 public:
  static constexpr unsigned kMaxCounter = 255;

  // Sizes from the constructor arguments; raises ValueError on bad input.
  static CountingBloomFilter create(std::optional<uint64_t> expected_items, double false_positive_rate,
                                    std::optional<uint64_t> num_counters, std::optional<uint32_t> num_hashes,
                                    uint64_t seed);

  // Takes over a record that passed validate_data.
  explicit CountingBloomFilter(CountingBloomFilterData data);

  const CountingBloomFilterData& data() const noexcept { return data_; }

  HashPair item_pair(std::string_view bytes) const noexcept { return hash_pair(bytes, data_.seed); }
  HashPair caller_pair(uint64_t hash) const noexcept { return caller_hash_pair(hash, data_.seed); }

  // All-or-nothing: raises OverflowError and changes nothing when any counter
  // would pass 255 (an index that repeats within the k probes counts twice).
  void insert(HashPair pair);
  bool contains(HashPair pair) const;
  // False (and no change) when the membership walk misses.
  bool remove(HashPair pair);
  // Smallest counter over the k probes, repeats included.
  uint8_t min_counter(HashPair pair) const;

  // The same operations on item bytes or on one caller hash.
  void add_item(std::string_view bytes) { insert(item_pair(bytes)); }
  void add_hash(uint64_t hash) { insert(caller_pair(hash)); }
  bool contains_item(std::string_view bytes) const { return contains(item_pair(bytes)); }
  bool contains_hash(uint64_t hash) const { return contains(caller_pair(hash)); }
  bool remove_item(std::string_view bytes) { return remove(item_pair(bytes)); }
  uint8_t count_item(std::string_view bytes) const { return min_counter(item_pair(bytes)); }

  // Batch prefetching (module/common_methods.h): the counters an input's
  // walk will touch, for tables that do not fit in cache.
  bool large_table() const noexcept { return data_.counters.size() >= kPrefetchMinBytes; }
  void prefetch(HashPair pair) const noexcept {
    const uint8_t* c = data_.counters.data();
    for_each_probe(modulus_, data_.num_hashes, pair, [c](uint64_t i) { prefetch_write(c + i); });
  }
  void prefetch(uint64_t hash) const noexcept { prefetch(caller_pair(hash)); }

  // Raises ValueError on a configuration mismatch and OverflowError when any
  // position would pass 255; both before anything changes.
  void merge(const CountingBloomFilter& other);
  void clear() noexcept;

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

 private:
  CountingBloomFilterData data_;
  Modulus modulus_;
};

}  // namespace vorp
