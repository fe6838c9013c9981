#include "utils/utf8_valid.h"

#include <cstdint>
#include <cstring>

namespace vorp {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Length of the UTF-8 sequence a lead byte announces; 0 for bytes that can
// never start one (continuation bytes, overlong C0/C1, F5..FF).
size_t sequence_width(unsigned char b) noexcept {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// Allowed range of the second byte, which excludes overlongs, surrogates and
// code points above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) noexcept {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return is_utf8_continuation(b);
  }
}

// The end of the run of ASCII bytes from p[i], 16 then 8 bytes at a time.
size_t skip_ascii(const unsigned char* p, size_t i, size_t n) noexcept {
  for (; i + 16 <= n; i += 16) {
    uint64_t words[2];
    std::memcpy(words, p + i, 16);
    if (((words[0] | words[1]) & kHighBits) != 0) break;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

Utf8Fault find_utf8_fault(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  bool all_ascii = true;
  while ((i = skip_ascii(p, i, n)) < n) {
    const unsigned char lead = p[i];
    const size_t width = sequence_width(lead);
    Utf8Fault fault{i, 1, false, false};
    bool ok = width != 0;
    for (size_t k = 1; ok && k < width; ++k) {
      if (i + k >= n) return {i, fault.good, true, false};
      ok = k == 1 ? second_byte_ok(lead, p[i + k]) : is_utf8_continuation(p[i + k]);
      if (ok) ++fault.good;
    }
    if (!ok) return fault;
    i += width;
    all_ascii = false;
  }
  Utf8Fault valid;
  valid.ascii = all_ascii;
  return valid;
}

}  // namespace vorp
