// Arrow integer columns (int8 ... uint64; buffers: validity, values), read
// as the decimal text of each value, as str(int) gives it, or as caller
// hashes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/cells.h"

namespace vorp {

namespace integer_detail {
template <class T>
int64_t load(const uint8_t* values, int64_t j) noexcept {
  T v;
  std::memcpy(&v, values + j * static_cast<int64_t>(sizeof(T)), sizeof v);
  return static_cast<int64_t>(v);
}
}  // namespace integer_detail

// An integer cell of `width` bytes widened to 64 bits (uint64 values
// reinterpreted).
inline int64_t int_at(const uint8_t* values, uint8_t width, bool is_signed, int64_t j) noexcept {
  using integer_detail::load;
  switch (width) {
    case 1:
      return is_signed ? load<int8_t>(values, j) : load<uint8_t>(values, j);
    case 2:
      return is_signed ? load<int16_t>(values, j) : load<uint16_t>(values, j);
    case 4:
      return is_signed ? load<int32_t>(values, j) : load<uint32_t>(values, j);
    default:
      return load<int64_t>(values, j);
  }
}

struct IntegerReader : ValuesBufferReader {
  // The longest decimal text of a 64-bit integer, sign included, rounded up.
  static constexpr size_t kTextBytes = 24;

  // Also the index formats of dictionaries.
  static bool takes(std::string_view format, CellType& t) noexcept;
  static void check(const ColumnRun&) {}
  static size_t ring_bytes(const ColumnRun&) noexcept { return kTextBytes; }

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept;
  // The run's values as caller hashes into out[0, run.length);
  // OverflowError for a negative one.
  static void read_hashes(const ColumnRun& run, uint64_t* out);
};

}  // namespace vorp
