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
#include <unordered_map>
#include <vector>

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
  uint8_t version = 1;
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
    for (std::string_view item : items) add_count(item, 1);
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
        fn(std::string_view(entry.node->first), entry.count, entry.error);
      }
    }
  }

  std::vector<TopKCounter> counters() const;

  static constexpr uint8_t kDataVersion = 1;
  TopKData to_data() const { return {kDataVersion, counters(), k_}; }
  // First broken rule raises ValueError.
  static void validate_data(const TopKData& data);
  // Expects a record that passed validate_data.
  static TopK from_data(TopKData data) { return TopK(data.k, std::move(data.counters)); }

 private:
  using Id = uint64_t;
  static constexpr Id kNone = UINT64_MAX;

  // Not noexcept on purpose: libstdc++ then caches each key's hash in its
  // node, so bucket scans and rehashing never rehash whole strings.
  struct TextHash {
    using is_transparent = void;
    // XXH3: about twice as fast as std::hash on short keys, and every new
    // item is hashed twice (lookup, then insertion). Never persisted.
    size_t operator()(std::string_view s) const { return hash_with_seed(s, 0); }
  };
  // item -> entry id. Ids are stable while the item is tracked, and each
  // entry points back at its node, whose address never changes.
  using Index = std::unordered_map<std::string, Id, TextHash, std::equal_to<>>;

  struct Entry {
    Index::value_type* node;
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
  void rebuild(std::vector<TopKCounter> counters);
  void reserve_room(uint64_t n);

  uint64_t k_;
  std::vector<Entry> entries_;  // one per tracked item, in no particular order
  std::vector<Group> groups_;   // pool; never more live groups than entries
  Id free_groups_ = kNone;      // free list through Group::next
  Id front_ = kNone;            // largest count
  Id back_ = kNone;             // smallest count
  Index index_;
};

}  // namespace vorp
