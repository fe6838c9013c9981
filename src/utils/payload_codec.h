// Binary payload of a state record: fields in declared order, little-endian,
// no names or padding. Integers take their width, sizes 8 bytes, doubles 8,
// bools 1, optionals a 0/1 tag then the value, vectors and text a u64 count
// then the elements, fixed arrays their elements only; a WordRows table is a
// vector of vectors of u64.
//
// The writer computes the exact size first and fills one buffer. The reader
// never trusts a count for allocation beyond what the remaining bytes can
// hold, so a forged count fails with "unexpected end of file". Arrays of a
// record meant to stay in the payload (InPlaceArray, InPlaceRows) are only
// checked against the bytes present, never copied.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "utils/huge_pages.h"
#include "utils/in_place.h"
#include "utils/record.h"
#include "utils/stream_copy.h"
#include "utils/uninit_vector.h"
#include "utils/wide_hash.h"
#include "utils/word_rows.h"

namespace vorp::payload {

// A payload that cannot be decoded; `what` is the decoder's description.
struct DecodeError {
  std::string what;
};

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Empty when `s` is valid UTF-8, else the description of the first fault
// ("invalid utf-8 sequence of 1 bytes from index 3", ...).
std::string utf8_error(std::string_view s);

// ---- sizing --------------------------------------------------------------

template <class T>
size_t encoded_size(const T& value);

template <Record R>
size_t record_size(const R& r) {
  size_t n = 0;
  for_each_field(r, [&](const char*, const auto& v, const FieldOptions&) { n += encoded_size(v); });
  return n;
}

template <class T>
size_t encoded_size(const T& value) {
  if constexpr (kIsInteger<T> || std::is_same_v<T, double>) {
    return sizeof(T);
  } else if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return 8 + value.size();
  } else if constexpr (VectorField<T>::value) {
    using E = typename T::value_type;
    if constexpr (kCopiesAsBytes<E> || std::is_same_v<E, double>) {
      return 8 + value.size() * sizeof(E);
    } else {
      size_t n = 8;
      for (const auto& e : value) n += encoded_size(e);
      return n;
    }
  } else if constexpr (std::is_same_v<T, WordRows>) {
    return 8 + value.rows() * (8 + value.width() * 8);
  } else if constexpr (ArrayField<T>::value) {
    size_t n = 0;
    for (const auto& e : value) n += encoded_size(e);
    return n;
  } else if constexpr (OptionalField<T>::value) {
    return 1 + (value ? encoded_size(*value) : 0);
  } else {
    static_assert(Record<T>, "unsupported field type");
    return record_size(value);
  }
}

// Fewest bytes one encoded T can take; bounds what a count may reserve.
template <class T>
size_t min_encoded_size() {
  if constexpr (VectorField<T>::value || std::is_same_v<T, std::string> || std::is_same_v<T, WordRows> ||
                InPlaceField<T>::value || std::is_same_v<T, InPlaceRows>) {
    return 8;
  } else if constexpr (OptionalField<T>::value) {
    return 1;
  } else if constexpr (ArrayField<T>::value) {
    return std::tuple_size_v<T> * min_encoded_size<typename T::value_type>();
  } else if constexpr (Record<T>) {
    static const size_t n = [] {
      size_t sum = 0;
      T r{};
      for_each_field(r, [&](const char*, auto& v, const FieldOptions&) {
        sum += min_encoded_size<std::remove_cvref_t<decltype(v)>>();
      });
      return sum;
    }();
    return n;
  } else {
    return encoded_size(T{});
  }
}

// ---- writing -------------------------------------------------------------

// Hashes a payload as a reader or writer moves through it: each stretch of a
// large array is hashed while its bytes are in cache (just before the reader
// copies it out, just after the writer copies it in), instead of in a pass of
// its own over the whole payload.
class PayloadSweep {
 public:
  PayloadSweep(std::string_view payload, uint64_t seed)
      : hasher_(seed),
        at_(reinterpret_cast<const unsigned char*>(payload.data())),
        end_(at_ + payload.size()) {}

  // Hashes everything up to `upto` not hashed yet.
  void cover(const unsigned char* upto) noexcept {
    if (upto > at_) {
      hasher_.update(at_, static_cast<size_t>(upto - at_));
      at_ = upto;
    }
  }
  // The hash of the whole payload.
  uint64_t finish() noexcept {
    cover(end_);
    return hasher_.digest();
  }

 private:
  WideHasher hasher_;
  const unsigned char* at_;
  const unsigned char* end_;
};

// Large arrays are copied in steps that a sweep hashes next to each copy; a
// step fits in the first-level cache.
inline constexpr size_t kSweepStep = 8 * 1024;

class Writer {
 public:
  explicit Writer(char* out, PayloadSweep* sweep = nullptr) : out_(out), sweep_(sweep) {}
  char* position() const { return out_; }

  template <class T>
  void write(const T& value);

 private:
  template <class T>
  void put_int(T v) {
    if constexpr (kLittleEndian) {
      std::memcpy(out_, &v, sizeof v);
    } else {
      auto u = static_cast<std::make_unsigned_t<T>>(v);
      for (size_t i = 0; i < sizeof v; ++i) out_[i] = static_cast<char>(u >> (8 * i));
    }
    out_ += sizeof v;
  }

