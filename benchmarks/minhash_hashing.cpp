// ns per item of MinHash's item rule with 128 slots, on this thread's CPU
// time: the floor (one XXH3_64bits_withSeed per slot, then the minimum) and
// each build of minhash/slot_hashes that this CPU runs, on short ASCII keys
// (10..40 bytes) and on items of 250..1000 bytes; then the caller-hash rule,
// one SplitMix64 step per slot against the same builds; last, signatures of
// many documents on one and two threads. The variants take turns
// on the same chunk of keys and each keeps its best chunk, so load on the
// machine hurts them alike.
//   cmake -S . -B build/checks -DVORP_CORE_TESTS=ON && cmake --build build/checks --target minhash_hashing
//   build/checks/minhash_hashing
#include <time.h>

#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>

#include "minhash/signatures.h"
#include "minhash/slot_hash_units.h"
#include "minhash/slot_hashes.h"
#include "utils/hash.h"
#include "utils/vector_unit.h"

namespace {

constexpr size_t kSlots = 128;

double thread_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

uint64_t as_hash(const std::string& key) {
  uint64_t h;
  std::memcpy(&h, key.data(), sizeof h);
  return h;
}

// The caller-hash rule one slot at a time.
__attribute__((noinline)) void mix_per_slot(const std::string& key, uint64_t* slots) {
  const uint64_t h = as_hash(key);
  uint64_t s = 0;
  for (size_t i = 0; i < kSlots; ++i, s += vorp::kGamma) {
    const uint64_t v = vorp::splitmix64(h ^ s);
    slots[i] = v < slots[i] ? v : slots[i];
  }
}

__attribute__((noinline)) void floor_rule(const std::string& item, uint64_t* slots) {
  uint64_t s = 0;
  for (size_t i = 0; i < kSlots; ++i, s += vorp::kGamma) {
    const uint64_t v = XXH3_64bits_withSeed(item.data(), item.size(), s);
    slots[i] = v < slots[i] ? v : slots[i];
  }
}

struct Variant {
  const char* name;
  std::function<void(const std::string&, uint64_t*)> run;
  double best = 1e300;
  uint64_t check = 0;
};

void measure(const char* label, size_t min_len, size_t max_len, std::vector<Variant> variants) {
  std::mt19937_64 rng(7);
  const size_t chunk = max_len > 240 ? 200 : 2000;
  std::vector<std::string> keys(chunk * 20);
  for (auto& k : keys) {
    k.resize(min_len + rng() % (max_len - min_len + 1));
    for (auto& c : k) c = static_cast<char>('a' + rng() % 26);
  }
  std::vector<uint64_t> slots(kSlots);
  for (int round = 0; round < 60; ++round) {
    const size_t from = (round % 20) * chunk;
    for (auto& v : variants) {
      slots.assign(kSlots, ~uint64_t{0});
      const double start = thread_ns();
      for (size_t j = from; j < from + chunk; ++j) v.run(keys[j], slots.data());
      v.best = std::min(v.best, (thread_ns() - start) / chunk);
      v.check = slots[kSlots / 2];
    }
  }
  const double floor = variants[0].best;
  std::printf("%s\n", label);
  for (const auto& v : variants) {
    std::printf("  %-28s %9.1f ns/item  %5.2fx floor%s\n", v.name, v.best, v.best / floor,
                v.check == variants[0].check ? "" : "  DIFFERENT SLOTS");
  }
}

// Wall time per document of minhash_signatures on 1 and 2 threads: 20,000
// documents of 50 shingles of 10..30 bytes.
void measure_threads() {
  std::mt19937_64 rng(11);
  constexpr size_t kDocuments = 20000, kShingles = 50;
  std::vector<std::string> shingles(kDocuments * kShingles);
  for (auto& k : shingles) {
    k.resize(10 + rng() % 21);
    for (auto& c : k) c = static_cast<char>('a' + rng() % 26);
  }
  std::vector<std::string_view> items(shingles.begin(), shingles.end());
  std::vector<size_t> ends(kDocuments);
  for (size_t d = 0; d < kDocuments; ++d) ends[d] = (d + 1) * kShingles;
  std::vector<uint64_t> rows(kDocuments * kSlots);
  double best[3] = {1e300, 1e300, 1e300};
  for (int round = 0; round < 5; ++round) {
    for (size_t threads = 1; threads <= 2; ++threads) {
      const auto start = std::chrono::steady_clock::now();
      vorp::minhash_signatures(items, ends, kSlots, 0, threads, rows.data());
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      best[threads] = std::min(best[threads], took.count() / kDocuments);
    }
  }
  std::printf("signatures, 50 shingles of 10..30 bytes per document (wall time)\n");
  std::printf("  1 thread   %9.0f ns/document\n  2 threads  %9.0f ns/document  %.2fx one thread\n", best[1],
              best[2], best[1] / best[2]);
}

}  // namespace

