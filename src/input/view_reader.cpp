/*
 * Checks the views of one run so that ViewReader::bytes, which tests no bounds itself, can follow
 * their buffer indexes and offsets directly. ViewReader::open has to fill the run's variadic
 * fields first.
 */
#include "input/view_reader.h"

#include <string>

#include "utils/utf8_valid.h"

namespace vorp {

void ViewReader::check(const ColumnRun& run) {
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  // Data buffers all ASCII, the common case, spare the text check of every
  // view into them (one pass over each buffer, not one per view).
  bool ascii_buffers = run.utf8;
  // Stops at the first buffer that is not ASCII. A run that is not text starts with the flag false
  // and scans nothing.
  for (size_t k = 0; ascii_buffers && k < run.variadic_count; ++k) {
    const auto* buffer = static_cast<const char*>(run.variadic[k]);
    const int64_t size = run.variadic_sizes[k];
    if (size < 0 || (buffer == nullptr && size != 0)) continue;  // a view into it is refused below
    ascii_buffers = all_ascii({buffer, static_cast<size_t>(size)});
  }
  for (int64_t j = run.offset; j < end; ++j) {
    const uint8_t* view = run.values + 16 * j;
    int32_t len;
    std::memcpy(&len, view, 4);
    if (len < 0) raise_malformed_cell(run, j, "negative view length " + std::to_string(len));
    const char* bytes = reinterpret_cast<const char*>(view + 4);
    // Up to 12 bytes sit in the view right after the length; a longer value has its buffer index
    // at byte 8 and its offset at byte 12.
    if (len > 12) {
      int32_t where[2];  // data buffer, offset in it
      std::memcpy(where, view + 8, sizeof where);
      if (where[0] < 0 || static_cast<size_t>(where[0]) >= run.variadic_count) {
        raise_malformed_cell(run, j,
                             "view names data buffer " + std::to_string(where[0]) + " of " +
                                 std::to_string(run.variadic_count));
      }
      const int64_t size = run.variadic_sizes[where[0]];
      // The sum is taken in 64 bits because two large int32 values could overflow. With size 100,
      // offset 90 and length 20 end at 110 and are refused; a negative size refuses every offset.
      if (where[1] < 0 || int64_t{where[1]} + len > size) {
        raise_malformed_cell(run, j,
                             "view of bytes " + std::to_string(where[1]) + " to " +
                                 std::to_string(int64_t{where[1]} + len) + " of a data buffer of " +
                                 std::to_string(size));
      }
      bytes = static_cast<const char*>(run.variadic[where[0]]);
      if (bytes == nullptr)
        raise_malformed_cell(run, j, "data buffer " + std::to_string(where[0]) + " is missing");
      bytes += where[1];
    }
    // Inline bytes lie outside the data buffers, so the ASCII pass says nothing about them and
    // they are always checked here.
    if (run.utf8 && (len <= 12 || !ascii_buffers) && !is_utf8({bytes, static_cast<size_t>(len)})) {
      raise_malformed_cell(run, j, "invalid UTF-8 in a text cell");
    }
  }
}

}  // namespace vorp
