// Columnar batch input read from its buffers, with no Python object per
// element: Arrow columns handed over through the PyCapsule interface
// (__arrow_c_stream__ or __arrow_c_array__) and NumPy fixed-width text and
// bytes arrays (dtype U and S, through the buffer protocol).
//
// load() runs with the GIL held: it imports the structures, checks the type
// and the nulls, and keeps everything the reads need. The element reads
// touch no Python object and run with the GIL released. The destructor
// gives every imported structure back to its producer; it runs with the GIL
// held (the frame destroys argument holders after re-acquiring it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "frame/python.h"
#include "module/arrow_abi.h"

namespace vorp {

// What the column is for: item bytes, TopK texts (str only), or caller hashes
// (integers only).
enum class ColumnUse { kItems, kTexts, kHashes };

// How one element of a run is stored.
enum class CellKind : uint8_t {
  kOffsets32,  // string, binary: int32 offsets into a data buffer
  kOffsets64,  // large_string, large_binary
  kView,       // string_view, binary_view: 16-byte views, data inline or in variadic buffers
  kFixed,      // fixed_size_binary; NumPy S with its trailing NULs stripped
  kInt,        // integers, as their decimal text
  kBool,       // "True" / "False"
  kUcs4,       // NumPy U: UCS4 code points, trailing NULs stripped
  kDict,       // integer indices into a dictionary run
};

// One contiguous stretch of the column (a chunk, with its slicing applied).
struct ColumnRun {
  size_t start = 0;  // index of its first element in the whole column
  size_t length = 0;
  CellKind kind = CellKind::kInt;
  uint8_t width = 0;  // bytes of an integer or dictionary index
  bool is_signed = false;
  bool strip_nuls = false;                // NumPy S
  int64_t offset = 0;                     // element offset into the buffers
  int64_t stride = 0;                     // bytes per element of kFixed / kUcs4
  const uint8_t* values = nullptr;        // offsets, views, fixed cells, integers, bits or indices
  const char* data = nullptr;             // string bytes of kOffsets*
  const void* const* variadic = nullptr;  // data buffers of kView
  size_t variadic_count = 0;
  const ColumnRun* dictionary = nullptr;  // kDict: the dictionary's values (start 0)
  size_t dictionary_id = 0;               // kDict: position in dictionaries()
};

class Column {
 public:
  // Text made on the fly (integers, UCS4) lives in a ring of this many
  // slots: a view stays valid for this many further reads, more than a
  // batch loop's prefetch distance.
  static constexpr size_t kRingSlots = 16;

  Column() = default;
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  ~Column();

  // True when obj is a column this use reads directly; false, with nothing
  // held and no error set, when it must take the element-by-element path.
  // Throws PythonErrorSet for a column with nulls (ValueError), a TopK text
  // column of another type (TypeError) and failures of the producer.
  bool load(PyObject* obj, ColumnUse use);

  bool active() const noexcept { return active_; }
  size_t size() const noexcept { return size_; }

  // The item bytes of element i.
  std::string_view bytes(size_t i) const noexcept { return bytes_in(run_for(i), i); }

  const ColumnRun& run_for(size_t i) const noexcept {
    const ColumnRun& run = runs_[current_];
    if (i - run.start < run.length) return run;
    return find_run(i);
  }
  // The common layouts are read inline; the rest (text made on the fly,
  // dictionaries) out of line.
  std::string_view bytes_in(const ColumnRun& run, size_t i) const noexcept {
    const int64_t j = run.offset + static_cast<int64_t>(i - run.start);
    if (run.kind == CellKind::kOffsets32) {
      int32_t bounds[2];
      std::memcpy(bounds, run.values + 4 * j, sizeof bounds);
      return {run.data + bounds[0], static_cast<size_t>(bounds[1] - bounds[0])};
    }
    if (run.kind == CellKind::kView) {
      const uint8_t* view = run.values + 16 * j;
      int32_t len;
      std::memcpy(&len, view, 4);
      if (len <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<size_t>(len)};
      int32_t where[2];  // data buffer, offset in it
      std::memcpy(where, view + 8, sizeof where);
      return {static_cast<const char*>(run.variadic[where[0]]) + where[1], static_cast<size_t>(len)};
    }
    return other_bytes(run, j);
  }
  // kDict only: the dictionary position of element i.
  size_t dictionary_index(const ColumnRun& run, size_t i) const noexcept {
    const int64_t j = run.offset + static_cast<int64_t>(i - run.start);
    switch (run.width) {
      case 1:
        return run.is_signed ? static_cast<size_t>(static_cast<int8_t>(run.values[j])) : run.values[j];
      case 2:
        return index_at<uint16_t>(run, j);
      case 4:
        return index_at<uint32_t>(run, j);
      default:
        return index_at<uint64_t>(run, j);
    }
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
  // are one add of it with count n. Needs no GIL; the dictionary indices
  // must have been checked.
  template <class Fn>
  void for_each_counted(Fn&& fn) const {
    std::vector<std::vector<uint64_t>> counts(dictionaries_.size());
    for (size_t d = 0; d < counts.size(); ++d) counts[d].assign(dictionaries_[d].length, 0);
    for (const ColumnRun& run : runs_) {
      const size_t end = run.start + run.length;
      if (run.kind != CellKind::kDict) {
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

  // Checks that every dictionary index is in range (ValueError otherwise).
  // Needs no GIL.
  void check_dictionary_indices() const;
  // The integer values as caller hashes; OverflowError for a negative one.
  // Needs no GIL.
  void read_hashes(std::vector<uint64_t>& out) const;

 private:
  const ColumnRun& find_run(size_t i) const noexcept;
  std::string_view other_bytes(const ColumnRun& run, int64_t j) const noexcept;
  // Indices were checked to lie in 0 .. dictionary length, so their sign
  // does not matter.
  template <class T>
  static size_t index_at(const ColumnRun& run, int64_t j) noexcept {
    T v;
    std::memcpy(&v, run.values + j * static_cast<int64_t>(sizeof(T)), sizeof v);
    return static_cast<size_t>(v);
  }
  bool import_arrow(PyObject* obj, ColumnUse use);
  void keep(ArrowArray array);
  bool import_numpy(PyObject* obj, ColumnUse use);
  void refuse_surrogate_texts(const ColumnRun& run) const;
  char* ring_slot() const noexcept;
  void release() noexcept;

  bool active_ = false;
  size_t size_ = 0;
  std::vector<ColumnRun> runs_;
  std::deque<ColumnRun> dictionaries_;  // stable addresses for ColumnRun::dictionary
  mutable size_t current_ = 0;

  // Imported structures, released by the destructor.
  ArrowSchema schema_{};
  std::vector<ArrowArray> arrays_;
  Py_buffer buffer_{};
  bool has_buffer_ = false;

  std::unique_ptr<char[]> ring_;
  size_t ring_slot_bytes_ = 0;
  mutable size_t ring_next_ = 0;
};

}  // namespace vorp
