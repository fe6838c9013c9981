// UTF-8 encoding of code points, for text read from a str as its code units.
//
// A str may hold surrogate code points (U+D800..U+DFFF) that UTF-8 cannot
// carry. Item bytes write each one as three U+FFFD: encoding it with
// "surrogatepass" gives three bytes (ED, A0..BF, 80..BF) of which no prefix
// is valid UTF-8, so a lenient decode replaces each byte on its own. Two
// surrogates in a row are two code points and give six U+FFFD; they are
// never joined into one character.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorp {

enum class Surrogates { kReplace, kRefuse };

inline constexpr size_t kUtf8Failed = SIZE_MAX;
// Room that always suffices: 4 bytes per code point without surrogates, 9
// (three U+FFFD) for each surrogate.
inline constexpr size_t kUtf8MaxPerCodePoint = 4;
inline constexpr size_t kUtf8MaxPerSurrogate = 9;
// Room past the text that the encoders may write into: whole words here,
// and up to 18 bytes of a shuffled vector's last stores (utf8_shuffle.h).
inline constexpr size_t kUtf8Slack = 24;

namespace utf8_detail {
// Writes one code point of 0x80 or more; returns the new end, or nullptr
// for a surrogate that `rule` refuses or that would leave less than
// `per_rest` bytes for each of the `rest` code points after it.
inline char* put_wide(uint32_t c, char* o, const char* end, size_t rest, Surrogates rule) noexcept {
  if (c < 0x800) {
    o[0] = static_cast<char>(0xC0 | (c >> 6));
    o[1] = static_cast<char>(0x80 | (c & 0x3F));
    return o + 2;
  }
  if (c - 0xD800 < 0x800) {
    if (rule == Surrogates::kRefuse) return nullptr;
    if (static_cast<size_t>(end - o) < kUtf8MaxPerSurrogate + kUtf8MaxPerCodePoint * rest) return nullptr;
    std::memcpy(o, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", kUtf8MaxPerSurrogate);
    return o + kUtf8MaxPerSurrogate;
  }
  if (c < 0x10000) {
    o[0] = static_cast<char>(0xE0 | (c >> 12));
    o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<char>(0x80 | (c & 0x3F));
    return o + 3;
  }
  o[0] = static_cast<char>(0xF0 | (c >> 18));
  o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  o[3] = static_cast<char>(0x80 | (c & 0x3F));
  return o + 4;
}

// Whether the four-byte units[0, 8) are all ASCII; if so they are written
// to out[0, 8).
inline bool put_ascii8(const uint32_t* units, char* out) noexcept {
#if defined(__SSE2__)
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 4));
  const __m128i ascii_max = _mm_set1_epi32(0x7F);  // code points fit the signed compare
  if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(lo, ascii_max), _mm_cmpgt_epi32(hi, ascii_max))) != 0)
    return false;
  const __m128i halves = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, _mm_setzero_si128()));
  return true;
#else
  for (size_t j = 0; j < 8; ++j)
    if (units[j] >= 0x80) return false;
  for (size_t j = 0; j < 8; ++j) out[j] = static_cast<char>(units[j]);
  return true;
#endif
}

