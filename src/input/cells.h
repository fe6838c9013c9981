// Columnar input as the readers see it: a column is a list of runs (a chunk
// each, with its slicing applied), and one reader reads the cells of a run
// from their buffers. Everything here is plain C++ over plain pointers and
// lengths: no Python, no Arrow library.
//
// A reader (input/*_reader.h, listed in input/readers.h) is a struct of
// static members:
//   kBuffers            the buffer count of the Arrow arrays it reads
//   kInline             read in the batch loops' own code (the common
//                       layouts); the rest are read out of line
//   takes(format, t)    whether it reads the Arrow format string `format`;
//                       fills `t` (what to_pylist() gives, widths)
//   open(run, array)    points `run` at the buffers of an Arrow array of a
//                       format it takes; false when they are missing
//   check(run)          checks the run's buffers before anything reads a
//                       cell (throws ValueError naming what is wrong)
//   check_rows(run, b, e)  optional: check() of rows [b, e) of the run
//                       alone, so that a batch can check each part of a
//                       large column just before it reads it, while the
//                       bytes are in cache; returns the bytes of the
//                       buffers those rows lie in. With it span_bytes(run),
//                       the bytes of the whole run as its unchecked
//                       buffers say (a size hint)
//   ring_bytes(run)     the bytes of one TextRing slot its text needs; 0
//                       when it reads in place
//   bytes(run, j, ring) the item bytes of cell j (run.offset included)
// ValuesBufferReader below has the kBuffers, kInline, open and ring_bytes
// most readers share.
// A new column format is one reader file, its name in input/readers.h and
// its test (tests/native/column_readers_check.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/arrow_abi.h"

namespace vorp {

// What a column is for: item bytes, TopK texts (str only), or caller hashes
// (integers only).
enum class ColumnUse { kItems, kTexts, kHashes };

// One contiguous stretch of a column, read by one reader.
struct ColumnRun {
  size_t start = 0;  // index of its first element in the whole column
  size_t length = 0;
  uint8_t reader = 0;  // position of its reader in Readers (input/readers.h)
  uint8_t width = 0;   // bytes of an integer or dictionary index
  bool is_signed = false;
  bool strip_nuls = false;                  // NumPy S: trailing NULs are padding
  bool utf8 = false;                        // text cells, which must be valid UTF-8
  bool of_dictionary = false;               // the values of a dictionary
  uint32_t chunk = 0;                       // the chunk it comes from, for errors
  int64_t offset = 0;                       // element offset into the buffers
  int64_t stride = 0;                       // bytes from one fixed-width cell to the next
  int64_t cell_bytes = 0;                   // bytes of one fixed-width cell
  const uint8_t* values = nullptr;          // offsets, views, fixed cells, integers, bits or indices
  const char* data = nullptr;               // the bytes of variable-length cells
  const void* const* variadic = nullptr;    // the data buffers of views,
  size_t variadic_count = 0;                // how many,
  const int64_t* variadic_sizes = nullptr;  // and their sizes in bytes
  const ColumnRun* dictionary = nullptr;    // dictionary runs: the values (start 0)
  size_t dictionary_id = 0;                 // dictionary runs: position in Column::dictionaries()
};

// Bytes [begin, end) of a buffer.
struct ByteRange {
  const char* begin = nullptr;
  const char* end = nullptr;
  size_t size() const noexcept { return static_cast<size_t>(end - begin); }
};
// The bytes some rows of a run lie in, a range per buffer (offsets, data).
using RowBytes = std::array<ByteRange, 2>;

// What a reader makes of an Arrow type.
struct CellType {
  uint8_t reader = 0;
  uint8_t width = 0;  // bytes of an integer
  bool is_signed = false;
  int64_t cell_bytes = 0;           // fixed-size binary
  const char* python_name = "str";  // what to_pylist() gives for an element
};

// Text made on the fly (integers as decimal text, UCS4 as UTF-8) lives in a
// ring of kSlots slots: a view stays valid for this many further reads,
// more than a batch loop looks ahead (checked in input/column.h).
class TextRing {
 public:
  static constexpr size_t kSlots = 16;

  // Slots of slot_bytes each; none for 0.
  void reserve(size_t slot_bytes) {
    slot_bytes_ = slot_bytes;
    slots_.reset(slot_bytes == 0 ? nullptr : new char[slot_bytes * kSlots]);
  }
  char* next() const noexcept {
    char* slot = slots_.get() + next_ * slot_bytes_;
    next_ = (next_ + 1) % kSlots;
    return slot;
  }

 private:
  std::unique_ptr<char[]> slots_;
  size_t slot_bytes_ = 0;
  mutable size_t next_ = 0;
};

// What most readers share: cells in the values buffer (buffers[1] of an
// Arrow array), read out of line, nothing made in the ring. A reader that
// derives from it adds takes(), check() and bytes().
struct ValuesBufferReader {
  static constexpr int64_t kBuffers = 2;
  static constexpr bool kInline = false;

  static bool open(ColumnRun& run, const ArrowArray& a) noexcept {
    run.values = static_cast<const uint8_t*>(a.buffers[1]);
    return true;
  }
  static size_t ring_bytes(const ColumnRun&) noexcept { return 0; }
};

// ValueError for a column whose buffers contradict its type:
// "malformed Arrow column: {what} (chunk C, index I)", the index counted
// in the chunk, or in its dictionary ("dictionary of chunk C").
[[noreturn]] void raise_malformed_cell(const ColumnRun& run, int64_t j, const std::string& what);
// The same for the run as a whole, and for a chunk: "... (chunk C)".
[[noreturn]] void raise_malformed_run(const ColumnRun& run, const std::string& what);
[[noreturn]] void raise_malformed_chunk(uint32_t chunk, const std::string& what);

inline bool bit_at(const void* bits, int64_t i) noexcept {
  return (static_cast<const uint8_t*>(bits)[i >> 3] >> (i & 7)) & 1;
}

}  // namespace vorp
