#include "minhash/slot_hashes.h"

#include <algorithm>
#include <memory>
#include <new>

#include "minhash/slot_hash_units.h"
#include "utils/hash.h"
#include "utils/vector_unit.h"

namespace vorp {
namespace {

const SlotHashUnit& chosen_unit() noexcept {
  switch (widest_vector_unit(avx2::kSlotHashes.built, avx512::kSlotHashes.built)) {
    case VectorUnit::kAvx512:
      return avx512::kSlotHashes;
    case VectorUnit::kAvx2:
      return avx2::kSlotHashes;
    default:
      return scalar::kSlotHashes;
  }
}

const SlotHashUnit& kUnit = chosen_unit();

// XXH3 derives a 192-byte secret from the seed for every item longer than
// 240 bytes; made once per slot seed, the secrets are kept for the thread's
// next long item. A signature's slots share them up to this many (192 KiB);
// slots past it derive theirs per item as XXH3 would.
constexpr size_t kMaxKeptSecrets = 1024;

struct KeptSecrets {
  uint64_t seed = 0;
  size_t count = 0;
  std::unique_ptr<unsigned char[]> bytes;
};

// The secrets of the first `count` slot seeds from `seed`, or null when no
// memory is left for them.
const unsigned char* slot_secrets(uint64_t seed, size_t count) noexcept {
  thread_local KeptSecrets kept;
  if (kept.bytes != nullptr && kept.seed == seed && kept.count >= count) return kept.bytes.get();
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[count * kSlotHashSecretSize]);
  if (bytes == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    XXH3_generateSecret_fromSeed(bytes.get() + i * kSlotHashSecretSize, seed + i * kGamma);
  }
  kept = {seed, count, std::move(bytes)};
  return kept.bytes.get();
}

}  // namespace

void min_slot_hashes(std::string_view item, uint64_t seed, uint64_t* slots, size_t count) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(item.data());
  const size_t len = item.size();
  if (len <= kSlotHashShortMax) {
    kUnit.min_short(p, len, seed, slots, count);
    return;
  }
  const size_t kept = std::min(count, kMaxKeptSecrets);
  kUnit.min_long(p, len, slot_secrets(seed, kept), seed, slots, kept);
  if (kept < count) kUnit.min_long(p, len, nullptr, seed + kept * kGamma, slots + kept, count - kept);
}

void min_slot_mixes(uint64_t hash, uint64_t seed, uint64_t* slots, size_t count) noexcept {
  kUnit.min_mixed(hash, seed, slots, count);
}

}  // namespace vorp
