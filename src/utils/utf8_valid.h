// UTF-8 validation of foreign bytes (JSON text, Arrow string columns): the
// strict rules (no overlongs, no surrogates, nothing above U+10FFFF), with
// ASCII runs skipped 16 bytes at a time, since most text is mostly ASCII.
#pragma once

#include <cstddef>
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

inline bool is_utf8(std::string_view s) noexcept { return find_utf8_fault(s).index == Utf8Fault::kNone; }

// Whether a byte continues a sequence rather than starting one.
inline bool is_utf8_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace vorp