  // n bytes from `from`, a step at a time, each hashed while in cache.
  void copy_in(const void* from, size_t n) noexcept {
    const auto* src = static_cast<const char*>(from);
    while (n > 0) {
      const size_t step = n < kSweepStep ? n : kSweepStep;
      std::memcpy(out_, src, step);
      out_ += step;
      src += step;
      n -= step;
      if (sweep_ != nullptr) sweep_->cover(reinterpret_cast<const unsigned char*>(out_));
    }
  }

  char* out_;
  PayloadSweep* sweep_;
};

template <class T>
void Writer::write(const T& value) {
  if constexpr (kIsInteger<T>) {
    put_int(value);
  } else if constexpr (std::is_same_v<T, double>) {
    put_int(std::bit_cast<uint64_t>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    put_int(static_cast<uint8_t>(value ? 1 : 0));
  } else if constexpr (std::is_same_v<T, std::string>) {
    put_int(static_cast<uint64_t>(value.size()));
    std::memcpy(out_, value.data(), value.size());
    out_ += value.size();
  } else if constexpr (VectorField<T>::value) {
    using E = typename T::value_type;
    put_int(static_cast<uint64_t>(value.size()));
    if constexpr (kLittleEndian && kCopiesAsBytes<E>) {
      if (!value.empty()) copy_in(value.data(), value.size() * sizeof(E));
    } else {
      for (const auto& e : value) write(e);
    }
  } else if constexpr (std::is_same_v<T, WordRows>) {
    put_int(value.rows());
    for (uint64_t r = 0; r < value.rows(); ++r) {
      const std::span<const uint64_t> row = value.row(r);
      put_int(static_cast<uint64_t>(row.size()));
      if constexpr (kLittleEndian) {
        if (!row.empty()) copy_in(row.data(), row.size_bytes());
      } else {
        for (uint64_t word : row) put_int(word);
      }
    }
  } else if constexpr (ArrayField<T>::value) {
    for (const auto& e : value) write(e);
  } else if constexpr (OptionalField<T>::value) {
    put_int(static_cast<uint8_t>(value ? 1 : 0));
    if (value) write(*value);
  } else {
    static_assert(Record<T>, "unsupported field type");
    for_each_field(value, [&](const char*, const auto& v, const FieldOptions&) { write(v); });
  }
}

// ---- reading -------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view data, PayloadSweep* sweep = nullptr)
      : pos_(reinterpret_cast<const unsigned char*>(data.data())), end_(pos_ + data.size()), sweep_(sweep) {}

  size_t remaining() const { return static_cast<size_t>(end_ - pos_); }

  template <class T>
  void read(T& value);

 private:
  [[noreturn]] static void fail_eof();
  [[noreturn]] static void fail_bool(unsigned found);
  [[noreturn]] static void fail_tag(unsigned found);
  [[noreturn]] static void fail_utf8(std::string description);

  void need(uint64_t n) const {
    if (n > remaining()) fail_eof();
  }

  // The next n bytes (all present) into out. Copies of at least
  // kStreamingCopyMin bytes, which cannot stay in cache anyway, bypass it.
  void copy_out(void* out, size_t n) noexcept {
    auto* dst = static_cast<unsigned char*>(out);
    const bool streaming = n >= kStreamingCopyMin;
    while (n > 0) {
      const size_t step = n < kSweepStep ? n : kSweepStep;
      if (sweep_ != nullptr) sweep_->cover(pos_ + step);
      if (streaming) {
        copy_streaming(dst, pos_, step);
      } else {
        std::memcpy(dst, pos_, step);
      }
      dst += step;
      pos_ += step;
      n -= step;
    }
    if (streaming) streaming_done();
  }

  // The next n memory images of the elements (all present) appended to an
  // empty vector, copied straight in from the payload: a vector that can
  // grow uninitialised is sized once; bytes are appended as they are; other
  // elements are grown a step at a time, so that the zero fill of a step lands
  // in the first-level cache, where the copy overwrites it at once.
  template <class V>
  void append_images(V& out, size_t n) {
    using E = typename V::value_type;
    if constexpr (kResizesUninitialised<V>) {
      out.resize(n);
      prefer_huge_pages(out.data(), n * sizeof(E));
      copy_out(out.data(), n * sizeof(E));
    } else {
      out.reserve(n);
      prefer_huge_pages(out.data(), n * sizeof(E));
      constexpr size_t kPerStep = kSweepStep / sizeof(E) > 0 ? kSweepStep / sizeof(E) : 1;
      while (n > 0) {
        const size_t k = n < kPerStep ? n : kPerStep;
        const unsigned char* last = pos_ + k * sizeof(E);
        if (sweep_ != nullptr) sweep_->cover(last);
        if constexpr (std::is_same_v<E, unsigned char>) {
          out.insert(out.end(), pos_, last);
        } else {
          const size_t at = out.size();
          out.resize(at + k);
          std::memcpy(out.data() + at, pos_, k * sizeof(E));
        }
        pos_ = last;
        n -= k;
      }
    }
  }

  // Rows straight into one block, reserved once from the first row's length
  // and the rows the remaining bytes can hold.
  void read_rows(WordRows& table) {
    const uint64_t rows = get_int<uint64_t>();
    table.clear();
    for (uint64_t r = 0; r < rows; ++r) {
      const uint64_t n = get_int<uint64_t>();
      if (n > remaining() / 8) fail_eof();
      if (r == 0) {
        const uint64_t rows_held = 1 + (remaining() - n * 8) / (8 + n * 8);
        const uint64_t cells = n * (rows < rows_held ? rows : rows_held);
        table.reserve(cells);
        prefer_huge_pages(table.data(), cells * 8);
      }
      uint64_t* out = table.append_row(n);
      if constexpr (kLittleEndian) {
        if (out != nullptr) {
          copy_out(out, n * 8);
        } else {
          pos_ += n * 8;
        }
      } else {
        for (uint64_t i = 0; i < n; ++i) {
          const uint64_t word = get_int<uint64_t>();
          if (out != nullptr) out[i] = word;
        }
      }
    }
  }

  // The rows of a table left in place: only their lengths are read.
  void read_rows(InPlaceRows& table) {
    const uint64_t rows = get_int<uint64_t>();
    table.clear();
    for (uint64_t r = 0; r < rows; ++r) {
      const uint64_t n = get_int<uint64_t>();
      if (n > remaining() / 8) fail_eof();
      table.append_row(pos_, n);
      pos_ += n * 8;
    }
  }

  template <class T>
  T get_int() {
    need(sizeof(T));
    std::make_unsigned_t<T> u = 0;
    if constexpr (kLittleEndian) {
      std::memcpy(&u, pos_, sizeof u);
    } else {
      for (size_t i = 0; i < sizeof u; ++i) u |= static_cast<decltype(u)>(pos_[i]) << (8 * i);
    }
    pos_ += sizeof u;
    return static_cast<T>(u);
  }

  const unsigned char* pos_;
  const unsigned char* end_;
  PayloadSweep* sweep_;
};

