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
                                      std::optional<double> error_rate,
                                      std::optional<double> confidence, uint64_t seed) {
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

CountMinSketch::Table CountMinSketch::allocate(uint64_t width, uint64_t depth, bool zeroed) {
  uint64_t cells, bytes;
  if (__builtin_mul_overflow(width, depth, &cells) ||
      __builtin_mul_overflow(cells, uint64_t{8}, &bytes) || bytes > SIZE_MAX / 2)
    throw std::bad_alloc();
  // calloc hands out untouched zero pages for large tables, so a big sketch
  // costs memory only where counters are actually written.
  void* p = zeroed ? std::calloc(cells, 8) : std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return Table(static_cast<uint64_t*>(p));
}

CountMinSketch::CountMinSketch(uint64_t width, uint64_t depth, uint64_t seed)
    : width_(width), depth_(depth), seed_(seed), columns_(width),
      table_(allocate(width, depth, true)) {}

CountMinSketch::CountMinSketch(const CountMinSketch& other)
    : width_(other.width_), depth_(other.depth_), seed_(other.seed_), total_(other.total_),
      columns_(other.columns_), table_(allocate(other.width_, other.depth_, false)) {
  std::memcpy(table_.get(), other.table_.get(), width_ * depth_ * 8);
}

CountMinSketch& CountMinSketch::operator=(const CountMinSketch& other) {
  if (this != &other) *this = CountMinSketch(other);
  return *this;
}

uint64_t CountMinSketch::hash_column(uint64_t hash, uint64_t row_seed) const noexcept {
  return columns_.reduce(splitmix64(hash ^ row_seed));
}

template <class Column, class Visit>
void CountMinSketch::for_each_cell(Column column, Visit visit) const noexcept {
  uint64_t row_seed = seed_;
  uint64_t* row = table_.get();
  for (uint64_t r = 0; r < depth_; ++r, row_seed += kGamma, row += width_) visit(row[column(row_seed)]);
}

auto CountMinSketch::item_column(std::string_view item) const noexcept {
  return [this, item](uint64_t row_seed) { return columns_.reduce(hash_with_seed(item, row_seed)); };
}

auto CountMinSketch::hash_column(uint64_t hash) const noexcept {
  return [this, hash](uint64_t row_seed) { return hash_column(hash, row_seed); };
}

namespace {

auto prefetch_cell = [](uint64_t& c) { prefetch_write(&c); };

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
  for_each_cell(item_column(item), prefetch_cell);
}

void CountMinSketch::prefetch(uint64_t hash) const noexcept {
  for_each_cell(hash_column(hash), prefetch_cell);
}

void CountMinSketch::add_counters_bytes(std::string_view item, uint64_t count) noexcept {
  for_each_cell(item_column(item), add_to_cell(count));
}

void CountMinSketch::add_counters_hash(uint64_t hash, uint64_t count) noexcept {
  for_each_cell(hash_column(hash), add_to_cell(count));
}

void CountMinSketch::add_total(uint64_t count) noexcept { total_ = saturating_add(total_, count); }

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
  for_each_cell(item_column(item), std::ref(minimum));
  return minimum.best;
}

uint64_t CountMinSketch::query_hash(uint64_t hash) const noexcept {
  MinimumCell minimum;
  for_each_cell(hash_column(hash), std::ref(minimum));
  return minimum.best;
}

void CountMinSketch::merge(const CountMinSketch& other) {
  require_same("width", width_, other.width_);
  require_same("depth", depth_, other.depth_);
  require_same("seed", seed_, other.seed_);
  uint64_t* dst = table_.get();
  const uint64_t* src = other.table_.get();
  const uint64_t cells = width_ * depth_;
  for (uint64_t i = 0; i < cells; ++i) dst[i] = saturating_add(dst[i], src[i]);
  add_total(other.total_);
}

uint64_t CountMinSketch::inner_product(const CountMinSketch& other) const {
  if (width_ != other.width_ || depth_ != other.depth_ || seed_ != other.seed_)
    raise_value("Cannot compute inner product: sketches must have matching dimensions and seed");
  uint64_t best = kSaturated;
  for (uint64_t r = 0; r < depth_; ++r) {
    auto a = row(r);
    auto b = other.row(r);
    uint64_t dot = 0;
    for (uint64_t c = 0; c < width_; ++c) dot = saturating_add(dot, saturating_mul(a[c], b[c]));
    if (dot < best) best = dot;
  }
  return best;
}

void CountMinSketch::clear() noexcept {
  std::memset(table_.get(), 0, width_ * depth_ * 8);
  total_ = 0;
}

CountMinSketchData CountMinSketch::to_data() const {
  CountMinSketchData data;
  data.table.reserve(depth_);
  for (uint64_t r = 0; r < depth_; ++r) {
    auto cells = row(r);
    data.table.emplace_back(cells.begin(), cells.end());
  }
  data.width = width_;
  data.depth = depth_;
  data.count = total_;
  data.seed = seed_;
  return data;
}

CountMinSketch CountMinSketch::from_data(const CountMinSketchData& data) {
  CountMinSketch sketch(data.width, data.depth, data.seed);
  for (uint64_t r = 0; r < data.depth; ++r)
    std::memcpy(sketch.row(r).data(), data.table[r].data(), data.width * 8);
  sketch.total_ = data.count;
  return sketch;
}

std::string CountMinSketch::repr() const {
  return format_repr("CountMinSketch", {{"width", width_}, {"depth", depth_}, {"total_count", total_}});
}

double CountMinSketch::error_rate() const noexcept {
  return kE / static_cast<double>(width_);
}

double CountMinSketch::confidence() const noexcept {
  return 1.0 - std::pow(kE, -static_cast<double>(depth_));
}

uint64_t CountMinSketch::error_bound() const noexcept {
  return saturating_u64(
      std::ceil(static_cast<double>(total_) * (kE / static_cast<double>(width_))));
}

}  // namespace vorp
