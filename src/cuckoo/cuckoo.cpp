/*
 * Stores a 16-bit fingerprint per item in one of two buckets, where either bucket can be computed
 * from the other and the fingerprint alone. Lookups and removals search those two buckets; an
 * insert that finds both full moves other fingerprints to their alternates, and puts them all back
 * if no room turns up. Slot value 0 means empty, so fingerprints are never 0. The bucket
 * arithmetic masks indexes and needs a power-of-two bucket count, which the sizing function
 * supplies.
 */
#include "cuckoo/cuckoo.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <random>

#include "utils/errors.h"
#include "utils/hash.h"
#include "utils/repr.h"

namespace vorp {

namespace {

// Per-thread SplitMix64 stream seeded from the OS; eviction needs no lock and
// threads never share state. Bits are handed out from a 64-bit pool so a kick
// costs two bits, not a whole draw.
class EvictionRng {
 public:
  // The catch keeps the noexcept promise, as std::random_device may throw. Two 32-bit draws fill
  // the 64-bit state.
  EvictionRng() noexcept {
    uint64_t s;
    try {
      std::random_device rd;
      s = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
      // No OS entropy source: eviction only needs unpredictability, not secrecy.
      s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          reinterpret_cast<uintptr_t>(this);
    }
    state_ = s;
  }

  // Returns the low n bits of the pool. When fewer than n are left they are dropped and a fresh 64
  // drawn, so one result never spans two draws.
  unsigned bits(unsigned n) noexcept {
    if (avail_ < n) {
      pool_ = splitmix64(state_);
      state_ += kGamma;
      avail_ = 64;
    }
    unsigned v = static_cast<unsigned>(pool_ & ((1u << n) - 1));
    pool_ >>= n;
    avail_ -= n;
    return v;
  }