template <class T>
void Reader::read(T& value) {
  if constexpr (kIsInteger<T>) {
    value = get_int<T>();
  } else if constexpr (std::is_same_v<T, double>) {
    value = std::bit_cast<double>(get_int<uint64_t>());
  } else if constexpr (std::is_same_v<T, bool>) {
    uint8_t b = get_int<uint8_t>();
    if (b > 1) fail_bool(b);
    value = b == 1;
  } else if constexpr (std::is_same_v<T, std::string>) {
    uint64_t n = get_int<uint64_t>();
    need(n);
    value.assign(reinterpret_cast<const char*>(pos_), static_cast<size_t>(n));
    pos_ += n;
    if (std::string why = utf8_error(value); !why.empty()) fail_utf8(std::move(why));
  } else if constexpr (VectorField<T>::value) {
    using E = typename T::value_type;
    uint64_t n = get_int<uint64_t>();
    value.clear();
    if constexpr (kLittleEndian && kCopiesAsBytes<E>) {
      if (n > remaining() / sizeof(E)) fail_eof();
      append_images(value, static_cast<size_t>(n));
    } else {
      uint64_t cap = remaining() / min_encoded_size<E>();
      value.reserve(static_cast<size_t>(n < cap ? n : cap));
      for (uint64_t i = 0; i < n; ++i) read(value.emplace_back());
    }
  } else if constexpr (InPlaceField<T>::value) {
    // Left where it is: the count is checked against the bytes present.
    using E = typename T::value_type;
    const uint64_t n = get_int<uint64_t>();
    if (n > remaining() / sizeof(E)) fail_eof();
    value = T(pos_, n);
    pos_ += n * sizeof(E);
  } else if constexpr (std::is_same_v<T, WordRows> || std::is_same_v<T, InPlaceRows>) {
    read_rows(value);
  } else if constexpr (ArrayField<T>::value) {
    for (auto& e : value) read(e);
  } else if constexpr (OptionalField<T>::value) {
    uint8_t tag = get_int<uint8_t>();
    if (tag > 1) fail_tag(tag);
    if (tag == 0) {
      value.reset();
    } else {
      read(value.emplace());
    }
  } else {
    static_assert(Record<T>, "unsupported field type");
    for_each_field(value, [&](const char*, auto& v, const FieldOptions&) { read(v); });
  }
}

// ---- whole records -------------------------------------------------------

// Encodes `r` into `out`, which must hold exactly record_size(r) bytes. A
// sweep, when given, hashes the output along the way.
template <Record R>
void write_record(const R& r, char* out, PayloadSweep* sweep = nullptr) {
  Writer w(out, sweep);
  w.write(r);
}

// Decodes a record from the start of `data`; trailing bytes are ignored.
// Throws DecodeError. A sweep, when given, hashes `data` along the way.
template <Record R>
R read_record(std::string_view data, PayloadSweep* sweep = nullptr) {
  R r{};
  Reader reader(data, sweep);
  reader.read(r);
  return r;
}

}  // namespace vorp::payload
