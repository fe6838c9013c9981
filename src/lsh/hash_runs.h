// A multimap from 64-bit hashes to 32-bit entry ids, kept in hash order.
//
// Open addressing with linear probing, where the home slot of a hash is
// hash * homes / 2^64: homes never decrease as hashes grow, and inserts keep
// every run of occupied slots sorted, so the occupied slots read in hash order
// from first to last with equal hashes side by side. That gives
//   - lookups that stop at the first larger hash,
//   - one sequential pass that meets every group of equal hashes (how the
//     index finds its candidate pairs, with no sort),
//   - building from sorted pairs, or merging sorted pairs into a table, in
//     one sequential pass instead of a random write per pair.
// The table does not wrap around: slots past the last home form an overflow
// tail. A free slot holds id kFree and the largest hash, so lookups compare
// hashes alone until they reach their hash. A slot is 12 bytes, hash and id
// packed together so that a lookup in a large table costs one cache miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/uninit_vector.h"

namespace vorp {

class HashRuns {
 public:
  static constexpr uint32_t kFree = UINT32_MAX;

  struct Entry {
    uint64_t hash;
    uint32_t id;
  };

  using Entries = UninitVector<Entry>;

  size_t size() const noexcept { return count_; }
  // Bytes held by the slots.
  size_t memory_bytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

  // Starts fetching the slots a lookup of `hash` reads first: a batch of
  // lookups in a large table prefetches them all before it reads any, so
  // that their cache misses overlap.
  // (Unconditional: a prefetch never faults, and GCC 12 drops prefetches
  // behind an early return.)
  void prefetch(uint64_t hash) const noexcept {
    const Slot* s = slots_.data() + home(hash);
    __builtin_prefetch(s);
    __builtin_prefetch(reinterpret_cast<const char*>(s + 1) - 1);
  }

  // Calls fn(id) for every entry stored under `hash`.
  template <class Fn>
  void for_each_equal(uint64_t hash, Fn&& fn) const {
    if (count_ == 0) return;
    const Slot* s = slots_.data();
    const size_t end = slots_.size();
    size_t p = home(hash);
    while (p < end && s[p].hash < hash) ++p;
    for (; p < end && s[p].hash == hash && s[p].id != kFree; ++p) fn(static_cast<uint32_t>(s[p].id));
  }

  // Calls fn(std::span<const uint32_t>) with the ids of every group of two or
  // more entries under one hash, in hash order.
  template <class Fn>
  void for_each_group(Fn&& fn) const {
    const Slot* s = slots_.data();
    const size_t end = slots_.size();
    std::vector<uint32_t> ids;
    size_t p = 0;
    while (p < end) {
      if (s[p].id == kFree) {
        ++p;
        continue;
      }
      size_t q = p + 1;
      while (q < end && s[q].hash == s[p].hash && s[q].id != kFree) ++q;
      if (q - p > 1) {
        ids.clear();
        for (size_t i = p; i < q; ++i) ids.push_back(s[i].id);
        fn(std::span<const uint32_t>(ids));
      }
      p = q;
    }
  }

  // Adds entries sorted by hash (sort_by_hash). Strong guarantee: on
  // std::bad_alloc the table is as it was.
  void add_sorted(std::span<const Entry> sorted);

  // Removes the entry (hash, id); false when it is not stored.
  bool erase(uint64_t hash, uint32_t id) noexcept;
  // Stores `to` in place of the entry (hash, from); false when it is absent.
  bool relabel(uint64_t hash, uint32_t from, uint32_t to) noexcept;

 private:
  struct [[gnu::packed]] Slot {
    uint64_t hash;
    uint32_t id;
  };
  static_assert(sizeof(Slot) == 12);

  size_t home(uint64_t hash) const noexcept {
    return static_cast<size_t>((static_cast<unsigned __int128>(hash) * homes_) >> 64);
  }
  // Slot of (hash, id), or the table's size when absent.
  size_t find(uint64_t hash, uint32_t id) const noexcept;
  // Places one entry; false when the run it joins reaches the end of the
  // tail (the table must be rebuilt larger).
  bool insert(uint64_t hash, uint32_t id) noexcept;
  // A new table of `homes` homes holding the current entries and `sorted`.
  void rebuild(size_t homes, std::span<const Entry> sorted);

  UninitVector<Slot> slots_;
  size_t homes_ = 0;
  size_t count_ = 0;
};

// Sorts entries by hash (ids of equal hashes in no particular order).
void sort_by_hash(HashRuns::Entries& entries);

}  // namespace vorp
