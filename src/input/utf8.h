// UTF-8 encoding of code points, for text read from a str as its code units.
//
// A str may hold surrogate code points (U+D800..U+DFFF) that UTF-8 cannot
// carry. Item bytes write each one as three U+FFFD: encoding it with
// "surrogatepass" gives three bytes (ED, A0..BF, 80..BF) of which no prefix
// is valid UTF-8, so a lenient decode replaces each byte on its own. Two
// surrogates in a row are two code points and give six U+FFFD; they are
// never joined into one character.
#pragma once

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

// Whether units[0, 8) are all ASCII; if so they are written to out[0, 8).
template <class Unit>
inline bool put_ascii8(const Unit* units, char* out) noexcept {
  if constexpr (sizeof(Unit) == 1) {
    uint64_t word;
    std::memcpy(&word, units, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
    std::memcpy(out, &word, 8);
    return true;
  } else {
#if defined(__SSE2__)
    __m128i halves;  // the eight units as 16-bit lanes, saturated
    if constexpr (sizeof(Unit) == 2) {
      halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(halves, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                            _mm_setzero_si128())) != 0xFFFF)
        return false;
    } else {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 4));
      const __m128i ascii_max = _mm_set1_epi32(0x7F);  // code points fit the signed compare
      if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(lo, ascii_max), _mm_cmpgt_epi32(hi, ascii_max))) !=
          0)
        return false;
      halves = _mm_packs_epi32(lo, hi);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, _mm_setzero_si128()));
    return true;
#else
    for (size_t j = 0; j < 8; ++j)
      if (units[j] >= 0x80) return false;
    for (size_t j = 0; j < 8; ++j) out[j] = static_cast<char>(units[j]);
    return true;
#endif
  }
}
}  // namespace utf8_detail

// Encodes the code points units[0, n), stored one, two or four bytes each,
// into out[0, room), room >= 4n; nothing is read past units[n - 1]. Returns
// the number of bytes written, or kUtf8Failed when a surrogate is met and
// `rule` refuses it, or when replacing it would leave less than 4 bytes for
// each code point still to come (give 9n then).
template <class Unit>
inline size_t encode_utf8_units(const Unit* units, size_t n, char* out, size_t room,
                                Surrogates rule) noexcept {
  char* o = out;
  const char* const end = out + room;
  size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && utf8_detail::put_ascii8(units + i, o)) {
      i += 8;
      o += 8;
      continue;
    }
    // One at a time up to the next wider code point, and that one.
    const size_t stop = n - i < 8 ? n : i + 8;
    for (; i < stop; ++i) {
      const uint32_t c = units[i];
      if (c < 0x80) {
        *o++ = static_cast<char>(c);
        continue;
      }
      o = utf8_detail::put_wide(c, o, end, n - i - 1, rule);
      if (o == nullptr) return kUtf8Failed;
      ++i;
      break;
    }
  }
  return static_cast<size_t>(o - out);
}

}  // namespace vorp
