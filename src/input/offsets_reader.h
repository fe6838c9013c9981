// Variable-length cells: Arrow string and binary (32-bit offsets), and
// large_string and large_binary (64-bit offsets). Buffers: validity,
// offsets (length + 1 of them from the array's offset), data. The C data
// interface carries no buffer sizes: the data buffer is as long as the
// last offset says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/arrow_abi.h"
#include "input/cells.h"

namespace vorp {

template <class Offset>
struct OffsetsReader {
  static constexpr int64_t kBuffers = 3;
  static constexpr bool kInline = sizeof(Offset) == 4;

  static bool takes(std::string_view format, CellType& t) noexcept {
    const std::string_view text = sizeof(Offset) == 4 ? "u" : "U";
    const std::string_view binary = sizeof(Offset) == 4 ? "z" : "Z";
    if (format != text && format != binary) return false;
    t.python_name = format == text ? "str" : "bytes";
    return true;
  }
  static bool open(ColumnRun& run, const ArrowArray& a) noexcept {
    run.values = static_cast<const uint8_t*>(a.buffers[1]);
    run.data = static_cast<const char*>(a.buffers[2]);
    return true;
  }
  // Offsets that never go down from a first one of 0 or more, over data
  // that is there; text valid UTF-8 in every cell.
  static void check(const ColumnRun& run);
  // The same for rows [begin, end) of the run: offsets begin ... end, and
  // none past the run's last one, which says where the data ends. Returns
  // the bytes of those offsets and of the rows' data.
  static RowBytes check_rows(const ColumnRun& run, size_t begin, size_t end);
  // The bytes of the run's offsets and of the data they span, as they say
  // (unchecked: a size hint).
  static size_t span_bytes(const ColumnRun& run) noexcept;
  static size_t ring_bytes(const ColumnRun&) noexcept { return 0; }

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing&) noexcept {
    Offset bounds[2];
    std::memcpy(bounds, run.values + static_cast<int64_t>(sizeof(Offset)) * j, sizeof bounds);
    return {run.data + bounds[0], static_cast<size_t>(bounds[1] - bounds[0])};
  }
};

}  // namespace vorp
