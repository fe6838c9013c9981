// NumPy U arrays: fixed-width cells of UCS4 code points, trailing NULs being
// padding, read as UTF-8 written into the ring (each lone surrogate, and
// anything that is no code point, as three U+FFFD, as for a str item).
// No Arrow format is read this way.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/cells.h"

namespace vorp {

struct Ucs4Reader : ValuesBufferReader {
  static bool takes(std::string_view, CellType&) noexcept { return false; }
  static bool open(ColumnRun&, const ArrowArray&) noexcept { return false; }
  static void check(const ColumnRun&) {}
  static size_t ring_bytes(const ColumnRun& run) noexcept;

  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept;
  // The code points of cell j without its padding.
  static size_t code_points(const ColumnRun& run, int64_t j) noexcept;
};

}  // namespace vorp
