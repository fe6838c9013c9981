// Checks the probe walk and the division-free modulus against the plain
// formula ((h1 + i*h2) mod 2^64) mod m for random and edge-case inputs,
// including moduli above 2^63 that no Python-level filter can have.
// Built and run by ctest (VORP_CORE_TESTS); prints the first mismatch.
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "utils/probe.h"

using vorp::HashPair;
using vorp::Modulus;

static int check(uint64_t m, HashPair pair, uint32_t k) {
  Modulus mod(m);
  std::vector<uint64_t> walked;
  vorp::for_each_probe(mod, k, pair, [&](uint64_t p) { walked.push_back(p); });
  if (walked.size() != k) return 1;
  uint64_t x = pair.h1;
  for (uint32_t i = 0; i < k; ++i, x += pair.h2) {
    if (mod.reduce(x) != x % m || walked[i] != x % m) {
      std::printf("m=%llu h1=%llu h2=%llu i=%u: got %llu want %llu\n", (unsigned long long)m,
                  (unsigned long long)pair.h1, (unsigned long long)pair.h2, i, (unsigned long long)walked[i],
                  (unsigned long long)(x % m));
      return 1;
    }
  }
  // all_probes visits the same positions and stops at the first miss.
  size_t seen = 0;
  bool all = vorp::all_probes(mod, k, pair, [&](uint64_t p) { return walked[seen++] == p && seen < k; });
  if (k > 0 && (all || seen != k)) return 1;
  return 0;
}

int main() {
  std::mt19937_64 rng(12345);
  const uint64_t edges[] = {0,          1,
                            2,          3,
                            63,         64,
                            65,         (1ULL << 32) - 1,
                            1ULL << 32, (1ULL << 63) - 1,
                            1ULL << 63, (1ULL << 63) + 1,
                            ~0ULL - 1,  ~0ULL};
  std::vector<uint64_t> moduli = {1,
                                  2,
                                  3,
                                  7,
                                  64,
                                  1000,
                                  9586,
                                  958506,
                                  100000000,
                                  1ULL << 32,
                                  (1ULL << 32) + 15,
                                  (1ULL << 63) - 25,
                                  1ULL << 63,
                                  (1ULL << 63) + 1,
                                  0xF000000000000001ULL,
                                  ~0ULL - 1,
                                  ~0ULL};
  for (int i = 0; i < 200; ++i) moduli.push_back(rng() >> (rng() % 64) | 1);
  // Around every power of two: where the mask path and the reciprocal meet.
  for (int j = 1; j < 64; ++j) {
    moduli.push_back((1ULL << j) - 1);
    moduli.push_back(1ULL << j);
    moduli.push_back((1ULL << j) + 1);
  }
  int failures = 0;
  for (uint64_t m : moduli) {
    // The quotient estimate is exact or one short; values next to a
    // multiple of m are where the correction step matters.
    const Modulus mod(m);
    for (int t = 0; t < 2000 && !failures; ++t) {
      const uint64_t q = rng() % (~0ULL / m) + 1;
      for (uint64_t x : {q * m - 1, q * m, q * m + (m - 1)}) {
        if (mod.reduce(x) != x % m) {
          std::printf("m=%llu x=%llu: got %llu\n", (unsigned long long)m, (unsigned long long)x,
                      (unsigned long long)mod.reduce(x));
          ++failures;
        }
      }
    }
    for (uint64_t h1 : edges)
      for (uint64_t h2 : edges) failures += check(m, {h1, h2}, 9);
    for (int t = 0; t < 2000; ++t)
      failures += check(m, {rng(), rng()}, 1 + static_cast<uint32_t>(rng() % 24));
    if (failures) break;
  }
  std::printf(failures ? "FAILED\n" : "ok\n");
  return failures ? 1 : 0;
}
