// Fixed-width byte cells: Arrow fixed_size_binary (buffers: validity,
// cells), and NumPy S arrays, whose trailing NULs are padding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/arrow_abi.h"
#include "input/cells.h"

namespace vorp {

struct FixedReader : ValuesBufferReader {
  static bool takes(std::string_view format, CellType& t) noexcept {
    if (!format.starts_with("w:")) return false;
    t.cell_bytes = std::atoll(format.data() + 2);
    t.python_name = "bytes";
    return t.cell_bytes >= 0;
  }
  static bool open(ColumnRun& run, const ArrowArray& a) noexcept {
    run.stride = run.cell_bytes;
    return ValuesBufferReader::open(run, a);
  }
  static void check(const ColumnRun&) {}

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
