#include "input/utf8_shuffle.h"

#include "input/utf8.h"
#include "utils/vector_unit.h"

#if defined(__x86_64__) && defined(__SSSE3__) && (defined(__GNUC__) || defined(__clang__))
#define VORP_UTF8_SHUFFLE 1
#include <tmmintrin.h>

#include <array>
#include <cstdint>
#endif

namespace vorp {

bool utf8_shuffle_usable() noexcept { return kUtf8ShuffleBuilt && cpu_has_ssse3(); }

#if VORP_UTF8_SHUFFLE

const bool kUtf8ShuffleBuilt = true;

namespace {

// A byte shuffle that packs lanes holding one to three bytes each, and the
// number of bytes it keeps.
struct Pack {
  alignas(16) uint8_t order[16];
  uint8_t length;
};

// The packs of `lanes` lanes of 16 / lanes bytes, each lane's bytes in
// memory order: lane i keeps its first byte, its second when bit i of the
// index is set, and its third when bit lanes + i is. Eight 16-bit lanes
// hold one or two bytes; four 32-bit lanes one, two or three.
constexpr std::array<Pack, 256> packs(unsigned lanes) {
  std::array<Pack, 256> packs{};
  const unsigned width = 16 / lanes;
  for (unsigned mask = 0; mask < 256; ++mask) {
    Pack& p = packs[mask];
    unsigned at = 0;
    for (unsigned lane = 0; lane < lanes; ++lane) {
      p.order[at++] = static_cast<uint8_t>(width * lane);
      if ((mask >> lane) & 1) p.order[at++] = static_cast<uint8_t>(width * lane + 1);
      if ((mask >> (lanes + lane)) & 1) p.order[at++] = static_cast<uint8_t>(width * lane + 2);
    }
    p.length = static_cast<uint8_t>(at);
    while (at < 16) p.order[at++] = 0x80;  // shuffles in a zero
  }
  return packs;
}

constexpr std::array<Pack, 256> kTwoBytePacks = packs(8);
constexpr std::array<Pack, 256> kThreeBytePacks = packs(4);

// Loaded at byte s, {s, s + 1, ..., 15, then zeros}: shifts a vector down by
// s bytes.
alignas(32) constexpr uint8_t kShiftDown[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

inline char* store_packed(char* o, __m128i lanes, const Pack& pack) noexcept {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(pack.order));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lanes, order));
  return o + pack.length;
}

// Four code points below U+10000, none a surrogate, in 32-bit lanes.
inline char* put_three_byte_lanes(char* o, __m128i c) noexcept {
  const __m128i second = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7F));
  const __m128i third = _mm_cmpgt_epi32(c, _mm_set1_epi32(0x7FF));
  const __m128i low6 = _mm_and_si128(c, _mm_set1_epi32(0x3F));
  const __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_slli_epi32(low6, 8)), _mm_set1_epi32(0x80C0));
  const __m128i mid6 = _mm_and_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0x3F));
  const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_slli_epi32(mid6, 8)),
                                     _mm_or_si128(_mm_slli_epi32(low6, 16), _mm_set1_epi32(0x8080E0)));
  __m128i lanes = _mm_or_si128(_mm_and_si128(second, two), _mm_andnot_si128(second, c));
  lanes = _mm_or_si128(_mm_and_si128(third, three), _mm_andnot_si128(third, lanes));
  const int index =
      _mm_movemask_ps(_mm_castsi128_ps(second)) | (_mm_movemask_ps(_mm_castsi128_ps(third)) << 4);
  return store_packed(o, lanes, kThreeBytePacks[index]);
}

// Eight code points in 16-bit lanes; nullptr at a surrogate. One-byte units
// are all below U+0100, so they skip the test for three-byte lanes: one
// branch fewer to mispredict when words of several scripts alternate.
template <unsigned Kind>
inline char* put_eight(char* o, __m128i c) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_and_si128(c, _mm_set1_epi16(static_cast<short>(0xF800)));
  if (Kind == 1 || _mm_movemask_epi8(_mm_cmpeq_epi16(wide, zero)) == 0xFFFF) {  // all below U+0800
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(c, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m128i low6 = _mm_and_si128(c, _mm_set1_epi16(0x3F));
    const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(c, 6), _mm_slli_epi16(low6, 8)),
                                     _mm_set1_epi16(static_cast<short>(0x80C0)));
    const __m128i lanes = _mm_or_si128(_mm_and_si128(ascii, c), _mm_andnot_si128(ascii, two));
    const int two_byte = ~_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii)) & 0xFF;
    return store_packed(o, lanes, kTwoBytePacks[two_byte]);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_set1_epi16(static_cast<short>(0xD800)))) != 0)
    return nullptr;
  o = put_three_byte_lanes(o, _mm_unpacklo_epi16(c, zero));
  return put_three_byte_lanes(o, _mm_unpackhi_epi16(c, zero));
}

// Eight units from p as 16-bit lanes.
template <unsigned Kind>
inline __m128i load_eight(const uint8_t* p) noexcept {
  if constexpr (Kind == 1) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

template <unsigned Kind>
size_t encode(const uint8_t* units, size_t n, char* out) noexcept {
  if (n == 0) return 0;
  char* o = out;
  size_t i = 0;
  for (; n - i > 8; i += 8) {
    o = put_eight<Kind>(o, load_eight<Kind>(units + Kind * i));
    if (o == nullptr) return kUtf8Failed;
  }
  // The last 1..8 units: the eight that end the text (reaching back into
  // units already written, or before the text), shifted down so that the
  // new ones come first. The lanes shifted in are zeros, one byte each,
  // written after the text and not counted.
  const size_t fresh = n - i;
  const size_t stale = 8 - fresh;
  const __m128i shift = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftDown + 2 * stale));
  const __m128i last = _mm_shuffle_epi8(load_eight<Kind>(units + Kind * n - Kind * 8), shift);
  o = put_eight<Kind>(o, last);
  if (o == nullptr) return kUtf8Failed;
  return static_cast<size_t>(o - out) - stale;
}

}  // namespace

size_t encode_utf8_shuffled(const void* units, size_t n, unsigned kind, char* out) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(units);
  return kind == 1 ? encode<1>(bytes, n, out) : encode<2>(bytes, n, out);
}

#else

const bool kUtf8ShuffleBuilt = false;
size_t encode_utf8_shuffled(const void*, size_t, unsigned, char*) noexcept { return kUtf8Failed; }

#endif

}  // namespace vorp
