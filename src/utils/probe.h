// The double-hashing probe walk shared by the Bloom-type filters: position i
// is ((h1 + i*h2) mod 2^64) mod m, computed as a running wrapping sum.
#pragma once

#include <cstdint>

#include "utils/hash.h"
#include "utils/modulus.h"

namespace vorp {

// Calls visit(position) for each of the k probes, repeats included.
template <class Visit>
inline void for_each_probe(const Modulus& m, uint32_t k, HashPair pair, Visit&& visit) {
  uint64_t x = pair.h1;
  for (uint32_t i = 0; i < k; ++i, x += pair.h2) visit(m.reduce(x));
}

// True when test(position) holds for every probe; stops at the first miss.
template <class Test>
inline bool all_probes(const Modulus& m, uint32_t k, HashPair pair, Test&& test) {
  uint64_t x = pair.h1;
  for (uint32_t i = 0; i < k; ++i, x += pair.h2) {
    if (!test(m.reduce(x))) return false;
  }
  return true;
}

}  // namespace vorp
