// Arrow boolean columns (buffers: validity, bits), read as "True" and
// "False", as str(bool) gives them.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/cells.h"

namespace vorp {

struct BoolReader : ValuesBufferReader {
  static bool takes(std::string_view format, CellType& t) noexcept {
    if (format != "b") return false;
    t.python_name = "bool";
    return true;
  }
  static void check(const ColumnRun&) {}

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing&) noexcept {
    return bit_at(run.values, j) ? std::string_view("True") : std::string_view("False");
  }
};

}  // namespace vorp
