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
#include "utils/errors.h"
#include "utils/hash.h"
#include "utils/in_place.h"
#include "utils/modulus.h"
#include "utils/record.h"
#include "utils/saturating.h"
#include "utils/word_rows.h"

namespace vorp {

// Persistent record: the table row by row plus the sizes, total and seed.
// It is also the sketch's own state, so the binary form is written from and
// decoded into the table the sketch works on; a view's table stays in place
// in a mapped file.
template <class Table>
struct BasicCountMinSketchData {
  static constexpr const char* kName = "CountMinSketchData";
  static constexpr uint8_t kVersion = 2;
  uint8_t version = kVersion;
  Table table;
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

using CountMinSketchData = BasicCountMinSketchData<WordRows>;
using InPlaceCountMinSketchData = BasicCountMinSketchData<InPlaceRows>;

// Everything a sketch answers without changing, written once for both kinds
// of storage.
template <class Table>
class CountMinReads {
 public:
  using Data = BasicCountMinSketchData<Table>;

  // Takes over a record that passed validate_data.
  explicit CountMinReads(Data data) : data_(std::move(data)), columns_(data_.width) {
    data_.version = Data::kVersion;
  }

  uint64_t query_bytes(std::string_view item) const noexcept;
  uint64_t query_hash(uint64_t hash) const noexcept;

  // Batch prefetching (utils/blocks.h): the counters of every row that an
  // input will touch, for tables that do not fit in cache.
  bool large_table() const noexcept { return size_in_bytes() >= kPrefetchMinBytes; }
  void prefetch(std::string_view item) const noexcept;
  void prefetch(uint64_t hash) const noexcept;

  // Of a sketch over either kind of table; ValueError on a mismatch.
  template <class OtherTable>
  uint64_t inner_product(const CountMinReads<OtherTable>& other) const;

  double error_rate() const noexcept;
  double confidence() const noexcept;
  uint64_t error_bound() const noexcept;
  uint64_t size_in_bytes() const noexcept { return data_.width * data_.depth * 8; }
  std::string repr() const;

  uint64_t width() const noexcept { return data_.width; }
  uint64_t depth() const noexcept { return data_.depth; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t total_count() const noexcept { return data_.count; }
  const Data& data() const noexcept { return data_; }

 protected:
  template <class>
  friend class CountMinReads;

  // The column an item or a caller hash takes in the row of a given seed.
  auto item_column(std::string_view item) const noexcept {
    return [this, item](uint64_t row_seed) { return columns_.reduce(hash_with_seed(item, row_seed)); };
  }
  auto hash_column(uint64_t hash) const noexcept {
    return [this, hash](uint64_t row_seed) { return columns_.reduce(splitmix64(hash ^ row_seed)); };
  }
  // Calls visit(row, column) with the cells of each row, starting at
  // `table` (the table's cells, or its words to change), and the column
  // that row assigns to one input: the one loop over rows behind prefetch,
  // add and query.
  template <class Cells, class Column, class Visit>
  void for_each_cell(Cells table, Column column, Visit visit) const noexcept {
    // Sizes in locals: a counter written through `visit` could alias them.
    const uint64_t depth = data_.depth;
    const uint64_t stride = row_stride(data_.table);
    uint64_t row_seed = data_.seed;
    Cells row = table;
    for (uint64_t r = 0; r < depth; ++r, row_seed += kGamma, row = row + stride) visit(row, column(row_seed));
  }

  // The smallest counter an input has, its estimate.
  template <class Column>
  uint64_t least_cell(Column column) const noexcept {
    uint64_t best = kSaturated;
    for_each_cell(cells(data_.table), column, [&best](auto row, uint64_t c) {
      const uint64_t v = row[c];
      best = v < best ? v : best;
    });
    return best;
  }

  Data data_;  // table: depth rows of width counters
  Modulus columns_;
};

extern template class CountMinReads<WordRows>;
extern template class CountMinReads<InPlaceRows>;

class CountMinSketch : public CountMinReads<WordRows> {
 public:
  // Sizes from (width, depth) or from (error_rate, confidence); checks run
  // in a fixed order and the first failure raises ValueError.
  static CountMinSketch create(std::optional<uint64_t> width, std::optional<uint64_t> depth,
                               std::optional<double> error_rate, std::optional<double> confidence,
                               uint64_t seed);

  // A zeroed table; width and depth must be at least 1. A table that cannot
  // be addressed or allocated throws std::bad_alloc.
  CountMinSketch(uint64_t width, uint64_t depth, uint64_t seed);
  explicit CountMinSketch(CountMinSketchData data) : CountMinReads(std::move(data)) {}

  void add_bytes(std::string_view item, uint64_t count) noexcept;
  void add_hash(uint64_t hash, uint64_t count) noexcept;

  // Batch paths: no Python, no allocation per item.
  template <class Seq>
  void update(const Seq& items) noexcept {
    for_each_input(*this, items, [this](std::string_view item) { add_counters(item_column(item), 1); });
    add_total(static_cast<uint64_t>(items.size()));
  }
  template <class Seq>
  void update_hashes(const Seq& hashes) noexcept {
    for_each_input(*this, hashes, [this](uint64_t h) { add_counters(hash_column(h), 1); });
    add_total(static_cast<uint64_t>(hashes.size()));
  }

  void merge(const CountMinSketch& other);
  void clear() noexcept;

 private:
  template <class Column>
  void add_counters(Column column, uint64_t count) noexcept {
    for_each_cell(data_.table.data(), column,
                  [count](uint64_t* row, uint64_t c) { row[c] = saturating_add(row[c], count); });
  }
  void add_total(uint64_t count) noexcept;
};

template <class Table>
template <class OtherTable>
uint64_t CountMinReads<Table>::inner_product(const CountMinReads<OtherTable>& other) const {
  const auto& b = other.data_;
  if (data_.width != b.width || data_.depth != b.depth || data_.seed != b.seed)
    raise_value("Cannot compute inner product: sketches must have matching dimensions and seed");
  const auto ca = cells(data_.table);
  const auto cb = cells(b.table);
  uint64_t best = kSaturated;
  for (uint64_t r = 0; r < data_.depth; ++r) {
    const uint64_t ra = r * row_stride(data_.table);
    const uint64_t rb = r * row_stride(b.table);
    uint64_t dot = 0;
    for (uint64_t c = 0; c < data_.width; ++c)
      dot = saturating_add(dot, saturating_mul(ca[ra + c], cb[rb + c]));
    if (dot < best) best = dot;
  }
  return best;
}

}  // namespace vorp
