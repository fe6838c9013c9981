/*
 * Checks the indices of dictionary-encoded runs and reads a cell by following its index to a
 * value. DictionaryReader::check() settles the usual case with one min/max pass and walks the
 * cells again only to find the first bad one for the error. bytes() tests no range itself, so
 * check() must have passed before it is called.
 */
#include "input/dictionary_reader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "input/integer_reader.h"
#include "input/readers.h"

namespace vorp {
namespace {

// Whether every index of a run lies in 0 .. limit - 1: one branch-free pass
// over the indices (min and max), which the compiler vectorises.
template <class T>
bool indices_in_range(const ColumnRun& run, int64_t limit) noexcept {
  const uint8_t* first = run.values + run.offset * static_cast<int64_t>(sizeof(T));
  T low = std::numeric_limits<T>::max();
  T high = std::numeric_limits<T>::min();
  for (size_t i = 0; i < run.length; ++i) {
    T v;
    std::memcpy(&v, first + i * sizeof(T), sizeof v);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // An empty run leaves low and high at their starting extremes, which would fail the test below.
  if (run.length == 0) return true;
  return low >= 0 && static_cast<uint64_t>(high) < static_cast<uint64_t>(limit);
}

bool run_indices_in_range(const ColumnRun& run, int64_t limit) noexcept {
  switch (run.width) {
    case 1:
      return run.is_signed ? indices_in_range<int8_t>(run, limit) : indices_in_range<uint8_t>(run, limit);
    case 2:
      return run.is_signed ? indices_in_range<int16_t>(run, limit) : indices_in_range<uint16_t>(run, limit);
    case 4:
      return run.is_signed ? indices_in_range<int32_t>(run, limit) : indices_in_range<uint32_t>(run, limit);
    default:
      return run.is_signed ? indices_in_range<int64_t>(run, limit) : indices_in_range<uint64_t>(run, limit);
  }
}

}  // namespace

void DictionaryReader::check(const ColumnRun& run) {
  const int64_t limit = static_cast<int64_t>(run.dictionary->length);
  if (run_indices_in_range(run, limit)) return;
  const int64_t end = run.offset + static_cast<int64_t>(run.length);
  int64_t j = run.offset;
  int64_t index = 0;
  for (; j < end; ++j) {
    // A uint64 index above INT64_MAX comes back negative here, so the index < 0 test catches it
    // too.
    index = int_at(run.values, run.width, run.is_signed, j);
    if (index < 0 || index >= limit) break;
  }
  // Undoes that reinterpretation for the message: an index of 2^64 - 1, held as -1, is shown as
  // 18446744073709551615.
  const std::string shown =
      run.width == 8 && !run.is_signed ? std::to_string(static_cast<uint64_t>(index)) : std::to_string(index);
  raise_malformed_cell(
      run, j, "dictionary index " + shown + " out of range for " + std::to_string(limit) + " values");
}

std::string_view DictionaryReader::bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept {
  const ColumnRun& values = *run.dictionary;
  // The index counts from the dictionary's own offset: with values.offset 3, index 2 reads cell 5.
  return read_cell(values, values.offset + static_cast<int64_t>(index(run, j)), ring);
}

}  // namespace vorp
