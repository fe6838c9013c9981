/*
 * Checks a deserialized index record before MinHashLSH::from_data takes it over, raising an error
 * at the first rule broken. The banding and the array lengths come first, because the key checks
 * index key_ends by key number and cut key_bytes at those offsets without further bounds tests.
 */
#include "lsh/minhash_lsh_format.h"

#include <string>
#include <string_view>
#include <vector>

#include "lsh/banding.h"
#include "lsh/hash_runs.h"
#include "lsh/key_store.h"
#include "utils/errors.h"
#include "utils/payload_codec.h"

namespace vorp {
namespace {

std::string_view key_text(const MinHashLSHData& data, size_t i) {
  // With key_ends 2, 2, 5, key 1 is empty and key 2 covers bytes 2 to 4.
  const uint64_t start = i == 0 ? 0 : data.key_ends[i - 1];
  return {reinterpret_cast<const char*>(data.key_bytes.data()) + start,
          static_cast<size_t>(data.key_ends[i] - start)};
}

void check_keys(const MinHashLSHData& data) {
  const size_t n = data.key_kinds.size();
  uint64_t end = 0;
  for (size_t i = 0; i < n; ++i) {
    if (data.key_ends[i] < end) raise_value("key_ends must not decrease");
    end = data.key_ends[i];
  }
  // Together with the order test above, this keeps every key inside key_bytes. With no keys,
  // key_bytes must be empty.
  if (end != data.key_bytes.size()) raise_value("key_ends do not end at the end of key_bytes");
  for (size_t i = 0; i < n; ++i) {
    const uint8_t kind = data.key_kinds[i];
    if (kind >= kKeyKindCount) raise_value("unknown key kind " + std::to_string(kind));
    const std::string_view bytes = key_text(data, i);
    if (kind == static_cast<uint8_t>(KeyKind::kStr) && !payload::utf8_error(bytes).empty()) {
      raise_value("str key is not valid UTF-8");
    }
    // A second spelling of the same integer would pass as a different key, so only the shortest
    // form is accepted; an empty int key fails here too.
    if (kind == static_cast<uint8_t>(KeyKind::kInt) && !is_canonical_int(bytes)) {
      raise_value("int key is not in canonical form");
    }
  }
  // Equal keys have equal hashes: sort the hashes and compare within runs.
  HashRuns::Entries entries;
  entries.resize(n);
  for (size_t i = 0; i < n; ++i) {
    entries[i] = {key_hash({static_cast<KeyKind>(data.key_kinds[i]), key_text(data, i)}),
                  static_cast<uint32_t>(i)};
  }
  sort_by_hash(entries);
  const auto key_of = [&](uint32_t i) {
    return Key{static_cast<KeyKind>(data.key_kinds[i]), key_text(data, i)};
  };
  if (find_equal_keys(entries, key_of)) raise_value("duplicate key");
}

}  // namespace

void validate_data(const MinHashLSHData& data) {
  check_banding(data.threshold, data.num_hashes, data.weights, data.bands, data.rows);
  const size_t n = data.key_kinds.size();
  if (data.key_ends.size() != n) raise_value("key_ends length does not match key_kinds");
  // Checked before check_keys, which narrows key numbers to 32 bits.
  if (n > MinHashLSH::kMaxEntries) raise_value("too many entries");
  const WordRows& sigs = data.signatures;
  if (sigs.ragged()) raise_value("signatures differ in length");
  if (sigs.rows() != n) raise_value("number of signatures does not match number of keys");
  // An index without entries has no rows to measure, so its width is not compared.
  if (n > 0 && sigs.width() != data.num_hashes) raise_value("signature length does not match num_hashes");
  check_keys(data);
}

}  // namespace vorp
