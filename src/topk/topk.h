// Space-Saving heavy-hitter tracker: at most k counters kept in descending
// count order; a newcomer to a full list replaces the last counter and
// inherits its count as error. Items are keyed by their UTF-8 text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace vorp {

struct TopKCounter {
  std::string item;
  uint64_t count;
  uint64_t error;
};

// Persistent record; the index is rebuilt from the counters on load.
struct TopKData {
  uint8_t version = 1;
  std::vector<TopKCounter> counters;
  uint64_t k = 0;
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
  uint64_t size() const noexcept { return slots_.size(); }
  uint64_t min_count() const noexcept { return slots_.empty() ? 0 : slots_.back().count; }
  uint64_t size_in_bytes() const noexcept;

  // Counter at list position i (0 holds the largest count).
  std::string_view item_at(uint64_t i) const noexcept { return slots_[i].entry->first; }
  uint64_t count_at(uint64_t i) const noexcept { return slots_[i].count; }
  uint64_t error_at(uint64_t i) const noexcept { return slots_[i].error; }

  std::vector<TopKCounter> counters() const;

  static constexpr uint8_t kDataVersion = 1;
  TopKData to_data() const { return {kDataVersion, counters(), k_}; }
  // First broken rule raises ValueError.
  static void validate_data(const TopKData& data);
  // Expects a record that passed validate_data.
  static TopK from_data(TopKData data) { return TopK(data.k, std::move(data.counters)); }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // item -> list position. Nodes never move, so each slot points at its own
  // entry: swapping slots updates positions without another lookup.
  using Index = std::unordered_map<std::string, uint64_t, TextHash, std::equal_to<>>;
  struct Slot {
    Index::value_type* entry;
    uint64_t count;
    uint64_t error;
  };

  void move_up(uint64_t i) noexcept;
  void rebuild(std::vector<TopKCounter> counters);

  uint64_t k_;
  std::vector<Slot> slots_;
  Index index_;
};

}  // namespace vorp
