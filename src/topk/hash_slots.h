// The tracker's item index: an open-addressing table of entry ids keyed by a
// 64-bit hash that the tracker computes once per item and keeps beside the
// entry. Lookups compare stored hashes first and touch an item's text only
// on a hash match; growth and deletion use the stored hashes, so no text is
// ever hashed twice. Linear probing and backward-shift deletion (no
// tombstones, so a long run of evictions never slows lookups). The table is
// kept at most a quarter full: a probe loop then nearly always ends at its
// first slot, and its branch stays predictable; at half full the mispredicted
// loop exits cost a third of an eviction's time.
#pragma once

#include <cstdint>
#include <vector>

namespace vorp {

class HashSlots {
 public:
  using Id = uint64_t;
  static constexpr Id kNone = UINT64_MAX;

  // Room for n ids. Throws std::bad_alloc and leaves the table as it was
  // when the larger table cannot be had.
  void reserve(uint64_t n) {
    if (n <= slots_.size() / 4) return;
    uint64_t size = 16;
    while (size / 4 < n) size *= 2;
    std::vector<Slot> grown(size, Slot{0, kNone});
    std::swap(slots_, grown);
    mask_ = size - 1;
    for (const Slot& s : grown) {
      if (s.id != kNone) insert(s.hash, s.id);
    }
  }

  // The id stored under `hash` for which same(id) holds, or kNone.
  template <class Same>
  Id find(uint64_t hash, Same&& same) const noexcept {
    if (slots_.empty()) return kNone;
    for (uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == kNone) return kNone;
      if (s.hash == hash && same(s.id)) return s.id;
    }
  }

  // Expects room (reserve) and an id not yet stored.
  void insert(uint64_t hash, Id id) noexcept {
    uint64_t i = hash & mask_;
    while (slots_[i].id != kNone) i = (i + 1) & mask_;
    slots_[i] = {hash, id};
  }

  // Expects `id` stored under `hash`.
  void erase(uint64_t hash, Id id) noexcept {
    uint64_t hole = hash & mask_;
    while (slots_[hole].id != id) hole = (hole + 1) & mask_;
    // Pull back every later slot of the run that may live at the hole: one
    // whose home is not cyclically inside (hole, j].
    for (uint64_t j = (hole + 1) & mask_; slots_[j].id != kNone; j = (j + 1) & mask_) {
      const uint64_t home = slots_[j].hash & mask_;
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].id = kNone;
  }

  void clear() noexcept {
    for (Slot& s : slots_) s.id = kNone;
  }

 private:
  struct Slot {
    uint64_t hash;
    Id id;
  };
  std::vector<Slot> slots_;
  uint64_t mask_ = 0;
};

}  // namespace vorp
