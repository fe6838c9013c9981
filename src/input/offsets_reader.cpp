#include "input/offsets_reader.h"

#include <string>
#include <type_traits>

#include "utils/utf8_valid.h"

namespace vorp {
namespace {

template <class Offset>
int64_t offset_at(const ColumnRun& run, int64_t j) noexcept {
  Offset v;
  std::memcpy(&v, run.values + static_cast<int64_t>(sizeof(Offset)) * j, sizeof v);
  return static_cast<int64_t>(v);
}

// Raises for the first cell from j on whose offsets go down.
template <class Offset>
[[noreturn]] void raise_descending(const ColumnRun& run, int64_t j) {
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  while (j < end && offset_at<Offset>(run, j) <= offset_at<Offset>(run, j + 1)) ++j;
  if (j == end) raise_malformed_run(run, "offsets out of order");  // cannot happen: see check_rows()
  raise_malformed_cell(run, j,
                       "offsets go down (" + std::to_string(offset_at<Offset>(run, j)) + " then " +
                           std::to_string(offset_at<Offset>(run, j + 1)) + ")");
}

// Every cell of [from, to) valid UTF-8 on its own (a text valid as a whole
// could still split a character between two cells), the cells' data being
// [first, last). All-ASCII data, the common case, is seen in one pass over it.
template <class Offset>
void check_text(const ColumnRun& run, int64_t from, int64_t to, int64_t first, int64_t last) {
  if (all_ascii({run.data + first, static_cast<size_t>(last - first)})) return;
  int64_t start = first;
  for (int64_t j = from; j < to; ++j) {
    const int64_t next = offset_at<Offset>(run, j + 1);
    if (!is_utf8({run.data + start, static_cast<size_t>(next - start)})) {
      raise_malformed_cell(run, j, "invalid UTF-8 in a text cell");
    }
    start = next;
  }
}

}  // namespace

template <class Offset>
void OffsetsReader<Offset>::check(const ColumnRun& run) {
  check_rows(run, 0, run.length);
}

template <class Offset>
RowBytes OffsetsReader<Offset>::check_rows(const ColumnRun& run, size_t begin, size_t end) {
  const int64_t from = run.offset + static_cast<int64_t>(begin);
  const int64_t to = run.offset + static_cast<int64_t>(end);
  const int64_t first = offset_at<Offset>(run, from);
  if (first < 0) raise_malformed_cell(run, from, "negative offset " + std::to_string(first));
  // One branch-free pass, which the compiler vectorises: the top bits of
  // every offset and of every step from one offset to the next, or-ed
  // together. With both offsets 0 or more, a step's top bit says it goes
  // down; the offsets' own top bits catch a fall below 0, whose step can
  // wrap around to look like a rise.
  using Unsigned = std::make_unsigned_t<Offset>;
  const auto* offsets = reinterpret_cast<const Offset*>(run.values) + from;
  Unsigned steps = 0;
  for (size_t i = 0; i < end - begin; ++i) {
    Unsigned a, b;  // the offsets' bits, so that a step wraps instead of overflowing
    std::memcpy(&a, offsets + i, sizeof a);
    std::memcpy(&b, offsets + i + 1, sizeof b);
    steps |= static_cast<Unsigned>(b - a) | b;
  }
  const bool descending = (steps >> (8 * sizeof(Offset) - 1)) != 0;
  if (descending) raise_descending<Offset>(run, from);
  const int64_t last = offset_at<Offset>(run, to);
  // The data ends where the run's last offset says: rows that reach past it
  // have offsets going down further on.
  if (last > offset_at<Offset>(run, run.offset + static_cast<int64_t>(run.length))) {
    raise_descending<Offset>(run, to);
  }
  const auto* offset_bytes = reinterpret_cast<const char*>(offsets);
  RowBytes bytes = {ByteRange{offset_bytes, offset_bytes + sizeof(Offset) * (end - begin + 1)}, ByteRange{}};
  if (last == first) return bytes;
  if (run.data == nullptr) raise_malformed_run(run, "the data buffer is missing");
  if (run.utf8) check_text<Offset>(run, from, to, first, last);
  bytes[1] = {run.data + first, run.data + last};
  return bytes;
}

template <class Offset>
size_t OffsetsReader<Offset>::span_bytes(const ColumnRun& run) noexcept {
  const int64_t first = offset_at<Offset>(run, run.offset);
  const int64_t last = offset_at<Offset>(run, run.offset + static_cast<int64_t>(run.length));
  const size_t data = last > first ? static_cast<size_t>(last - first) : 0;
  return sizeof(Offset) * (run.length + 1) + data;
}

template struct OffsetsReader<int32_t>;
template struct OffsetsReader<int64_t>;

}  // namespace vorp
