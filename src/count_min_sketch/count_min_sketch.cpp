#include "count_min_sketch/count_min_sketch.h"

#include <cmath>
#include <cstring>
#include <functional>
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

CountMinSketch CountMinSketch::create(std::optional<uint64_t> width, std::optional<uint64_t> depth,
                                      std::optional<double> error_rate, std::optional<double> confidence,
                                      uint64_t seed) {
  static const char* kEither = "Either provide (width, depth) or (error_rate, confidence)";
  uint64_t w, d;
  if (width) {
    if (!depth) raise_value(kEither);
    w = *width;
    d = *depth;
  } else {
    if (depth || !error_rate || !confidence) raise_value(kEither);
    // Written so that NaN fails too.
    if (!(*error_rate > 0.0 && *error_rate < 1.0))
      raise_value("error_rate must be between 0 and 1 (exclusive)");
    if (!(*confidence > 0.0 && *confidence < 1.0))
      raise_value("confidence must be between 0 and 1 (exclusive)");
    w = saturating_u64(std::ceil(kE / *error_rate));
    d = saturating_u64(std::ceil(std::log(1.0 / (1.0 - *confidence))));
  }
  if (w == 0) raise_value("width must be positive");
  if (d == 0) raise_value("depth must be positive");
  return CountMinSketch(w, d, seed);
}

CountMinSketch::CountMinSketch(uint64_t width, uint64_t depth, uint64_t seed) : columns_(width) {
  data_.table = WordRows::zeroed(depth, width);
  data_.width = width;
  data_.depth = depth;
  data_.seed = seed;
}

CountMinSketch::CountMinSketch(CountMinSketchData data) : data_(std::move(data)), columns_(data_.width) {
  data_.version = CountMinSketchData::kVersion;
}

uint64_t CountMinSketch::hash_column(uint64_t hash, uint64_t row_seed) const noexcept {
  return columns_.reduce(splitmix64(hash ^ row_seed));
}

template <class Self, class Column, class Visit>
void CountMinSketch::for_each_cell(Self& self, Column column, Visit visit) noexcept {
  // Sizes in locals: a counter written through `visit` could alias them.
  const uint64_t depth = self.data_.depth;
  const uint64_t width = self.data_.width;
  uint64_t row_seed = self.data_.seed;
  auto* row = self.data_.table.data();  // const for a const sketch
  for (uint64_t r = 0; r < depth; ++r, row_seed += kGamma, row += width) visit(row[column(row_seed)]);
}

auto CountMinSketch::item_column(std::string_view item) const noexcept {
  return [this, item](uint64_t row_seed) { return columns_.reduce(hash_with_seed(item, row_seed)); };
}

auto CountMinSketch::hash_column(uint64_t hash) const noexcept {
  return [this, hash](uint64_t row_seed) { return hash_column(hash, row_seed); };
}

namespace {

auto prefetch_cell = [](const uint64_t& c) { prefetch_write(&c); };

auto add_to_cell(uint64_t count) {
  return [count](uint64_t& c) { c = saturating_add(c, count); };
}

// The smallest cell seen, the estimate of a query.
struct MinimumCell {
  uint64_t best = kSaturated;
  void operator()(const uint64_t& c) { best = c < best ? c : best; }
};

}  // namespace

void CountMinSketch::prefetch(std::string_view item) const noexcept {
  for_each_cell(*this, item_column(item), prefetch_cell);
}

void CountMinSketch::prefetch(uint64_t hash) const noexcept {
  for_each_cell(*this, hash_column(hash), prefetch_cell);
}

void CountMinSketch::add_counters_bytes(std::string_view item, uint64_t count) noexcept {
  for_each_cell(*this, item_column(item), add_to_cell(count));
}

void CountMinSketch::add_counters_hash(uint64_t hash, uint64_t count) noexcept {
  for_each_cell(*this, hash_column(hash), add_to_cell(count));
}

void CountMinSketch::add_total(uint64_t count) noexcept { data_.count = saturating_add(data_.count, count); }

void CountMinSketch::add_bytes(std::string_view item, uint64_t count) noexcept {
  if (count == 0) return;
  add_counters_bytes(item, count);
  add_total(count);
}

void CountMinSketch::add_hash(uint64_t hash, uint64_t count) noexcept {
  if (count == 0) return;
  add_counters_hash(hash, count);
  add_total(count);
}

uint64_t CountMinSketch::query_bytes(std::string_view item) const noexcept {
  MinimumCell minimum;
  for_each_cell(*this, item_column(item), std::ref(minimum));
  return minimum.best;
}

uint64_t CountMinSketch::query_hash(uint64_t hash) const noexcept {
  MinimumCell minimum;
  for_each_cell(*this, hash_column(hash), std::ref(minimum));
  return minimum.best;
}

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

uint64_t CountMinSketch::inner_product(const CountMinSketch& other) const {
  if (data_.width != other.data_.width || data_.depth != other.data_.depth || data_.seed != other.data_.seed)
    raise_value("Cannot compute inner product: sketches must have matching dimensions and seed");
  uint64_t best = kSaturated;
  for (uint64_t r = 0; r < data_.depth; ++r) {
    auto a = row(r);
    auto b = other.row(r);
    uint64_t dot = 0;
    for (uint64_t c = 0; c < data_.width; ++c) dot = saturating_add(dot, saturating_mul(a[c], b[c]));
    if (dot < best) best = dot;
  }
  return best;
}

void CountMinSketch::clear() noexcept {
  std::memset(data_.table.data(), 0, data_.table.cell_count() * 8);
  data_.count = 0;
}

std::string CountMinSketch::repr() const {
  return format_repr("CountMinSketch",
                     {{"width", data_.width}, {"depth", data_.depth}, {"total_count", data_.count}});
}

double CountMinSketch::error_rate() const noexcept { return kE / static_cast<double>(data_.width); }

double CountMinSketch::confidence() const noexcept {
  return 1.0 - std::pow(kE, -static_cast<double>(data_.depth));
}

uint64_t CountMinSketch::error_bound() const noexcept {
  return saturating_u64(
      std::ceil(static_cast<double>(data_.count) * (kE / static_cast<double>(data_.width))));
}

}  // namespace vorp
