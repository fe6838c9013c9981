// Copies that bypass the cache, for arrays of several MiB that are written
// once and cannot stay in cache anyway: streaming stores skip reading each
// destination line before overwriting it, a third of the memory traffic of a
// plain copy. Other targets use memcpy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorp {

inline constexpr size_t kStreamingCopyMin = size_t{4} << 20;

inline void copy_streaming(void* to, const void* from, size_t n) noexcept {
#if defined(__SSE2__)
  auto* d = static_cast<char*>(to);
  const auto* s = static_cast<const char*>(from);
  const size_t head = std::min(n, (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
  std::memcpy(d, s, head);
  d += head;
  s += head;
  n -= head;
  for (; n >= 64; n -= 64, d += 64, s += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
  }
  std::memcpy(d, s, n);
#else
  std::memcpy(to, from, n);
#endif
}

// Orders the streaming stores before every later store, so that the state
// they filled is complete before it is handed on.
inline void streaming_done() noexcept {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace vorp
