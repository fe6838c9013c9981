// Arrays of a record that stay where the payload holds them, in a file
// mapped into memory: elements little-endian, at whatever alignment the
// payload gives them. An element is read with memcpy (one unaligned load on
// the machines we build for), never through a pointer cast to the wider type.
//
// The structures' read-only code is written once over a record's arrays:
// `cells(array)` gives the same indexed access to an owned vector (a plain
// pointer, so the loops of an instance compile as they always did) and to an
// array in place, and `cell_address` the address to prefetch.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/record.h"
#include "utils/word_rows.h"

namespace vorp {

// Big-endian hosts only: each integer of a memory image reversed.
template <class T>
void swap_to_native(T& value) noexcept {
  if constexpr (kIsInteger<T>) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    for (size_t i = 0; i < sizeof b / 2; ++i) std::swap(b[i], b[sizeof b - 1 - i]);
    std::memcpy(&value, b, sizeof b);
  } else if constexpr (ArrayField<T>::value) {
    for (auto& e : value) swap_to_native(e);
  } else {
    for_each_field(value, [](const char*, auto& field, const FieldOptions&) { swap_to_native(field); });
  }
}

// A T read from the little-endian bytes at p, whatever their alignment. T is
// an integer field type or a record encoded as its memory image.
template <class T>
inline T load_le(const unsigned char* p) noexcept {
  static_assert(kCopiesAsBytes<T>, "only memory images are read in place");
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) swap_to_native(value);
  return value;
}

// n elements of T at `bytes`, inside a payload that outlives the array.
template <class T>
class InPlaceArray {
 public:
  static_assert(kCopiesAsBytes<T>, "only memory images are read in place");
  using value_type = T;

  InPlaceArray() = default;
  InPlaceArray(const unsigned char* bytes, uint64_t size) noexcept : bytes_(bytes), size_(size) {}

  uint64_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T operator[](uint64_t i) const noexcept { return load_le<T>(bytes_ + i * sizeof(T)); }
  T back() const noexcept { return (*this)[size_ - 1]; }
  const unsigned char* bytes() const noexcept { return bytes_; }

 private:
  const unsigned char* bytes_ = nullptr;
  uint64_t size_ = 0;
};

// Indexed reads of little-endian elements at any alignment.
template <class T>
struct LeCells {
  const unsigned char* bytes;
  T operator[](uint64_t i) const noexcept { return load_le<T>(bytes + i * sizeof(T)); }
  // The cells from element n on, as a pointer plus n would be.
  LeCells operator+(uint64_t n) const noexcept { return {bytes + n * sizeof(T)}; }
};

template <class T, class A>
const T* cells(const std::vector<T, A>& v) noexcept {
  return v.data();
}
template <class T>
LeCells<T> cells(const InPlaceArray<T>& a) noexcept {
  return {a.bytes()};
}
// Bytes have no order to convert: a counter array in place is read as it lies.
inline const uint8_t* cells(const InPlaceArray<uint8_t>& a) noexcept { return a.bytes(); }

template <class T>
const void* cell_address(const T* cells, uint64_t i) noexcept {
  return cells + i;
}
template <class T>
const void* cell_address(LeCells<T> cells, uint64_t i) noexcept {
  return cells.bytes + i * sizeof(T);
}

// The bytes of an array of memory images, as the payload holds them.
template <class T, class A>
const unsigned char* bytes_of(const std::vector<T, A>& v) noexcept {
  return reinterpret_cast<const unsigned char*>(v.data());
}
template <class T>
const unsigned char* bytes_of(const InPlaceArray<T>& a) noexcept {
  return a.bytes();
}

// A table of u64 rows in place: each row is its u64 length followed by its
// words, so row r of a table of equal rows starts at a fixed stride. Like
// WordRows, a table whose rows differ in length only remembers that it is
// ragged.
class InPlaceRows {
 public:
  uint64_t rows() const noexcept { return rows_; }
  uint64_t width() const noexcept { return width_; }
  bool ragged() const noexcept { return ragged_; }
  uint64_t cell_count() const noexcept { return ragged_ ? 0 : rows_ * width_; }

  // ---- building, for the payload reader ----

  void clear() noexcept { *this = InPlaceRows(); }
  // The words of the next row, which start at `words`; n words each.
  void append_row(const unsigned char* words, uint64_t n) noexcept {
    if (rows_ == 0) {
      first_ = words;
      width_ = n;
    }
    ++rows_;
    if (n != width_) ragged_ = true;
  }
  const unsigned char* first_row() const noexcept { return first_; }
  // Row r of a table that is not ragged.
  InPlaceArray<uint64_t> row(uint64_t r) const noexcept { return {first_ + r * (width_ + 1) * 8, width_}; }

 private:
  const unsigned char* first_ = nullptr;
  uint64_t rows_ = 0;
  uint64_t width_ = 0;
  bool ragged_ = false;
};

// Cell (r, c) of a table is (cells(table) + r * row_stride(table))[c].
inline const uint64_t* cells(const WordRows& t) noexcept { return t.data(); }
inline uint64_t row_stride(const WordRows& t) noexcept { return t.width(); }
inline LeCells<uint64_t> cells(const InPlaceRows& t) noexcept { return {t.first_row()}; }
// The length word in front of every row but the first.
inline uint64_t row_stride(const InPlaceRows& t) noexcept { return t.width() + 1; }

template <class T>
struct InPlaceField : std::false_type {};
template <class T>
struct InPlaceField<InPlaceArray<T>> : std::true_type {};

}  // namespace vorp
