/*
 * Packs keys back to back in one byte arena and finds them again by hash. Appending writes a
 * record and notes its offset; lookups take candidate ids from the hash index and compare the
 * records in place, so a returned Key views the arena and may dangle after the store changes.
 * Removal leaves garbage bytes behind until enough has gathered to repack. Arena, offsets and
 * index have to change together.
 */
#include "lsh/key_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "utils/hash.h"

namespace vorp {
namespace {

size_t leb128_size(uint64_t v) noexcept {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* put_leb128(char* out, uint64_t v) noexcept {
  while (v >= 0x80) {
    *out++ = static_cast<char>(0x80 | (v & 0x7F));
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

const char* get_leb128(const char* in, uint64_t& v) noexcept {
  v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*in++);
    // Low seven bits come first: a length of 300 is stored as AC 02 and read back as 0x2C | 2 <<
    // 7.
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return in;
  }
}

// Grows a vector by at least half, so that appends one at a time stay linear.
template <class V>
void reserve_for(V& v, size_t needed) {
  if (needed > v.capacity()) v.reserve(std::max(needed, v.capacity() + v.capacity() / 2));
}

}  // namespace

uint64_t key_hash(Key key) noexcept {
  // The kind goes into the seed, so the same bytes as str and as bytes hash differently.
  return hash_with_seed(key.bytes, (static_cast<uint64_t>(key.kind) + 1) * kGamma);
}

// 128 must be 80 00, since 80 alone means -128, while 7F 00 is refused because 7F already says
// 127. Zero is the single byte 00, and no bytes at all is not an integer.
bool is_canonical_int(std::string_view bytes) noexcept {
  const size_t n = bytes.size();
  if (n == 0) return false;
  if (n == 1) return true;
  const auto last = static_cast<unsigned char>(bytes[n - 1]);
  const bool next_negative = (static_cast<unsigned char>(bytes[n - 2]) & 0x80) != 0;
  // The last byte only repeats the sign of the one before it.
  return !((last == 0x00 && !next_negative) || (last == 0xFF && next_negative));
}

Key KeyStore::key(uint32_t id) const noexcept {
  const char* p = arena_.data() + at_[id];
  const auto kind = static_cast<KeyKind>(*p++);
  uint64_t len;
  p = get_leb128(p, len);
  return {kind, std::string_view(p, static_cast<size_t>(len))};
}

size_t KeyStore::stored_size(size_t at) const noexcept {
  uint64_t len;
  const char* start = arena_.data() + at;
  const char* bytes = get_leb128(start + 1, len);
  return static_cast<size_t>(bytes - start) + static_cast<size_t>(len);
}

std::optional<uint32_t> KeyStore::find(Key key, uint64_t hash) const noexcept {
  std::optional<uint32_t> found;
  index_.for_each_equal(hash, [&](uint32_t id) {
    // An equal hash only nominates an id; kind and bytes decide.
    if (!found && this->key(id) == key) found = id;
  });
  return found;
}

void KeyStore::append(std::span<const Key> keys, std::span<const HashRuns::Entry> entries) {
  size_t bytes = 0;
  for (const Key& k : keys) bytes += 1 + leb128_size(k.bytes.size()) + k.bytes.size();
  reserve_for(arena_, arena_.size() + bytes);
  reserve_for(at_, at_.size() + keys.size());
  index_.add_sorted(entries);
  // Nothing below allocates.
  size_t w = arena_.size();
  arena_.resize(w + bytes);
  for (const Key& k : keys) {
    at_.push_back(w);
    char* p = arena_.data() + w;
    *p++ = static_cast<char>(k.kind);
    p = put_leb128(p, k.bytes.size());
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!k.bytes.empty()) std::memcpy(p, k.bytes.data(), k.bytes.size());
    w = static_cast<size_t>(p - arena_.data()) + k.bytes.size();
  }
}

void KeyStore::remove(uint32_t id) noexcept {
  const auto last = static_cast<uint32_t>(at_.size() - 1);
  // Both index updates hash keys read through at_, so they come before the offset is overwritten.
  index_.erase(key_hash(key(id)), id);
  garbage_ += stored_size(at_[id]);
  if (id != last) {
    index_.relabel(key_hash(key(last)), last, id);
    at_[id] = at_[last];
  }
  at_.pop_back();
  // Waiting until more than half is garbage spreads the cost of copying over many removals.
  if (garbage_ > 4096 && garbage_ > arena_.size() / 2) compact();
}

void KeyStore::truncate(size_t n) noexcept {
  if (n >= at_.size()) return;
  // The hashes are computed from the stored bytes, so erasing precedes the shrink.
  for (size_t id = n; id < at_.size(); ++id) index_.erase(key_hash(key(static_cast<uint32_t>(id))), id);
  // The keys of the ids dropped are the last ones the arena received.
  arena_.resize(*std::min_element(at_.begin() + n, at_.end()));
  at_.resize(n);
}

void KeyStore::compact() noexcept {
  UninitVector<char> packed;
  try {
    packed.resize(arena_.size() - garbage_);
  } catch (const std::bad_alloc&) {
    return;  // the garbage stays until a later removal
  }
  size_t w = 0;
  for (uint64_t& at : at_) {
    const size_t n = stored_size(at);
    // Records are repacked in id order; at is a reference, so each offset is updated as its record
    // moves.
    std::memcpy(packed.data() + w, arena_.data() + at, n);
    at = w;
    w += n;
  }
  arena_.swap(packed);
  garbage_ = 0;
}

}  // namespace vorp
