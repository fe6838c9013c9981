// The keys of an LSH index, numbered by entry id 0 ... size() - 1, and the
// index from a key to its id.
//
// A key is its kind (str, bytes, int) and its bytes: the UTF-8 text, the
// bytes themselves, or the shortest two's-complement little-endian bytes of
// the integer. Keys of different kinds never compare equal. All keys live in
// one arena (per key a kind byte, the length as LEB128 and the bytes) with
// one offset per id, so a key costs its own bytes plus about ten; the id of
// a key is found through a HashRuns table of key hashes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lsh/hash_runs.h"
#include "utils/uninit_vector.h"

namespace vorp {

enum class KeyKind : uint8_t { kStr = 0, kBytes = 1, kInt = 2 };
inline constexpr uint8_t kKeyKindCount = 3;

struct Key {
  KeyKind kind;
  std::string_view bytes;
  bool operator==(const Key&) const = default;
};

uint64_t key_hash(Key key) noexcept;

// Whether bytes are an integer's shortest two's-complement little-endian form.
bool is_canonical_int(std::string_view bytes) noexcept;

// Two equal keys among entries sorted by hash (sort_by_hash), whose ids
// name keys through key_of(id); their ids, lower first. Reorders entries
// of equal hash among themselves.
template <class KeyOf>
std::optional<std::pair<uint32_t, uint32_t>> find_equal_keys(HashRuns::Entries& sorted, KeyOf&& key_of) {
  const auto by_content = [&](const HashRuns::Entry& a, const HashRuns::Entry& b) {
    const Key x = key_of(a.id);
    const Key y = key_of(b.id);
    return x.kind != y.kind ? x.kind < y.kind : x.bytes < y.bytes;
  };
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j].hash == sorted[i].hash) ++j;
    if (j - i > 1) {
      std::sort(sorted.begin() + i, sorted.begin() + j, by_content);
      for (size_t a = i + 1; a < j; ++a) {
        if (key_of(sorted[a - 1].id) == key_of(sorted[a].id)) {
          return std::minmax(sorted[a - 1].id, sorted[a].id);
        }
      }
    }
    i = j;
  }
  return std::nullopt;
}

class KeyStore {
 public:
  size_t size() const noexcept { return at_.size(); }
  Key key(uint32_t id) const noexcept;
  std::optional<uint32_t> find(Key key, uint64_t hash) const noexcept;
  void prefetch(uint64_t hash) const noexcept { index_.prefetch(hash); }

  // Appends keys (none stored yet, none repeated) as ids size(), ...;
  // `entries` holds each new key's hash and id, sorted by hash. Strong
  // guarantee.
  void append(std::span<const Key> keys, std::span<const HashRuns::Entry> entries);
  // Drops the key with this id; the last key takes over the id.
  void remove(uint32_t id) noexcept;
  // Drops the keys of ids n and up (undoes an append).
  void truncate(size_t n) noexcept;

  size_t memory_bytes() const noexcept {
    return arena_.capacity() + at_.capacity() * sizeof(uint64_t) + index_.memory_bytes();
  }

 private:
  size_t stored_size(size_t at) const noexcept;
  void compact() noexcept;

  UninitVector<char> arena_;
  std::vector<uint64_t> at_;
  size_t garbage_ = 0;  // arena bytes of removed keys
  HashRuns index_;
};

}  // namespace vorp