int main() {
  using vorp::SlotHashUnit;
  const vorp::VectorUnit widest = vorp::widest_vector_unit(true, true);
  std::vector<std::pair<const char*, const SlotHashUnit*>> units = {{"scalar", &vorp::scalar::kSlotHashes}};
  if (vorp::avx2::kSlotHashes.built && widest != vorp::VectorUnit::kScalar) {
    units.push_back({"avx2", &vorp::avx2::kSlotHashes});
  }
  if (vorp::avx512::kSlotHashes.built && widest == vorp::VectorUnit::kAvx512) {
    units.push_back({"avx512", &vorp::avx512::kSlotHashes});
  }
  static std::vector<std::string> names;
  names.reserve(16);

  std::vector<Variant> short_variants = {{"floor (XXH3 per slot)", floor_rule}};
  for (const auto& entry : units) {
    const char* name = entry.first;
    const SlotHashUnit* unit = entry.second;  // captured below: a structured binding may not be
    names.push_back(std::string(name) + " lanes");
    short_variants.push_back({names.back().c_str(), [unit](const std::string& k, uint64_t* s) {
                                unit->min_short(reinterpret_cast<const unsigned char*>(k.data()), k.size(), 0,
                                                s, kSlots);
                              }});
  }
  short_variants.push_back(
      {"min_slot_hashes", [](const std::string& k, uint64_t* s) { vorp::min_slot_hashes(k, 0, s, kSlots); }});
  measure("128 slots, ASCII keys of 10..40 bytes", 10, 40, short_variants);

  static std::vector<unsigned char> secrets(kSlots * vorp::kSlotHashSecretSize);
  for (size_t i = 0; i < kSlots; ++i) {
    XXH3_generateSecret_fromSeed(secrets.data() + i * vorp::kSlotHashSecretSize, i * vorp::kGamma);
  }
  std::vector<Variant> long_variants = {{"floor (XXH3 per slot)", floor_rule}};
  for (const auto& entry : units) {
    const char* name = entry.first;
    const SlotHashUnit* unit = entry.second;  // captured below: a structured binding may not be
    names.push_back(std::string(name) + ", secret per item");
    long_variants.push_back({names.back().c_str(), [unit](const std::string& k, uint64_t* s) {
                               unit->min_long(reinterpret_cast<const unsigned char*>(k.data()), k.size(),
                                              nullptr, 0, s, kSlots);
                             }});
    names.push_back(std::string(name) + ", secrets kept");
    long_variants.push_back({names.back().c_str(), [unit](const std::string& k, uint64_t* s) {
                               unit->min_long(reinterpret_cast<const unsigned char*>(k.data()), k.size(),
                                              secrets.data(), 0, s, kSlots);
                             }});
  }
  long_variants.push_back(
      {"min_slot_hashes", [](const std::string& k, uint64_t* s) { vorp::min_slot_hashes(k, 0, s, kSlots); }});
  measure("128 slots, items of 250..1000 bytes", 250, 1000, long_variants);

  std::vector<Variant> mix_variants = {{"SplitMix64 per slot", mix_per_slot}};
  for (const auto& entry : units) {
    const char* name = entry.first;
    const SlotHashUnit* unit = entry.second;  // captured below: a structured binding may not be
    names.push_back(std::string(name) + " lanes");
    mix_variants.push_back({names.back().c_str(), [unit](const std::string& k, uint64_t* s) {
                              unit->min_mixed(as_hash(k), 0, s, kSlots);
                            }});
  }
  measure("128 slots, caller hashes", 8, 8, mix_variants);
  measure_threads();
}