// Words of eight bytes, read and written in memory order, so that byte j of
// the text is byte j of the word on any host.
inline uint64_t load8(const void* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void store8(char* o, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(o, &v, 8);
}
inline void store2(char* o, uint32_t c) noexcept {  // c < 0x800: two bytes
  o[0] = static_cast<char>(0xC0 | (c >> 6));
  o[1] = static_cast<char>(0x80 | (c & 0x3F));
}

// The 1..7 bytes p[0, left) as a word, zero above: two overlapping loads
// instead of a loop, never reading outside p[0, left).
inline uint64_t load_short(const uint8_t* p, size_t left) noexcept {
  if (left >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + left - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    return lo | (uint64_t{hi} << (8 * (left - 4)));
  }
  return uint64_t{p[0]} | (uint64_t{p[left >> 1]} << (8 * (left >> 1))) |
         (uint64_t{p[left - 1]} << (8 * (left - 1)));
}

inline constexpr uint64_t kLanes8 = 0x0101010101010101ULL;
inline constexpr uint64_t kLanes16 = 0x0001000100010001ULL;

// One-byte units (U+0000..U+00FF): eight at a time, the ASCII run up to the
// next wider one written with one store, then that one. Real words hold
// one or two such letters among ASCII ones, so this loops once per letter
// rather than once per character.
inline size_t encode_latin1(const uint8_t* u, size_t n, char* out) noexcept {
  char* o = out;
  size_t i = 0;
  while (i < n) {
    const size_t left = n - i;
    const size_t take = left < 8 ? left : 8;
    const uint64_t word = left >= 8 ? load8(u + i) : load_short(u + i, left);
    const uint64_t high = word & (0x80 * kLanes8);
    store8(o, word);  // the bytes after the run are overwritten below or later
    if (high == 0) {
      o += take;
      i += take;
      continue;
    }
    const size_t run = static_cast<size_t>(std::countr_zero(high)) >> 3;
    store2(o + run, u[i + run]);
    o += run + 2;
    i += run + 1;
  }
  return static_cast<size_t>(o - out);
}

// Two-byte units: four at a time (on little-endian hosts, where unit j is
// lane j of the word) when all four are ASCII or all four need two bytes
// (Cyrillic, Greek, Hebrew, Arabic...); one at a time otherwise.
inline size_t encode_ucs2(const uint16_t* u, size_t n, char* out, const char* end, Surrogates rule) noexcept {
  char* o = out;
  size_t i = 0;
  while (i < n) {
    if (std::endian::native == std::endian::little && n - i >= 4) {
      const uint64_t word = load8(u + i);
      if ((word & (0xFF80 * kLanes16)) == 0) {  // ASCII: the low byte of each unit
        uint64_t x = (word | (word >> 8)) & 0x0000FFFF0000FFFFULL;
        x = (x | (x >> 16)) & 0xFFFFFFFFULL;
        store8(o, x);
        o += 4;
        i += 4;
        continue;
      }
      // Each unit in 0x80..0x7FF: its bits 7..10 are not all zero (adding
      // 0x7FFF to them carries into bit 15), and none above.
      const uint64_t mid = word & (0x0780 * kLanes16);
      if ((word & (0xF800 * kLanes16)) == 0 &&
          ((mid + 0x7FFF * kLanes16) & (0x8000 * kLanes16)) == 0x8000 * kLanes16) {
        store8(o,
               ((word >> 6) & (0x1F * kLanes16)) | ((word & (0x3F * kLanes16)) << 8) | (0x80C0 * kLanes16));
        o += 8;
        i += 4;
        continue;
      }
    }
    const uint32_t c = u[i++];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      store2(o, c);
      o += 2;
    } else {
      o = put_wide(c, o, end, n - i, rule);
      if (o == nullptr) return kUtf8Failed;
    }
  }
  return static_cast<size_t>(o - out);
}

// Four-byte units: eight ASCII at a time, else one at a time up to the
// next wider code point, and that one.
inline size_t encode_ucs4(const uint32_t* units, size_t n, char* out, const char* end,
                          Surrogates rule) noexcept {
  char* o = out;
  size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && put_ascii8(units + i, o)) {
      i += 8;
      o += 8;
      continue;
    }
    const size_t stop = n - i < 8 ? n : i + 8;
    for (; i < stop; ++i) {
      const uint32_t c = units[i];
      if (c < 0x80) {
        *o++ = static_cast<char>(c);
        continue;
      }
      o = put_wide(c, o, end, n - i - 1, rule);
      if (o == nullptr) return kUtf8Failed;
      ++i;
      break;
    }
  }
  return static_cast<size_t>(o - out);
}
}  // namespace utf8_detail

// Encodes the code points units[0, n), stored one, two or four bytes each,
// into out[0, room), room >= 4n + kUtf8Slack; nothing is read past
// units[n - 1], but up to kUtf8Slack bytes past the text may be written.
// Returns the number of bytes written, or kUtf8Failed when a surrogate is
// met and `rule` refuses it, or when replacing it would leave less than 4
// bytes for each code point still to come (give 9n + kUtf8Slack then).
template <class Unit>
inline size_t encode_utf8_units(const Unit* units, size_t n, char* out, size_t room,
                                Surrogates rule) noexcept {
  // The slack is kept out of what put_wide may use, so that the stores
  // of eight bytes always fit.
  const char* const end = out + room - kUtf8Slack;
  if constexpr (sizeof(Unit) == 1) {
    return utf8_detail::encode_latin1(units, n, out);
  } else if constexpr (sizeof(Unit) == 2) {
    return utf8_detail::encode_ucs2(units, n, out, end, rule);
  } else {
    return utf8_detail::encode_ucs4(units, n, out, end, rule);
  }
}

}  // namespace vorp
