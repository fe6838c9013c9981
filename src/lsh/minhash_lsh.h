// MinHash LSH index: signatures cut into `bands` bands of `rows` slots; two
// entries are candidates when any band is equal. Plain C++; the Python face
// binds it from the package's native module.
//
// Storage, per entry: its signature in one table of rows (WordRows, entry
// id = row), its key in the KeyStore, and per band one HashRuns entry (band
// hash, id), 12 bytes a slot. A band hash is XXH3-64 of the band's slots
// (little-endian words) under seed + band * gamma; a match is confirmed on
// the slots themselves, so a hash collision never makes a candidate.
// Removal moves the last entry into the freed id, so ids stay dense.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lsh/banding.h"
#include "lsh/hash_runs.h"
#include "lsh/key_store.h"
#include "lsh/signature_rows.h"
#include "utils/record.h"
#include "utils/uninit_vector.h"
#include "utils/word_rows.h"

namespace vorp {

// The persistent record, in serialized field order. Keys are stored by
// kind, end offset and bytes, in entry order; signatures one row per entry.
// The band tables are rebuilt on load. Written from a view whose
// signatures refer to the index's own table (MinHashLSHView).
template <class Signatures>
struct BasicMinHashLSHData {
  static constexpr const char* kName = "MinHashLSHData";
  double threshold = 0;
  std::array<double, 2> weights{};
  uint64_t num_hashes = 0;
  uint64_t bands = 0;
  uint64_t rows = 0;
  uint64_t seed = 0;
  std::vector<uint8_t> key_kinds;
  std::vector<uint64_t> key_ends;
  std::vector<uint8_t> key_bytes;
  Signatures signatures;

  template <class V>
  void describe(V& v) {
    v.field("threshold", threshold);
    v.field("weights", weights);
    v.field("num_hashes", num_hashes);
    v.field("bands", bands);
    v.field("rows", rows);
    v.field("seed", seed);
    v.field("key_kinds", key_kinds);
    v.field("key_ends", key_ends);
    v.field("key_bytes", key_bytes);
    v.field("signatures", signatures);
  }
};
using MinHashLSHData = BasicMinHashLSHData<WordRows>;
using MinHashLSHView = BasicMinHashLSHData<FieldRef<WordRows>>;

class MinHashLSH {
 public:
  // Entry ids are 32-bit; one value marks free table slots.
  static constexpr size_t kMaxEntries = HashRuns::kFree;

  // Raises ValueError for parameters choose_banding refuses.
  MinHashLSH(double threshold, uint64_t num_hashes, std::array<double, 2> weights,
             std::optional<uint64_t> bands, std::optional<uint64_t> rows, uint64_t seed);

  // Takes over a record that has passed validation.
  static MinHashLSH from_data(MinHashLSHData data);
  // The record, with the keys copied out and the signatures referred to.
  MinHashLSHView record() const;

  // Adds entries. Raises ValueError, before anything changes, for a
  // signature that does not fit (num_hashes, seed), a key already present
  // or repeated, or a count mismatch; nothing of the batch is added.
  void insert(Key key, const SignatureRows& row);
  void insert_many(std::span<const Key> keys, const SignatureRows& rows);

  // Ids of the entries sharing at least one band with the row, ascending.
  std::vector<uint32_t> query(const SignatureRows& row) const;
  // The same for every row: the ids of row i are ids[offsets[i] ...
  // offsets[i + 1]).
  struct QueryResults {
    std::vector<size_t> offsets;
    std::vector<uint32_t> ids;
  };
  QueryResults query_many(const SignatureRows& rows) const;

  // False when the key is absent.
  bool remove(Key key);
  bool contains(Key key) const noexcept { return keys_.find(key, key_hash(key)).has_value(); }
  size_t size() const noexcept { return keys_.size(); }
  Key key(uint32_t id) const noexcept { return keys_.key(id); }

  // Every pair of entries sharing a band, once, as (lower id, higher id) in
  // ascending order; with min_jaccard only pairs whose signatures agree in
  // at least that fraction of slots (MinHash::jaccard). Raises ValueError
  // for a min_jaccard outside [0, 1].
  std::vector<std::pair<uint32_t, uint32_t>> candidate_pairs(std::optional<double> min_jaccard) const;
  // The fraction of equal slots of two entries.
  double jaccard(uint32_t a, uint32_t b) const noexcept;

  // Adds the other index's entries. Raises ValueError when num_hashes,
  // seed, bands or rows differ or a key is in both; nothing changes then.
  void merge(const MinHashLSH& other);

  std::string repr() const;
  double threshold() const noexcept { return threshold_; }
  std::array<double, 2> weights() const noexcept { return weights_; }
  uint64_t num_hashes() const noexcept { return num_hashes_; }
  uint64_t bands() const noexcept { return bands_; }
  uint64_t rows() const noexcept { return rows_; }
  uint64_t seed() const noexcept { return seed_; }
  // Bytes held by the signatures, keys and tables.
  size_t memory_bytes() const noexcept;

 private:
  enum class Source { kInsert, kInsertMany, kMerge };

  const uint64_t* signature(uint32_t id) const noexcept { return signatures_.row(id).data(); }
  uint64_t band_hash(const uint64_t* signature, uint64_t band) const noexcept;
  bool band_equal(const uint64_t* a, const uint64_t* b, uint64_t band) const noexcept;
  // Looks up rows first ... first + count - 1, appending the ids of each
  // to out.ids (ascending) and its end to out.offsets.
  void lookup_block(const SignatureRows& rows, size_t first, size_t count, QueryResults& out) const;
  void add(std::span<const Key> keys, const SignatureRows& rows, Source source);
  // Raises the duplicate-key error of `source` for a key stored already or
  // given twice; returns the new keys' (hash, id) entries sorted by hash.
  HashRuns::Entries check_new_keys(std::span<const Key> keys, Source source) const;
  // Adds ids first ... first + count - 1 to the band tables, given their
  // band hashes (band-major: band b of id first + i at b * count + i).
  // Strong guarantee.
  void add_to_tables(uint32_t first, size_t count, const UninitVector<uint64_t>& hashes);

  double threshold_;
  std::array<double, 2> weights_;
  uint64_t num_hashes_;
  uint64_t bands_;
  uint64_t rows_;
  uint64_t seed_;
  KeyStore keys_;
  WordRows signatures_;
  std::vector<HashRuns> tables_;
};

}  // namespace vorp
