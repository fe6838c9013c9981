// Checks every build of MinHash's slot rules that this CPU runs (one 64-bit
// lane, AVX2, AVX-512) against XXH3_64bits_withSeed itself: every item
// length 0..300, seeds near 0, near 2^64 and random, slot counts that do and
// do not fill the last vector, slots that start empty or hold smaller
// values; long items with their secrets and without; and the caller-hash
// rule against splitmix64. Then the entry point, whose kept secrets must
// follow changes of seed and slot count. Built and
// run by ctest (VORP_CORE_TESTS); prints the first mismatch.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <xxhash.h>

#include "minhash/slot_hash_units.h"
#include "minhash/slot_hashes.h"
#include "utils/hash.h"
#include "utils/vector_unit.h"

namespace {

using vorp::kGamma;

std::vector<uint64_t> expected(const std::vector<unsigned char>& item, uint64_t seed,
                               std::vector<uint64_t> slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    const uint64_t v = XXH3_64bits_withSeed(item.data(), item.size(), seed + i * kGamma);
    if (v < slots[i]) slots[i] = v;
  }
  return slots;
}

int report(const char* unit, const char* path, size_t len, uint64_t seed, size_t count,
           const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
  for (size_t i = 0; i < count; ++i) {
    if (got[i] != want[i]) {
      std::printf("%s %s: length %zu, seed %016llx, %zu slots: slot %zu is %016llx, want %016llx\n", unit,
                  path, len, static_cast<unsigned long long>(seed), count, i,
                  static_cast<unsigned long long>(got[i]), static_cast<unsigned long long>(want[i]));
      return 1;
    }
  }
  return 0;
}

struct Case {
  std::vector<unsigned char> item;  // exactly its length, so a read past it shows under AddressSanitizer
  uint64_t seed;
  std::vector<uint64_t> slots;
};

Case make_case(std::mt19937_64& rng, size_t len, int variant) {
  Case c;
  c.item.resize(len);
  for (auto& b : c.item) b = static_cast<unsigned char>(rng());
  const uint64_t seeds[] = {0, 1, ~uint64_t{0}, uint64_t{0} - kGamma, rng(), rng()};
  c.seed = seeds[variant % 6];
  const size_t counts[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 128, 129};
  c.slots.assign(counts[rng() % 12], ~uint64_t{0});
  // Half the cases start from a signature that already holds values, some
  // smaller than the new ones.
  if (variant % 2 == 1) {
    for (auto& s : c.slots) s = rng() >> (rng() % 3);
  }
  return c;
}

int check_unit(const char* name, const vorp::SlotHashUnit& unit, std::mt19937_64& rng) {
  for (size_t len = 0; len <= 300; ++len) {
    for (int variant = 0; variant < 24; ++variant) {
      Case c = make_case(rng, len, variant);
      const std::vector<uint64_t> want = expected(c.item, c.seed, c.slots);
      const size_t count = c.slots.size();
      if (len <= vorp::kSlotHashShortMax) {
        std::vector<uint64_t> got = c.slots;
        unit.min_short(c.item.data(), len, c.seed, got.data(), count);
        if (report(name, "short", len, c.seed, count, got, want)) return 1;
      }
      std::vector<unsigned char> secrets(count * vorp::kSlotHashSecretSize);
      for (size_t i = 0; i < count; ++i) {
        XXH3_generateSecret_fromSeed(secrets.data() + i * vorp::kSlotHashSecretSize, c.seed + i * kGamma);
      }
      std::vector<uint64_t> got = c.slots;
      unit.min_long(c.item.data(), len, secrets.data(), c.seed, got.data(), count);
      if (report(name, "with secrets", len, c.seed, count, got, want)) return 1;
      got = c.slots;
      unit.min_long(c.item.data(), len, nullptr, c.seed, got.data(), count);
      if (report(name, "without secrets", len, c.seed, count, got, want)) return 1;
    }
  }
  // The caller-hash rule, with the hashes that wrap the SplitMix64 input
  // around 0 among them.
  for (int t = 0; t < 3000; ++t) {
    Case c = make_case(rng, 0, t);
    const uint64_t hashes[] = {rng(), 0, ~uint64_t{0}, c.seed, c.seed ^ (uint64_t{0} - kGamma)};
    const uint64_t hash = hashes[t % 5];
    std::vector<uint64_t> want = c.slots;
    for (size_t i = 0; i < want.size(); ++i) {
      const uint64_t v = vorp::splitmix64(hash ^ (c.seed + i * kGamma));
      if (v < want[i]) want[i] = v;
    }
    std::vector<uint64_t> got = c.slots;
    unit.min_mixed(hash, c.seed, got.data(), got.size());
    if (report(name, "caller hash", 0, c.seed, got.size(), got, want)) return 1;
  }
  return 0;
}

// The entry point on one thread: seeds and slot counts that change between
// long items must not reuse the secrets of another seed, and a signature
// with more slots than the thread keeps secrets for hashes the rest too.
int check_entry(std::mt19937_64& rng) {
  const uint64_t seeds[] = {7, 7, 8, 7, 0, 7};
  const size_t counts[] = {16, 128, 128, 64, 1100, 200};
  for (size_t k = 0; k < 6; ++k) {
    for (size_t len : {0, 20, 240, 241, 700}) {
      std::vector<unsigned char> item(len);
      for (auto& b : item) b = static_cast<unsigned char>(rng());
      std::vector<uint64_t> got(counts[k], ~uint64_t{0});
      const std::vector<uint64_t> want = expected(item, seeds[k], got);
      vorp::min_slot_hashes({reinterpret_cast<const char*>(item.data()), len}, seeds[k], got.data(),
                            got.size());
      if (report("entry", "min_slot_hashes", len, seeds[k], got.size(), got, want)) return 1;
    }
  }
  return 0;
}

}  // namespace

int main() {
  std::mt19937_64 rng(2024);
  const vorp::VectorUnit widest = vorp::widest_vector_unit(true, true);
  int failures = check_unit("scalar", vorp::scalar::kSlotHashes, rng);
  std::printf("scalar");
  if (vorp::avx2::kSlotHashes.built && widest != vorp::VectorUnit::kScalar) {
    failures += check_unit("avx2", vorp::avx2::kSlotHashes, rng);
    std::printf(", avx2");
  }
  if (vorp::avx512::kSlotHashes.built && widest == vorp::VectorUnit::kAvx512) {
    failures += check_unit("avx512", vorp::avx512::kSlotHashes, rng);
    std::printf(", avx512");
  }
  failures += check_entry(rng);
  std::printf(failures ? ": FAILED\n" : ": ok\n");
  return failures ? 1 : 0;
}
