// Fixed-width byte cells: Arrow fixed_size_binary (buffers: validity,
// cells), and NumPy S arrays, whose trailing NULs are padding.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/arrow_abi.h"
#include "input/cells.h"

namespace vorp {

struct FixedReader : ValuesBufferReader {
  // "w:" and the width in decimal digits.
  static bool takes(std::string_view format, CellType& t) noexcept {
    if (!format.starts_with("w:") || format.size() == 2 || format.size() > 11) return false;
    int64_t width = 0;
    for (char c : format.substr(2)) {
      if (c < '0' || c > '9') return false;
      width = width * 10 + (c - '0');
    }
    if (width > INT32_MAX) return false;
    t.cell_bytes = width;
    t.python_name = "bytes";
    return true;
  }
  static bool open(ColumnRun& run, const ArrowArray& a) noexcept {
    run.stride = run.cell_bytes;
    return ValuesBufferReader::open(run, a);
  }
  // The cells' bytes can be addressed (Arrow cells only: NumPy hands over
  // the buffer it has).
  static void check(const ColumnRun& run) {
    const int64_t cells = run.offset + static_cast<int64_t>(run.length);
    if (run.cell_bytes != 0 && cells > INT64_MAX / run.cell_bytes) {
      raise_malformed_run(run, "more cells than can be addressed");
    }
  }

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing&) noexcept {
    const char* cell = reinterpret_cast<const char*>(run.values) + j * run.stride;
    size_t len = static_cast<size_t>(run.cell_bytes);
    if (run.strip_nuls) {
      while (len > 0 && cell[len - 1] == '\0') --len;
    }
    return {cell, len};
  }
};

}  // namespace vorp
