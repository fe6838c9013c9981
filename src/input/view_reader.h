// Arrow string_view and binary_view: 16-byte views whose bytes are inline
// (12 at most) or in one of the variadic data buffers. Buffers: validity,
// views, the data buffers, and last the sizes of the data buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/arrow_abi.h"
#include "input/cells.h"

namespace vorp {

struct ViewReader {
  static constexpr int64_t kBuffers = 3;  // with no data buffer
  static constexpr bool kInline = true;

  static bool takes(std::string_view format, CellType& t) noexcept {
    if (format != "vu" && format != "vz") return false;
    t.python_name = format == "vu" ? "str" : "bytes";
    return true;
  }
  static bool open(ColumnRun& run, const ArrowArray& a) noexcept {
    run.values = static_cast<const uint8_t*>(a.buffers[1]);
    run.variadic = a.buffers + 2;
    run.variadic_count = static_cast<size_t>(a.n_buffers - 3);
    run.variadic_sizes = static_cast<const int64_t*>(a.buffers[a.n_buffers - 1]);
    return run.variadic_count == 0 || run.variadic_sizes != nullptr;
  }
  // Every view's length, data buffer and offset within bounds; text valid
  // UTF-8.
  static void check(const ColumnRun& run);
  static size_t ring_bytes(const ColumnRun&) noexcept { return 0; }

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing&) noexcept {
    const uint8_t* view = run.values + 16 * j;
    int32_t len;
    std::memcpy(&len, view, 4);
    if (len <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<size_t>(len)};
    int32_t where[2];  // data buffer, offset in it
    std::memcpy(where, view + 8, sizeof where);
    return {static_cast<const char*>(run.variadic[where[0]]) + where[1], static_cast<size_t>(len)};
  }
};

}  // namespace vorp
