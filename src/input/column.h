// A column read in place from its buffers: the runs of its chunks, the
// dictionaries they index, and the reads of the batch loops. Plain C++ over
// plain pointers: whoever hands the buffers over keeps them alive
// (module/column_import.h for Arrow and NumPy columns from Python). Built
// with add_run()/add_dictionary() and finish(); check() runs every reader's
// check of its buffers and must come before any cell is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "input/cells.h"
#include "input/readers.h"
#include "utils/blocks.h"

namespace vorp {

// A batch loop keeps the elements it reads ahead (utils/blocks.h) while it
// works on the current one: text made on the fly must outlive them all.
static_assert(TextRing::kSlots > kLookahead, "the ring must outlast the batch loops' look-ahead");

// Whether a column is checked whole before a batch reads it, or a part at
// a time (Column::check_ahead()).
enum class ColumnCheck { kWhole, kInParts };

class Column {
 public:
  Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  // Appends a run of run.length elements (its start is set here).
  void add_run(ColumnRun run);
  // Keeps the values of a dictionary; returns them, or the previous
  // dictionary when it reads the very same cells (chunks usually share one).
  const ColumnRun& add_dictionary(const ColumnRun& values);
  // Makes the column ready to read.
  void finish();
  void clear() noexcept;

  // Runs every reader's check of its runs' buffers (ValueError).
  void check() const;
  // The same, but leaves the runs of readers that can check a part of a
  // run (check_rows, input/cells.h) to check_part(): a batch that reads
  // the column a part at a time checks each part just before reading it,
  // while its bytes are in cache, instead of in a pass of its own.
  void check_ahead() const;
  // Rows [begin, end) checked by check_part(), and the bytes they lie in
  // (none for a run check_ahead() has checked).
  struct Part {
    size_t begin = 0;
    size_t end = 0;
    RowBytes bytes{};
  };
  // Checks what check_ahead() left of the part that starts at row begin:
  // about kPartBytes of buffers, within one run; none at the end.
  Part check_part(size_t begin) const;
  static constexpr size_t kPartBytes = size_t{64} << 10;
  // The bytes of the runs check_ahead() leaves, as their unchecked buffers
  // say: a size hint.
  size_t part_checked_bytes() const noexcept;

  size_t size() const noexcept { return size_; }

  // The item bytes of element i.
  std::string_view operator[](size_t i) const noexcept { return bytes_in(run_for(i), i); }

  const ColumnRun& run_for(size_t i) const noexcept {
    const ColumnRun& run = runs_[current_];
    if (i - run.start < run.length) return run;
    return find_run(i);
  }
  // The item bytes of element i of `run`.
  std::string_view bytes_in(const ColumnRun& run, size_t i) const noexcept {
    return read_cell_inline(run, run.offset + static_cast<int64_t>(i - run.start), ring_);
  }
  // Dictionary runs only: the dictionary position of element i.
  size_t dictionary_index(const ColumnRun& run, size_t i) const noexcept {
    return DictionaryReader::index(run, run.offset + static_cast<int64_t>(i - run.start));
  }
  bool is_dictionary(const ColumnRun& run) const noexcept {
    return run.reader == kReaderId<DictionaryReader>;
  }
  // The value runs of every dictionary, in dictionary_id order.
  const std::deque<ColumnRun>& dictionaries() const noexcept { return dictionaries_; }

  // Whether the column is mostly repeats of a few dictionary values, so
  // that counting them first (a counter per dictionary value, a small
  // fraction of the column's size) pays.
  bool repeats_dominate() const noexcept {
    size_t distinct = 0;
    for (const ColumnRun& values : dictionaries_) distinct += values.length;
    return !dictionaries_.empty() && distinct * 32 <= size_;
  }

  // Calls fn(bytes, count) for the elements in some order: each dictionary
  // value once with the number of elements that use it, every other element
  // with a count of 1. For structures where n adds of an item, in any order,
  // are one add of it with count n.
  template <class Fn>
  void for_each_counted(Fn&& fn) const {
    std::vector<std::vector<uint64_t>> counts(dictionaries_.size());
    for (size_t d = 0; d < counts.size(); ++d) counts[d].assign(dictionaries_[d].length, 0);
    for (const ColumnRun& run : runs_) {
      const size_t end = run.start + run.length;
      if (!is_dictionary(run)) {
        for (size_t i = run.start; i < end; ++i) fn(bytes_in(run, i), uint64_t{1});
        continue;
      }
      uint64_t* tally = counts[run.dictionary_id].data();
      for (size_t i = run.start; i < end; ++i) ++tally[dictionary_index(run, i)];
    }
    for (size_t d = 0; d < counts.size(); ++d) {
      for (size_t j = 0; j < counts[d].size(); ++j) {
        if (counts[d][j] != 0) fn(bytes_in(dictionaries_[d], j), counts[d][j]);
      }
    }
  }

  // An integer column's values as caller hashes; OverflowError for a
  // negative one.
  void read_hashes(std::vector<uint64_t>& out) const;

 private:
  const ColumnRun& find_run(size_t i) const noexcept;

  size_t size_ = 0;
  std::vector<ColumnRun> runs_;
  std::deque<ColumnRun> dictionaries_;  // stable addresses for ColumnRun::dictionary
  mutable size_t current_ = 0;
  TextRing ring_;
};

}  // namespace vorp
