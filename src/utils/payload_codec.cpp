#include "utils/payload_codec.h"

namespace vorp::payload {

namespace {

// Length of the UTF-8 sequence a lead byte announces; 0 for bytes that can
// never start one (continuation bytes, overlong C0/C1, F5..FF).
size_t sequence_width(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Allowed range of the second byte, which excludes overlongs, surrogates and
// code points above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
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
      return is_continuation(b);
  }
}

}  // namespace

std::string utf8_error(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    const size_t width = sequence_width(lead);
    if (width == 1) {
      ++i;
      continue;
    }
    // Bytes of the faulty sequence that were valid before the fault, which
    // is how long the reported invalid sequence is.
    size_t good = 1;
    bool ok = width != 0;
    for (size_t k = 1; ok && k < width; ++k) {
      if (i + k >= n) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      ok = k == 1 ? second_byte_ok(lead, p[i + k]) : is_continuation(p[i + k]);
      if (ok) ++good;
    }
    if (!ok) {
      return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " + std::to_string(i);
    }
    i += width;
  }
  return {};
}

void Reader::fail_eof() { throw DecodeError{"io error: unexpected end of file"}; }

void Reader::fail_bool(unsigned found) {
  throw DecodeError{"invalid u8 while decoding bool, expected 0 or 1, found " + std::to_string(found)};
}

void Reader::fail_tag(unsigned found) {
  throw DecodeError{"tag for enum is not valid, found " + std::to_string(found)};
}

void Reader::fail_utf8(std::string description) {
  throw DecodeError{"string is not valid utf8: " + description};
}

}  // namespace vorp::payload
