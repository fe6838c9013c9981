/*
 * Sizes, fills, merges and queries a table of counters. Each input takes one column per row,
 * computed from a seed that starts at data_.seed and advances with the row; adding raises that
 * cell in every row and querying returns the smallest of them. Tables can be added cell by cell
 * only when width, depth and seed agree, which merge checks first. The total is kept apart from
 * the cells and feeds error_bound, so code that adds to the cells must also call add_total.
 */
#include "count_min_sketch/count_min_sketch.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "utils/errors.h"
#include "utils/hash.h"
#include "utils/repr.h"
#include "utils/saturating.h"

namespace vorp {

namespace {

constexpr double kE = 2.718281828459045;

}  // namespace

namespace {

auto prefetch_cell = [](auto row, uint64_t c) { prefetch_write(cell_address(row, c)); };

}  // namespace

// Visits the same cells that a later add or query of this item will, without changing a counter.
// The item is hashed again by that later call.
template <class Table>
void CountMinReads<Table>::prefetch(std::string_view item) const noexcept {
  for_each_cell(cells(data_.table), item_column(item), prefetch_cell);
}

template <class Table>
void CountMinReads<Table>::prefetch(uint64_t hash) const noexcept {
  for_each_cell(cells(data_.table), hash_column(hash), prefetch_cell);
}

template <class Table>
uint64_t CountMinReads<Table>::query_bytes(std::string_view item) const noexcept {
  return least_cell(item_column(item));
}

template <class Table>
uint64_t CountMinReads<Table>::query_hash(uint64_t hash) const noexcept {
  return least_cell(hash_column(hash));
}

template <class Table>
std::string CountMinReads<Table>::repr() const {
  return format_repr("CountMinSketch",
                     {{"width", data_.width}, {"depth", data_.depth}, {"total_count", data_.count}});
}

// A width of 272 gives 2.71828 / 272, just under 0.01; create inverts this to get a width.
template <class Table>
double CountMinReads<Table>::error_rate() const noexcept {
  return kE / static_cast<double>(data_.width);
}

// A depth of 5 gives 1 - e^-5, about 0.993.
template <class Table>
double CountMinReads<Table>::confidence() const noexcept {
  return 1.0 - std::pow(kE, -static_cast<double>(data_.depth));
}

// The likely limit on an overestimate, growing with the total: 10000 counted at width 272 gives
// ceil(99.94) = 100.
template <class Table>
uint64_t CountMinReads<Table>::error_bound() const noexcept {
  return saturating_u64(
      std::ceil(static_cast<double>(data_.count) * (kE / static_cast<double>(data_.width))));
}

template class CountMinReads<WordRows>;
template class CountMinReads<InPlaceRows>;

CountMinSketch CountMinSketch::create(std::optional<uint64_t> width, std::optional<uint64_t> depth,
                                      std::optional<double> error_rate, std::optional<double> confidence,
                                      uint64_t seed) {
  static const char* kEither = "Either provide (width, depth) or (error_rate, confidence)";
  uint64_t w, d;
  // width selects the mode. With width and depth present, error_rate and confidence are ignored
  // without being checked.
  if (width) {
    if (!depth) raise_value(kEither);
    w = *width;
    d = *depth;
  } else {
    // A depth without a width is refused here rather than dropped in favour of the rates.
    if (depth || !error_rate || !confidence) raise_value(kEither);
    // Written so that NaN fails too.
    if (!(*error_rate > 0.0 && *error_rate < 1.0))
      raise_value("error_rate must be between 0 and 1 (exclusive)");
    if (!(*confidence > 0.0 && *confidence < 1.0))
      raise_value("confidence must be between 0 and 1 (exclusive)");
    // Rounding up keeps both targets: error_rate 0.01 gives ceil(271.8) = 272 columns, and
    // confidence 0.99 gives ceil(4.6) = 5 rows.
    w = saturating_u64(std::ceil(kE / *error_rate));
    d = saturating_u64(std::ceil(std::log(1.0 / (1.0 - *confidence))));
  }
  // These checks cover computed sizes too: a confidence of 1e-17 vanishes in 1.0 - confidence, so
  // the logarithm and the depth come out as 0.
  if (w == 0) raise_value("width must be positive");
  if (d == 0) raise_value("depth must be positive");
  return CountMinSketch(w, d, seed);
}

namespace {

// Fills in the whole record before the base constructor sees it, because columns_ is built from
// data_.width at that point.
CountMinSketchData zeroed_record(uint64_t width, uint64_t depth, uint64_t seed) {
  CountMinSketchData data;
  data.table = WordRows::zeroed(depth, width);
  data.width = width;
  data.depth = depth;
  data.seed = seed;
  return data;
}

}  // namespace

CountMinSketch::CountMinSketch(uint64_t width, uint64_t depth, uint64_t seed)
    : CountMinReads(zeroed_record(width, depth, seed)) {}

void CountMinSketch::add_total(uint64_t count) noexcept { data_.count = saturating_add(data_.count, count); }

// Cells and total rise by the same amount, both capped instead of wrapping. A count of 0 returns
// before any hashing.
void CountMinSketch::add_bytes(std::string_view item, uint64_t count) noexcept {
  if (count == 0) return;
  add_counters(item_column(item), count);
  add_total(count);
}

void CountMinSketch::add_hash(uint64_t hash, uint64_t count) noexcept {
  if (count == 0) return;
  add_counters(hash_column(hash), count);
  add_total(count);
}

// All three checks precede the first write, so a mismatch changes nothing. The result equals one
// sketch fed both inputs, since each input has the same cells in both tables.
void CountMinSketch::merge(const CountMinSketch& other) {
  require_same("width", data_.width, other.data_.width);
  require_same("depth", data_.depth, other.data_.depth);
  require_same("seed", data_.seed, other.data_.seed);
  uint64_t* dst = data_.table.data();
  const uint64_t* src = other.data_.table.data();
  const uint64_t cells = data_.table.cell_count();
  for (uint64_t i = 0; i < cells; ++i) dst[i] = saturating_add(dst[i], src[i]);
  add_total(other.data_.count);
}

// Width, depth and seed are kept, so the emptied sketch can still be merged with those it matched
// before.
void CountMinSketch::clear() noexcept {
  std::memset(data_.table.data(), 0, data_.table.cell_count() * 8);
  data_.count = 0;
}

}  // namespace vorp
