// Cuckoo filter: 16-bit fingerprints in buckets of four slots, two candidate
// buckets per item, bounded random eviction that is fully undone on failure.
// Plain C++; the Python-facing layer lives in cuckoo_py.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/blocks.h"
#include "utils/in_place.h"
#include "utils/record.h"

namespace vorp {

struct Bucket {
  static constexpr const char* kName = "Bucket";
  static constexpr unsigned kSlots = 4;
  static constexpr bool kEncodedAsMemory = true;
  // 0 marks an empty slot; a stored fingerprint is never 0.
  std::array<uint16_t, kSlots> fingerprints{};

  bool operator==(const Bucket&) const = default;

  template <class V>
  void describe(V& v) {
    v.field("fingerprints", fingerprints);
  }
};
static_assert(sizeof(Bucket) == 8);

// Persisted form, in serialized field order, over buckets held in a vector
// (an instance) or left in place in a mapped file (a view). `capacity` may
// be absent in stored data; it then defaults to the number of slots.
template <class Buckets>
struct BasicCuckooFilterData {
  static constexpr const char* kName = "CuckooFilterData";
  static constexpr uint8_t kVersion = 2;
  uint8_t version = kVersion;  // read as 0 when JSON leaves it out
  Buckets buckets;
  uint64_t num_buckets = 0;
  std::optional<uint64_t> capacity;
  uint64_t count = 0;
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("version", version, Default{0});
    v.field("buckets", buckets);
    v.field("num_buckets", num_buckets);
    v.field("capacity", capacity);
    v.field("count", count);
    v.field("seed", seed);
  }
};

using CuckooFilterData = BasicCuckooFilterData<std::vector<Bucket>>;
using InPlaceCuckooFilterData = BasicCuckooFilterData<InPlaceArray<Bucket>>;

// Everything a cuckoo filter answers without changing, written once for
// both kinds of storage.
template <class Buckets>
class CuckooReads {
 public:
  using Data = BasicCuckooFilterData<Buckets>;
  static constexpr unsigned kMaxKicks = 500;
  // Seed modifier of the alternate-bucket hash.
  static constexpr uint64_t kAltSeed = 0xD6E8FEB86659FD93ULL;

  // Where an item lives: its fingerprint and its primary bucket.
  struct Key {
    uint16_t fp;
    uint64_t bucket;
  };

  // Adopts a record that passed validate_data; an absent capacity means
  // every slot.
  explicit CuckooReads(Data data);

  Key key_for_item(std::string_view bytes) const noexcept;
  Key key_for_hash(uint64_t hash) const noexcept;
  uint64_t alt_bucket(uint64_t bucket, uint16_t fp) const noexcept;

  bool contains(Key key) const noexcept;
  bool contains_item(std::string_view bytes) const noexcept { return contains(key_for_item(bytes)); }
  bool contains_hash(uint64_t hash) const noexcept { return contains(key_for_hash(hash)); }

  // Batch prefetching (utils/blocks.h): both candidate buckets of an input,
  // for tables that do not fit in cache.
  bool large_table() const noexcept { return size_in_bytes() >= kPrefetchMinBytes; }
  void prefetch(Key key) const noexcept {
    const auto b = cells(data_.buckets);
    prefetch_write(cell_address(b, key.bucket));
    prefetch_write(cell_address(b, alt_bucket(key.bucket, key.fp)));
  }
  void prefetch(uint64_t hash) const noexcept { prefetch(key_for_hash(hash)); }

  const Data& data() const noexcept { return data_; }
  uint64_t num_buckets() const noexcept { return data_.num_buckets; }
  uint64_t capacity() const noexcept { return *data_.capacity; }
  uint64_t count() const noexcept { return data_.count; }
  uint64_t seed() const noexcept { return data_.seed; }
  double load_factor() const noexcept {
    return static_cast<double>(count()) / static_cast<double>(capacity());
  }
  uint64_t size_in_bytes() const noexcept { return sizeof(Bucket) * data_.buckets.size(); }
  const char* health() const noexcept;
  std::string repr() const;

 protected:
  Data data_;      // capacity always present
  uint64_t mask_;  // num_buckets - 1
};

extern template class CuckooReads<std::vector<Bucket>>;
extern template class CuckooReads<InPlaceArray<Bucket>>;

class CuckooFilter : public CuckooReads<std::vector<Bucket>> {
 public:
  // Power-of-two bucket count that keeps `capacity` at or below 95 % of the slots.
  static uint64_t buckets_for_capacity(uint64_t capacity) noexcept;

  // Raises ValueError for a zero capacity; std::bad_alloc for an impossible table.
  CuckooFilter(uint64_t capacity, uint64_t seed);
  explicit CuckooFilter(CuckooFilterData data) : CuckooReads(std::move(data)) {}

  // False when full or when eviction gives up; a refusal changes nothing.
  bool insert(Key key) noexcept;
  // Removes at most one copy of the fingerprint.
  bool remove(Key key) noexcept;
  void clear() noexcept;

  // The same operations on item bytes or on one caller hash.
  bool add_item(std::string_view bytes) noexcept { return insert(key_for_item(bytes)); }
  bool add_hash(uint64_t hash) noexcept { return insert(key_for_hash(hash)); }
  bool remove_item(std::string_view bytes) noexcept { return remove(key_for_item(bytes)); }

 private:
  // Stores fp in the first empty slot of bucket b; false when b is full.
  bool place(uint64_t b, uint16_t fp) noexcept;
};

}  // namespace vorp
