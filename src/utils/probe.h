// The double-hashing probe walk shared by the Bloom-type filters: position i
// is ((h1 + i*h2) mod 2^64) mod m.
//
// Only the first position and the step are reduced; each later position
// follows from the one before: add h2 mod m, or, when the 64-bit sum wrapped
// past 2^64, add (h2 - 2^64) mod m instead, then subtract m once if the sum
// reached it. That is exact, and it keeps a probe to a few additions and
// conditional moves instead of a 128-bit multiply-high per probe. Moduli
// above 2^63, where the sum of two positions could overflow, reduce every
// probe directly.
#pragma once

#include <cstdint>

#include "utils/hash.h"
#include "utils/modulus.h"

namespace vorp {

namespace probe_detail {

struct Walk {
  uint64_t x;             // h1 + i*h2 mod 2^64
  uint64_t position;      // x mod m
  uint64_t step;          // h2 mod m
  uint64_t step_wrapped;  // (h2 - 2^64) mod m

  // first: h1 mod m, which a lookup may already have tested on its own.
  Walk(const Modulus& m, HashPair pair, uint64_t first) noexcept
      : x(pair.h1), position(first), step(m.reduce(pair.h2)) {
    const uint64_t wrap = m.wrap();
    step_wrapped = step >= wrap ? step - wrap : step + (m.divisor() - wrap);
  }

  void advance(uint64_t h2, uint64_t d) noexcept {
    const uint64_t next = x + h2;
    const uint64_t add = next < x ? step_wrapped : step;
    x = next;
    const uint64_t sum = position + add;
    position = sum >= d ? sum - d : sum;
  }
};

inline bool walks(const Modulus& m) noexcept { return m.divisor() <= (uint64_t{1} << 63); }

}  // namespace probe_detail

// Calls visit(position) for each of the k probes, repeats included.
template <class Visit>
inline void for_each_probe(const Modulus& m, uint32_t k, HashPair pair, Visit&& visit) {
  if (!probe_detail::walks(m)) [[unlikely]] {
    uint64_t x = pair.h1;
    for (uint32_t i = 0; i < k; ++i, x += pair.h2) visit(m.reduce(x));
    return;
  }
  if (k == 0) return;
  probe_detail::Walk walk(m, pair, m.reduce(pair.h1));
  const uint64_t d = m.divisor();
  visit(walk.position);
  for (uint32_t i = 1; i < k; ++i) {
    walk.advance(pair.h2, d);
    visit(walk.position);
  }
}

// True when test(position) holds for every probe; stops at the first miss.
template <class Test>
inline bool all_probes(const Modulus& m, uint32_t k, HashPair pair, Test&& test) {
  if (!probe_detail::walks(m)) [[unlikely]] {
    uint64_t x = pair.h1;
    for (uint32_t i = 0; i < k; ++i, x += pair.h2) {
      if (!test(m.reduce(x))) return false;
    }
    return true;
  }
  if (k == 0) return true;
  // Most lookups of absent items stop at the first probe: the step is only
  // worked out once that one has passed.
  const uint64_t first = m.reduce(pair.h1);
  if (!test(first)) return false;
  probe_detail::Walk walk(m, pair, first);
  const uint64_t d = m.divisor();
  for (uint32_t i = 1; i < k; ++i) {
    walk.advance(pair.h2, d);
    if (!test(walk.position)) return false;
  }
  return true;
}

}  // namespace vorp
