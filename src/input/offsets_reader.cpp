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

// Raises for the first cell whose offsets go down.
template <class Offset>
[[noreturn]] void raise_descending(const ColumnRun& run) {
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  int64_t j = run.offset;
  while (j < end && offset_at<Offset>(run, j) <= offset_at<Offset>(run, j + 1)) ++j;
  if (j == end) raise_malformed_run(run, "offsets out of order");  // cannot happen: see check()
  raise_malformed_cell(run, j,
                       "offsets go down (" + std::to_string(offset_at<Offset>(run, j)) + " then " +
                           std::to_string(offset_at<Offset>(run, j + 1)) + ")");
}

// Every cell valid UTF-8 on its own (a text valid as a whole could still
// split a character between two cells).
// All-ASCII data, the common case, is seen in one pass over it.
template <class Offset>
void check_text(const ColumnRun& run, int64_t first, int64_t last) {
  if (all_ascii({run.data + first, static_cast<size_t>(last - first)})) return;
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  int64_t start = first;
  for (int64_t j = run.offset; j < end; ++j) {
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
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  const int64_t first = offset_at<Offset>(run, run.offset);
  if (first < 0) raise_malformed_cell(run, run.offset, "negative offset " + std::to_string(first));
  // One branch-free pass, which the compiler vectorises: the top bits of
  // every offset and of every step from one offset to the next, or-ed
  // together. With both offsets 0 or more, a step's top bit says it goes
  // down; the offsets' own top bits catch a fall below 0, whose step can
  // wrap around to look like a rise.
  using Unsigned = std::make_unsigned_t<Offset>;
  const auto* offsets = reinterpret_cast<const Offset*>(run.values) + run.offset;
  Unsigned steps = 0;
  for (size_t i = 0; i < run.length; ++i) {
    Unsigned a, b;  // the offsets' bits, so that a step wraps instead of overflowing
    std::memcpy(&a, offsets + i, sizeof a);
    std::memcpy(&b, offsets + i + 1, sizeof b);
    steps |= static_cast<Unsigned>(b - a) | b;
  }
  const bool descending = (steps >> (8 * sizeof(Offset) - 1)) != 0;
  if (descending) raise_descending<Offset>(run);
  const int64_t last = offset_at<Offset>(run, end);
  if (last == first) return;
  if (run.data == nullptr) raise_malformed_run(run, "the data buffer is missing");
  if (run.utf8) check_text<Offset>(run, first, last);
}

template struct OffsetsReader<int32_t>;
template struct OffsetsReader<int64_t>;

}  // namespace vorp
