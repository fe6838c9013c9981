// Fixed-size Bloom filter: a bit array of m bits probed k times per item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/hash.h"
#include "utils/modulus.h"
#include "utils/saturating.h"
#include "utils/record.h"

namespace vorp {

// The persistent state, in serialized field order.
struct BloomFilterData {
  static constexpr const char* kName = "BloomFilterData";
  std::vector<uint64_t> bits;  // ceil(num_bits / 64) words, LSB first, padding zero
  uint64_t num_bits = 1;
  uint32_t num_hashes = 1;
  uint64_t count = 0;          // insert operations, saturating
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

class BloomFilter {
 public:
  // Sizes from the constructor arguments; raises ValueError on bad input.
  static BloomFilter create(std::optional<uint64_t> expected_items, double false_positive_rate,
                            std::optional<uint64_t> num_bits, std::optional<uint32_t> num_hashes,
                            uint64_t seed);
  // Takes over a state that has passed validation.
  explicit BloomFilter(BloomFilterData data);

  void insert(HashPair pair) noexcept;
  bool contains(HashPair pair) const noexcept;
  HashPair item_pair(std::string_view item) const noexcept { return hash_pair(item, data_.seed); }
  HashPair caller_pair(uint64_t hash) const noexcept { return caller_hash_pair(hash, data_.seed); }

  // Union in place; ValueError on a configuration mismatch.
  void merge(const BloomFilter& other);
  BloomFilter intersection(const BloomFilter& other) const;
  void clear() noexcept;

  uint64_t bit_count() const noexcept;
  double fill_ratio() const noexcept;
  double false_positive_rate() const noexcept;
  double estimate_count() const noexcept;
  const char* health() const noexcept;
  bool is_saturated() const noexcept { return fill_ratio() >= 0.8; }
  std::string repr() const;

  const BloomFilterData& data() const noexcept { return data_; }
  uint64_t num_bits() const noexcept { return data_.num_bits; }
  uint32_t num_hashes() const noexcept { return data_.num_hashes; }
  uint64_t count() const noexcept { return data_.count; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t size_in_bytes() const noexcept { return 8 * static_cast<uint64_t>(data_.bits.size()); }

 private:
  BloomFilterData data_;
  Modulus positions_;
};

}  // namespace vorp
