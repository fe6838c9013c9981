// Count-min sketch: `depth` rows of `width` saturating 64-bit counters. Each
// row hashes an item with its own seed; a query is the minimum over the rows,
// so estimates can be too high but never too low (short of saturation).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/blocks.h"
#include "utils/modulus.h"
#include "utils/record.h"
#include "utils/word_rows.h"

namespace vorp {

// Persistent record: the table row by row plus the sizes, total and seed.
// It is also the sketch's own state, so the binary form is written from and
// decoded into the table the sketch works on.
struct CountMinSketchData {
  static constexpr const char* kName = "CountMinSketchData";
  static constexpr uint8_t kVersion = 2;
  uint8_t version = kVersion;
  WordRows table;
  uint64_t width = 0;
  uint64_t depth = 0;
  uint64_t count = 0;  // total_count
  uint64_t seed = 0;
  template <class V>
  void describe(V& v) {
    // A document without "version" reads as 0 and fails validation.
    v.field("version", version, Default{0});
    v.field("table", table);
    v.field("width", width);
    v.field("depth", depth);
    v.field("count", count);
    v.field("seed", seed);
  }
};

class CountMinSketch {
 public:
  // Sizes from (width, depth) or from (error_rate, confidence); checks run
  // in a fixed order and the first failure raises ValueError.
  static CountMinSketch create(std::optional<uint64_t> width, std::optional<uint64_t> depth,
                               std::optional<double> error_rate, std::optional<double> confidence,
                               uint64_t seed);

  // A zeroed table; width and depth must be at least 1. A table that cannot
  // be addressed or allocated throws std::bad_alloc.
  CountMinSketch(uint64_t width, uint64_t depth, uint64_t seed);
  // Takes over a record that passed validate_data.
  explicit CountMinSketch(CountMinSketchData data);

  void add_bytes(std::string_view item, uint64_t count) noexcept;
  void add_hash(uint64_t hash, uint64_t count) noexcept;
  uint64_t query_bytes(std::string_view item) const noexcept;
  uint64_t query_hash(uint64_t hash) const noexcept;

  // Batch paths: no Python, no allocation per item.
  template <class Seq>
  void update(const Seq& items) noexcept {
    for_each_input(*this, items, [this](std::string_view item) { add_counters_bytes(item, 1); });
    add_total(static_cast<uint64_t>(items.size()));
  }
  template <class Seq>
  void update_hashes(const Seq& hashes) noexcept {
    for_each_input(*this, hashes, [this](uint64_t h) { add_counters_hash(h, 1); });
    add_total(static_cast<uint64_t>(hashes.size()));
  }

  // Batch prefetching (utils/blocks.h): the counters of every row that an
  // input will touch, for tables that do not fit in cache.
  bool large_table() const noexcept { return size_in_bytes() >= kPrefetchMinBytes; }
  void prefetch(std::string_view item) const noexcept;
  void prefetch(uint64_t hash) const noexcept;

  void merge(const CountMinSketch& other);
  uint64_t inner_product(const CountMinSketch& other) const;
  void clear() noexcept;

  double error_rate() const noexcept;
  double confidence() const noexcept;
  uint64_t error_bound() const noexcept;
  uint64_t size_in_bytes() const noexcept { return data_.width * data_.depth * 8; }
  std::string repr() const;

  uint64_t width() const noexcept { return data_.width; }
  uint64_t depth() const noexcept { return data_.depth; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t total_count() const noexcept { return data_.count; }
  const CountMinSketchData& data() const noexcept { return data_; }

  std::span<uint64_t> row(uint64_t r) noexcept { return data_.table.row(r); }
  std::span<const uint64_t> row(uint64_t r) const noexcept { return data_.table.row(r); }

 private:
  uint64_t hash_column(uint64_t hash, uint64_t row_seed) const noexcept;
  // The column an item or a caller hash takes in the row of a given seed.
  auto item_column(std::string_view item) const noexcept;
  auto hash_column(uint64_t hash) const noexcept;
  // Calls visit(cell) on the counter each row assigns to one input: the one
  // loop over rows behind prefetch, add and query.
  template <class Self, class Column, class Visit>
  static void for_each_cell(Self& self, Column column, Visit visit) noexcept;
  void add_counters_bytes(std::string_view item, uint64_t count) noexcept;
  void add_counters_hash(uint64_t hash, uint64_t count) noexcept;
  void add_total(uint64_t count) noexcept;

  CountMinSketchData data_;  // table: depth rows of width counters
  Modulus columns_;
};

}  // namespace vorp