 private:
  uint64_t state_;
  uint64_t pool_ = 0;
  unsigned avail_ = 0;
};

// Built on a thread's first eviction. Since its seed varies, the same inserts can leave
// fingerprints in different slots from run to run.
EvictionRng& eviction_rng() noexcept {
  thread_local EvictionRng rng;
  return rng;
}

// Keeps the low 16 bits and turns 0 into 1. A zero fingerprint would match empty slots in lookups
// and leave its slot looking free after an insert.
inline uint16_t nonzero_fp(uint64_t h) noexcept {
  uint16_t fp = static_cast<uint16_t>(h);
  return fp == 0 ? 1 : fp;
}

}  // namespace

template <class Buckets>
CuckooReads<Buckets>::CuckooReads(Data data) : data_(std::move(data)) {
  data_.version = Data::kVersion;
  // Without a stated capacity, the limit is every slot in the table.
  if (!data_.capacity) data_.capacity = Bucket::kSlots * data_.num_buckets;
  mask_ = data_.num_buckets - 1;
}

// Fingerprint and bucket come from two differently seeded hashes. Taken from one hash, their low
// bits would coincide: with 32 buckets, 5 of the 16 fingerprint bits would only repeat the bucket
// number.
template <class Buckets>
auto CuckooReads<Buckets>::key_for_item(std::string_view bytes) const noexcept -> Key {
  return {nonzero_fp(hash_with_seed(bytes, data_.seed ^ kGamma)), hash_with_seed(bytes, data_.seed) & mask_};
}

// Mixes the caller's hash twice for the same independence. The result differs from key_for_item's,
// so an item added by bytes must be looked up by bytes.
template <class Buckets>
auto CuckooReads<Buckets>::key_for_hash(uint64_t hash) const noexcept -> Key {
  uint64_t x = hash ^ data_.seed;
  return {nonzero_fp(splitmix64(x ^ kGamma)), splitmix64(x) & mask_};
}

// XOR with a value that depends only on the fingerprint is its own inverse, so a kicked
// fingerprint finds its other bucket without the item. With 8 buckets and a masked hash of 3,
// bucket 5 leads to 6 and 6 back to 5. The bytes are laid out explicitly so the result does not
// depend on the host's byte order.
template <class Buckets>
uint64_t CuckooReads<Buckets>::alt_bucket(uint64_t bucket, uint16_t fp) const noexcept {
  const unsigned char le[2] = {static_cast<unsigned char>(fp), static_cast<unsigned char>(fp >> 8)};
  return bucket ^ (hash_with_seed(le, 2, data_.seed ^ kAltSeed) & mask_);
}

template <class Buckets>
bool CuckooReads<Buckets>::contains(Key key) const noexcept {
  const auto b = cells(data_.buckets);
  // A reference into an instance's table, a copy read from a mapped one.
  decltype(auto) first = b[key.bucket];
  for (uint16_t slot : first.fingerprints) {
    if (slot == key.fp) return true;
  }
  // Reached only when the first bucket misses, which saves hashing the fingerprint on an early
  // hit.
  decltype(auto) second = b[alt_bucket(key.bucket, key.fp)];
  for (uint16_t slot : second.fingerprints) {
    if (slot == key.fp) return true;
  }
  return false;
}

template <class Buckets>
const char* CuckooReads<Buckets>::health() const noexcept {
  const double f = load_factor();
  if (f >= 0.95) return "saturated";
  if (f >= 0.85) return "warning";
  return "healthy";
}

template <class Buckets>
std::string CuckooReads<Buckets>::repr() const {
  return format_repr("CuckooFilter", {{"capacity", capacity()},
                                      {"count", data_.count},
                                      {"load_factor", fixed(load_factor() * 100.0, 2) + "%"}});
}

template class CuckooReads<std::vector<Bucket>>;
template class CuckooReads<InPlaceArray<Bucket>>;

// Leaves about 5% of slots spare, then rounds up to a power of two. Capacity 100 needs 25 buckets
// of four, 25 / 0.95 rounds up to 27, and the result is 32 buckets with 128 slots.
uint64_t CuckooFilter::buckets_for_capacity(uint64_t capacity) noexcept {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Rounds up to whole buckets; the guard stops capacity + 3 from wrapping near the top of the
  // range.
  uint64_t q = (capacity > kMax - 3 ? kMax : capacity + 3) / 4;
  double x = std::ceil(static_cast<double>(q) / 0.95);
  // 2^64 as a double; x is never negative or NaN here.
  uint64_t b = x >= 18446744073709551616.0 ? kMax : static_cast<uint64_t>(x);
  if (b < 2) return 1;
  if (b > (uint64_t{1} << 63)) return uint64_t{1} << 63;  // unreachable from q <= 2^62
  return std::bit_ceil(b);
}

namespace {

// The record of an empty filter for a caller's capacity.
CuckooFilterData empty_record(uint64_t capacity, uint64_t seed) {
  if (capacity == 0) raise_value("capacity must be positive");
  CuckooFilterData data;
  const uint64_t n = CuckooFilter::buckets_for_capacity(capacity);
  // Makes an impossible size fail as bad_alloc, where resize would throw length_error.
  if (n > data.buckets.max_size()) throw std::bad_alloc();
  data.buckets.resize(n);
  data.num_buckets = n;
  data.capacity = capacity;
  data.seed = seed;
  return data;
}

}  // namespace

CuckooFilter::CuckooFilter(uint64_t capacity, uint64_t seed) : CuckooReads(empty_record(capacity, seed)) {}

// Takes the first empty slot and leaves count to the caller, because the eviction walk also uses
// it to rehome fingerprints already counted.
bool CuckooFilter::place(uint64_t b, uint16_t fp) noexcept {
  for (uint16_t& slot : data_.buckets[b].fingerprints) {
    if (slot == 0) {
      slot = fp;
      return true;
    }
  }
  return false;
}

// False means full, with the table and count unchanged. Equal fingerprints are not merged: adding
// an item twice fills two slots and takes two removes.
bool CuckooFilter::insert(Key key) noexcept {
  // The limit is the requested capacity, not the slot total: a filter made for 100 refuses the
  // 101st even though its table has 128 slots.
  if (data_.count >= capacity()) return false;
  uint16_t fp = key.fp;
  if (place(key.bucket, fp)) {
    ++data_.count;
    return true;
  }
  const uint64_t i2 = alt_bucket(key.bucket, fp);
  if (place(i2, fp)) {
    ++data_.count;
    return true;
  }

  // Both candidates are full: kick fingerprints along their alternate buckets,
  // logging every overwrite so a failed walk can be put back exactly.
  struct Undo {
    uint64_t bucket;
    uint16_t fp;
    uint8_t slot;
  };
  std::array<Undo, kMaxKicks> log;
  EvictionRng& rng = eviction_rng();
  uint64_t cur = rng.bits(1) ? i2 : key.bucket;
  for (unsigned kick = 0; kick < kMaxKicks; ++kick) {
    const unsigned s = rng.bits(2);
    uint16_t& slot = data_.buckets[cur].fingerprints[s];
    const uint16_t victim = slot;
    slot = fp;
    log[kick] = {cur, victim, static_cast<uint8_t>(s)};
    // The victim becomes the fingerprint in hand and moves to its own other bucket, so each stored
    // fingerprint stays in one of its two valid buckets.
    cur = alt_bucket(cur, victim);
    fp = victim;
    if (place(cur, fp)) {
      ++data_.count;
      return true;
    }
  }
  // Runs newest to oldest, because a walk may hit the same slot twice; the oldest entry, holding
  // the original value, must be written last.
  for (unsigned n = kMaxKicks; n-- > 0;) {
    data_.buckets[log[n].bucket].fingerprints[log[n].slot] = log[n].fp;
  }
  return false;
}

// Clears one matching slot per call. Items sharing a fingerprint and bucket pair are
// indistinguishable, so only items known to have been added should be removed.
bool CuckooFilter::remove(Key key) noexcept {
  for (uint64_t b : {key.bucket, alt_bucket(key.bucket, key.fp)}) {
    for (uint16_t& slot : data_.buckets[b].fingerprints) {
      if (slot == key.fp) {
        slot = 0;
        --data_.count;
        return true;
      }
    }
  }
  return false;
}

// The bucket count, capacity and seed are kept, so existing keys stay valid.
void CuckooFilter::clear() noexcept {
  for (Bucket& b : data_.buckets) b = Bucket{};
  data_.count = 0;
}

}  // namespace vorp
