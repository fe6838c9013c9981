// UTF-8 validation of foreign bytes (JSON text, Arrow string columns): the
// strict rules (no overlongs, no surrogates, nothing above U+10FFFF), with
// ASCII runs skipped 16 bytes at a time, since most text is mostly ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorp {

// Where a text stops being valid UTF-8.
struct Utf8Fault {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t index = kNone;     // first byte of the faulty sequence; kNone when valid
  size_t good = 0;          // bytes of that sequence that were valid before the fault
  bool incomplete = false;  // the text ends inside the sequence
  bool ascii = true;        // valid and all ASCII
};

Utf8Fault find_utf8_fault(std::string_view s) noexcept;

// Whether every byte of `s` is ASCII (and so `s`, and any part of it, valid
// UTF-8), for long stretches of column data: 256 bytes or-ed together per
// test, which the compiler vectorises (a test every 32 bytes through an
// array of words went through memory instead).
inline bool all_ascii(std::string_view s) noexcept {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (; i + 256 <= n; i += 256) {
    uint64_t high = 0;
    for (size_t k = 0; k < 256; k += 8) {
      uint64_t word;
      std::memcpy(&word, p + i + k, 8);
      high |= word;
    }
    if ((high & kHigh) != 0) return false;
  }
  uint64_t high = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  return (high & kHigh) == 0;
}

// Whether `s` is valid UTF-8. Built for many short texts (column cells): an
// all-ASCII text, the common case, is seen in a few word loads without a
// call; any other goes through find_utf8_fault.
inline bool is_utf8(std::string_view s) noexcept {
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t high = 0;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      high |= word;
    }
    uint64_t last;  // the last 8 bytes, overlapping the words before
    std::memcpy(&last, p + n - 8, 8);
    high |= last;
  } else {
    for (size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  if ((high & 0x8080808080808080ULL) == 0) return true;
  return find_utf8_fault(s).index == Utf8Fault::kNone;
}

// Whether a byte continues a sequence rather than starting one.
inline bool is_utf8_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace vorp
