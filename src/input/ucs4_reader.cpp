/*
 * Converts fixed-width UCS4 cells to UTF-8 in a ring slot. ring_bytes() gives the worst-case size
 * of a cell's text, and bytes() relies on slots at least that large, as it checks no space itself.
 */
#include "input/ucs4_reader.h"

#include <algorithm>
#include <cstring>

#include "input/integer_reader.h"
#include "input/utf8.h"

namespace vorp {

size_t Ucs4Reader::ring_bytes(const ColumnRun& run) noexcept {
  return std::max<size_t>(IntegerReader::kTextBytes,
                          static_cast<size_t>(run.cell_bytes / 4) * kUtf8MaxPerSurrogate);
}

size_t Ucs4Reader::code_points(const ColumnRun& run, int64_t j) noexcept {
  const uint8_t* cells = run.values + j * run.stride;
  // Trims from the end only, so a NUL between characters stays: a, NUL, b, NUL, NUL counts 3.
  size_t count = static_cast<size_t>(run.cell_bytes / 4);
  while (count > 0 && std::memcmp(cells + 4 * (count - 1), "\0\0\0\0", 4) == 0) --count;
  return count;
}

std::string_view Ucs4Reader::bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept {
  const uint8_t* cells = run.values + j * run.stride;
  const size_t count = code_points(run, j);
  char* out = ring.next();
  char* o = out;
  for (size_t k = 0; k < count; ++k) {
    uint32_t c;
    std::memcpy(&c, cells + 4 * k, 4);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else {
      if (c > 0x10FFFF) c = 0xD800;  // written as a surrogate is
      // Passing exactly nine bytes of room and a rest of 0 means put_wide() never returns nullptr
      // here.
      o = utf8_detail::put_wide(c, o, o + kUtf8MaxPerSurrogate, 0, Surrogates::kReplace);
    }
  }
  return {out, static_cast<size_t>(o - out)};
}

}  // namespace vorp
