// A table of 64-bit words kept as one block, row after row. As a record field
// it is encoded as a sequence of sequences of u64 (binary and JSON alike), so
// a decoded table is already the block a structure works on: no per-row
// vectors and no copy between the record and the state.
//
// Decoding appends rows one by one. Rows of unequal length cannot form a
// table: the table then only remembers that it is ragged (its cells are
// dropped) and validation refuses it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace vorp {

class WordRows {
 public:
  WordRows() = default;

  // rows x width zero words; calloc hands out untouched zero pages for a
  // large table, so memory is spent only where words are written. Throws
  // std::bad_alloc for a table that cannot be addressed or allocated.
  static WordRows zeroed(uint64_t rows, uint64_t width) {
    WordRows t;
    t.cells_.reset(static_cast<uint64_t*>(allocate(cells_for(rows, width), true)));
    t.rows_ = rows;
    t.width_ = width;
    t.capacity_ = rows * width;
    return t;
  }

  WordRows(const WordRows& other) : rows_(other.rows_), width_(other.width_), ragged_(other.ragged_) {
    const uint64_t n = other.cell_count();
    cells_.reset(static_cast<uint64_t*>(allocate(n, false)));
    capacity_ = n;
    if (n != 0) std::memcpy(cells_.get(), other.cells_.get(), n * 8);
  }
  WordRows& operator=(const WordRows& other) {
    if (this != &other) *this = WordRows(other);
    return *this;
  }
  WordRows(WordRows&&) noexcept = default;
  WordRows& operator=(WordRows&&) noexcept = default;

  uint64_t rows() const noexcept { return rows_; }
  uint64_t width() const noexcept { return width_; }  // of every row; 0 without rows
  bool ragged() const noexcept { return ragged_; }
  uint64_t cell_count() const noexcept { return ragged_ ? 0 : rows_ * width_; }
  uint64_t capacity() const noexcept { return capacity_; }  // in words

  uint64_t* data() noexcept { return cells_.get(); }
  const uint64_t* data() const noexcept { return cells_.get(); }
  std::span<uint64_t> row(uint64_t r) noexcept { return {cells_.get() + r * width_, width_}; }
  std::span<const uint64_t> row(uint64_t r) const noexcept { return {cells_.get() + r * width_, width_}; }

  // ---- building, for the decoders ----

  void clear() noexcept { *this = WordRows(); }

  // Keeps the first `rows` rows (and the block).
  void truncate(uint64_t rows) noexcept {
    if (rows < rows_) rows_ = rows;
  }

  // Room for `cells` words, reserved before rows are appended (a decoder
  // bounds it by the input it holds).
  void reserve(uint64_t cells) {
    if (cells > capacity_) grow_to(cells);
  }

  // Appends a row of n words and returns where they go, or nullptr when the
  // table is (now) ragged and the words are to be skipped.
  uint64_t* append_row(uint64_t n) {
    if (rows_ == 0) width_ = n;
    ++rows_;
    if (ragged_ || n != width_) {
      ragged_ = true;
      cells_.reset();
      capacity_ = 0;
      return nullptr;
    }
    const uint64_t used = (rows_ - 1) * width_;
    if (used + n > capacity_) grow_to(std::max(used + n, capacity_ * 2));
    return cells_.get() + used;
  }

 private:
  struct FreeDeleter {
    void operator()(uint64_t* p) const noexcept { std::free(p); }
  };

  static uint64_t cells_for(uint64_t rows, uint64_t width) {
    uint64_t cells;
    if (__builtin_mul_overflow(rows, width, &cells)) throw std::bad_alloc();
    return cells;
  }

  static void* allocate(uint64_t cells, bool zeroed) {
    if (cells > SIZE_MAX / 16) throw std::bad_alloc();
    // One word at least, so an empty table still owns a block.
    const size_t n = cells == 0 ? 1 : static_cast<size_t>(cells);
    void* p = zeroed ? std::calloc(n, 8) : std::malloc(n * 8);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }

  void grow_to(uint64_t cells) {
    if (cells > SIZE_MAX / 16) throw std::bad_alloc();
    void* p = std::realloc(cells_.get(), static_cast<size_t>(cells) * 8);
    if (p == nullptr) throw std::bad_alloc();
    cells_.release();
    cells_.reset(static_cast<uint64_t*>(p));
    capacity_ = cells;
  }

  std::unique_ptr<uint64_t[], FreeDeleter> cells_;
  uint64_t rows_ = 0;
  uint64_t width_ = 0;
  uint64_t capacity_ = 0;
  bool ragged_ = false;
};

}  // namespace vorp
