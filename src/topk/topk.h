// Space-Saving heavy-hitter tracker: at most k counters kept in descending
// count order; a newcomer to a full list replaces the last counter and
// inherits its count as error. Items are keyed by their UTF-8 text.
//
// The counter list is stored as a chain of count groups, largest count
// first; each group chains its counters in list order. A counter whose count
// grows moves past every strictly smaller count and lands behind the equal
// ones, so it goes to the back of the group holding its new count (created
// if needed). That is the same order as moving it up one neighbour at a
// time, but costs one step per group passed instead of one per counter,
// which matters on flat streams where thousands of counters tie.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "topk/hash_slots.h"
#include "utils/blocks.h"
#include "utils/hash.h"
#include "utils/record.h"

namespace vorp {

struct TopKCounter {
  static constexpr const char* kName = "Counter";
  std::string item;
  uint64_t count = 0;
  uint64_t error = 0;
  template <class V>
  void describe(V& v) {
    v.field("item", item);
    v.field("count", count);
    v.field("error", error);
  }
};

// Persistent record; the index is rebuilt from the counters on load.
struct TopKData {
  static constexpr const char* kName = "TopKData";
  static constexpr uint8_t kVersion = 1;
  uint8_t version = kVersion;
  std::vector<TopKCounter> counters;
  uint64_t k = 0;
  template <class V>
  void describe(V& v) {
    v.field("version", version, Default{1});  // older documents carry none
    v.field("counters", counters);
    v.field("k", k);
  }
};

class TopK {
 public:
  explicit TopK(uint64_t k);  // ValueError for k == 0
  TopK(const TopK& other);
  TopK& operator=(const TopK& other);
  TopK(TopK&&) noexcept = default;
  TopK& operator=(TopK&&) noexcept = default;

  // Builds a tracker from counters already known to satisfy every invariant
  // (a validated record, or the result of a merge).
  TopK(uint64_t k, std::vector<TopKCounter> counters);

  void add_count(std::string_view item, uint64_t count);
  uint64_t query(std::string_view item) const noexcept;
  bool contains(std::string_view item) const noexcept;

  template <class Seq>
  void update(const Seq& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      prefetch_item_ahead(items, i);
      add_count(items[i], 1);
    }
  }

  void merge(const TopK& other);
  void clear() noexcept;

  uint64_t k() const noexcept { return k_; }
  uint64_t size() const noexcept { return entries_.size(); }
  uint64_t min_count() const noexcept { return back_ == kNone ? 0 : groups_[back_].count; }
  uint64_t size_in_bytes() const noexcept;
  std::string repr() const;

  // Calls fn(item, count, error) for the first `limit` counters in list order.
  template <class Fn>
  void for_each(uint64_t limit, Fn&& fn) const {
    for (Id g = front_; g != kNone && limit > 0; g = groups_[g].next) {
      for (Id e = groups_[g].head; e != kNone && limit > 0; e = entries_[e].next, --limit) {
        const Entry& entry = entries_[e];
        fn(std::string_view(entry.item), entry.count, entry.error);
      }
    }
  }

  std::vector<TopKCounter> counters() const;

  TopKData to_data() const { return {TopKData::kVersion, counters(), k_}; }
  // Expects a record that passed validate_data.
  static TopK from_data(TopKData data) { return TopK(data.k, std::move(data.counters)); }

 private:
  using Id = HashSlots::Id;
  static constexpr Id kNone = HashSlots::kNone;

  // Hash of an item's text for the in-memory index only; never persisted.
  static uint64_t text_hash(std::string_view item) noexcept { return hash_with_seed(item, 0); }

  struct Entry {
    std::string item;
    uint64_t hash;  // text_hash(item)
    uint64_t count;
    uint64_t error;
    Id group;
    Id prev;  // neighbours within the group, in list order
    Id next;
  };
  struct Group {
    uint64_t count;
    Id head;
    Id tail;
    Id prev;  // the group of the next larger count
    Id next;  // the group of the next smaller count
  };

  void unlink_entry(Id e) noexcept;
  void append_entry(Id g, Id e) noexcept;
  Id insert_group_after(Id h, uint64_t count) noexcept;
  // Puts entry e (already unlinked) behind every count >= `count`, searching
  // upwards from group `from` (kNone: start at the smallest group).
  void place(Id e, uint64_t count, Id from) noexcept;
  void raise_count(Id e, uint64_t count) noexcept;
  // The entry tracking `item` (whose text_hash is `hash`), or kNone.
  Id find_entry(std::string_view item, uint64_t hash) const noexcept {
    return index_.find(hash, [&](Id e) { return entries_[e].item == item; });
  }
  Id find_entry(std::string_view item) const noexcept { return find_entry(item, text_hash(item)); }
  void rebuild(std::vector<TopKCounter> counters);
  void reserve_room(uint64_t n);

  uint64_t k_;
  std::vector<Entry> entries_;  // one per tracked item, in no particular order
  std::vector<Group> groups_;   // pool; never more live groups than entries
  Id free_groups_ = kNone;      // free list through Group::next
  Id front_ = kNone;            // largest count
  Id back_ = kNone;             // smallest count
  HashSlots index_;             // entry ids by text_hash
};

}  // namespace vorp
