// UTF-8 encoding of code points, for text read out of a str as UCS4.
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

enum class Surrogates { replace, refuse };

inline constexpr size_t kUtf8Failed = SIZE_MAX;
// Room that always suffices: 4 bytes per code point without surrogates, 9
// (three U+FFFD) for each surrogate.
inline constexpr size_t kUtf8MaxPerCodePoint = 4;
inline constexpr size_t kUtf8MaxPerSurrogate = 9;

// Copies the ASCII code points at the start of cps[0, n) to out, eight at a
// time while all eight are ASCII; returns how many were copied (a multiple
// of eight). The rest is left to the caller's loop.
inline size_t copy_ascii_run(const uint32_t* cps, size_t n, char* out) noexcept {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i ascii_max = _mm_set1_epi32(0x7F);
  for (; i + 8 <= n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + i + 4));
    // Code points are at most 0x10FFFF, so the signed compare is exact.
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_or_si128(lo, hi), ascii_max)) != 0) break;
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#else
  for (; i + 8 <= n; i += 8) {
    uint32_t any = 0;
    for (size_t j = 0; j < 8; ++j) any |= cps[i + j];
    if (any >= 0x80) break;
    for (size_t j = 0; j < 8; ++j) out[i + j] = static_cast<char>(cps[i + j]);
  }
#endif
  return i;
}

// Encodes cps[0, n) into out[0, room), room >= 4n. Returns the number of
// bytes written, or kUtf8Failed when a surrogate is met and `rule` refuses
// it, or when replacing it would leave less than the 4 bytes per code point
// still to come (give 9n then).
inline size_t encode_utf8(const uint32_t* cps, size_t n, char* out, size_t room,
                          Surrogates rule) noexcept {
  char* o = out;
  char* const end = out + room;
  size_t i = 0;
  while (i < n) {
    const size_t run = copy_ascii_run(cps + i, n - i, o);
    o += run;
    i += run;
    if (i == n) break;
    const uint32_t c = cps[i++];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      o[0] = static_cast<char>(0xC0 | (c >> 6));
      o[1] = static_cast<char>(0x80 | (c & 0x3F));
      o += 2;
    } else if (c - 0xD800 < 0x800) {
      if (rule == Surrogates::refuse) return kUtf8Failed;
      if (static_cast<size_t>(end - o) < kUtf8MaxPerSurrogate + kUtf8MaxPerCodePoint * (n - i)) {
        return kUtf8Failed;
      }
      std::memcpy(o, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", kUtf8MaxPerSurrogate);
      o += kUtf8MaxPerSurrogate;
    } else if (c < 0x10000) {
      o[0] = static_cast<char>(0xE0 | (c >> 12));
      o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<char>(0x80 | (c & 0x3F));
      o += 3;
    } else {
      o[0] = static_cast<char>(0xF0 | (c >> 18));
      o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o[3] = static_cast<char>(0x80 | (c & 0x3F));
      o += 4;
    }
  }
  return static_cast<size_t>(o - out);
}

}  // namespace vorp
