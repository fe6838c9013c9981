// MinHash signature: slot i keeps the smallest value seen under the slot seed
// seed + i * gamma. Plain C++; the Python face lives in minhash_py.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minhash/slot_hashes.h"
#include "utils/record.h"

namespace vorp {

// The persistent record, in serialized field order.
struct MinHashData {
  static constexpr const char* kName = "MinHashData";
  static constexpr uint8_t kVersion = 2;
  uint8_t version = kVersion;
  std::vector<uint64_t> signature;
  uint64_t num_hashes = 0;
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("version", version, Default{0});  // a document without it is refused as version 0
    v.field("signature", signature);
    v.field("num_hashes", num_hashes);
    v.field("seed", seed);
  }
};

class MinHash {
 public:
  static constexpr uint64_t kEmpty = UINT64_MAX;

  // Throws ValueError for num_hashes == 0.
  MinHash(uint64_t num_hashes, uint64_t seed);

  // Takes over a record that has passed validation.
  explicit MinHash(MinHashData data) : data_(std::move(data)) {}

  // Item rule: every slot hashes the bytes anew under its own seed.
  void add_item(std::string_view bytes) noexcept {
    min_slot_hashes(bytes, data_.seed, data_.signature.data(), data_.signature.size());
  }

  // Caller-hash rule: one SplitMix64 step of (hash ^ slot seed) per slot.
  void add_hash(uint64_t hash) noexcept {
    min_slot_mixes(hash, data_.seed, data_.signature.data(), data_.signature.size());
  }

  // Both throw ValueError on a num_hashes or seed mismatch.
  double jaccard(const MinHash& other) const;
  std::pair<double, double> jaccard_interval(const MinHash& other, double confidence) const;

  // Throws ValueError on a mismatch, before any slot changes.
  void merge(const MinHash& other);
  void clear() noexcept;
  bool is_empty() const noexcept;
  double standard_error() const noexcept;
  std::string repr() const;

  const MinHashData& data() const noexcept { return data_; }
  uint64_t num_hashes() const noexcept { return data_.num_hashes; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t size_in_bytes() const noexcept { return 8 * data_.signature.size(); }
  const std::vector<uint64_t>& signature() const noexcept { return data_.signature; }

 private:
  MinHashData data_;
};

}  // namespace vorp
