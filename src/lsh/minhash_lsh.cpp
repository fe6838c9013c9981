/*
 * Finds entries whose signatures agree in a whole band, using one hash table per band. Adding
 * checks the whole batch first, then stores keys, copies signature rows and fills the band tables,
 * undoing the earlier steps if the tables fail. Queries hash the bands of the given rows, collect
 * ids from the tables and confirm each on the stored slots; pair listing walks the tables' groups
 * instead. An entry's id is at once its key number, its signature row and its label in every band
 * table, so each change has to keep the three in step.
 */
#include "lsh/minhash_lsh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "utils/errors.h"
#include "utils/hash.h"
#include "utils/huge_pages.h"
#include "utils/json_writer.h"
#include "utils/repr.h"

namespace vorp {
namespace {

// A pair of ids as one word, lower id in the high half, so that sorting
// the words sorts the pairs.
uint64_t pair_word(uint32_t a, uint32_t b) noexcept {
  // (7, 3) and (3, 7) both become 3 << 32 | 7, so a pair found in either order is dropped as a
  // repeat by sort_unique.
  return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
}

void sort_unique(std::vector<uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

MinHashLSH::MinHashLSH(double threshold, uint64_t num_hashes, std::array<double, 2> weights,
                       std::optional<uint64_t> bands, std::optional<uint64_t> rows, uint64_t seed)
    : threshold_(threshold), weights_(weights), num_hashes_(num_hashes), seed_(seed) {
  const Banding chosen = choose_banding(threshold, num_hashes, weights, bands, rows);
  bands_ = chosen.bands;
  rows_ = chosen.rows;
  tables_.resize(bands_);
}

uint64_t MinHashLSH::band_hash(const uint64_t* signature, uint64_t band) const noexcept {
  // With 4 rows per band, band 2 covers slots 8 to 11.
  const uint64_t* slots = signature + band * rows_;
  const uint64_t seed = seed_ + band * kGamma;
  if constexpr (std::endian::native == std::endian::little) {
    return hash_with_seed(slots, rows_ * sizeof(uint64_t), seed);
  } else {
    // Feeds the words byte-swapped one at a time, so a big-endian machine gets the hash a
    // little-endian one computes over the slots directly.
    XXH3_state_t state;
    XXH3_64bits_reset_withSeed(&state, seed);
    for (uint64_t i = 0; i < rows_; ++i) {
      const uint64_t le = __builtin_bswap64(slots[i]);
      XXH3_64bits_update(&state, &le, sizeof le);
    }
    return XXH3_64bits_digest(&state);
  }
}

bool MinHashLSH::band_equal(const uint64_t* a, const uint64_t* b, uint64_t band) const noexcept {
  return std::memcmp(a + band * rows_, b + band * rows_, rows_ * sizeof(uint64_t)) == 0;
}

// ---- adding -------------------------------------------------------------

HashRuns::Entries MinHashLSH::check_new_keys(std::span<const Key> keys, Source source) const {
  const size_t n = size();
  HashRuns::Entries entries;
  entries.resize(keys.size());
  // The ids are those the keys will get on append, counting on from the current size.
  for (size_t i = 0; i < keys.size(); ++i) entries[i] = {key_hash(keys[i]), static_cast<uint32_t>(n + i)};
  if (n > 0) {
    // In steps whose index slots are fetched together.
    constexpr size_t kStep = 16;
    for (size_t at = 0; at < keys.size(); at += kStep) {
      const size_t end = std::min(keys.size(), at + kStep);
      for (size_t i = at; i < end; ++i) keys_.prefetch(entries[i].hash);
      for (size_t i = at; i < end; ++i) {
        if (!keys_.find(keys[i], entries[i].hash)) continue;
        switch (source) {
          case Source::kInsert:
            raise_value("key is already in the index");
          case Source::kInsertMany:
            raise_value("keys[" + std::to_string(i) + "] is already in the index");
          case Source::kMerge:
            raise_value("Cannot merge: a key is in both indexes");
        }
      }
    }
  }
  // Sorted only now, because the lookups above rely on entries[i] belonging to keys[i].
  sort_by_hash(entries);
  const auto batch_key = [&](uint32_t id) { return keys[id - n]; };
  if (const auto equal = find_equal_keys(entries, batch_key)) {
    // Ids are turned back into batch positions: with 10 entries stored, equal ids 12 and 14 are
    // reported as keys[4] repeating keys[2].
    raise_value("keys[" + std::to_string(equal->second - n) + "] repeats keys[" +
                std::to_string(equal->first - n) + "]");
  }
  return entries;
}

void MinHashLSH::add_to_tables(uint32_t first, size_t count, const UninitVector<uint64_t>& hashes) {
  // Counts the bands filled completely. The rollback erases only those, relying on a failed
  // add_sorted to leave its own table as it was.
  size_t done = 0;
  try {
    HashRuns::Entries entries;
    entries.resize(count);
    for (; done < bands_; ++done) {
      const uint64_t* band = hashes.data() + done * count;
      // Refilled for each band, since the sort has reordered the entries of the band before.
      for (size_t i = 0; i < count; ++i) entries[i] = {band[i], static_cast<uint32_t>(first + i)};
      sort_by_hash(entries);
      tables_[done].add_sorted(entries);
    }
  } catch (...) {
    for (size_t b = 0; b < done; ++b) {
      for (size_t i = 0; i < count; ++i)
        tables_[b].erase(hashes[b * count + i], static_cast<uint32_t>(first + i));
    }
    throw;
  }
}

void MinHashLSH::add(std::span<const Key> keys, const SignatureRows& rows, Source source) {
  const char* action = source == Source::kMerge ? "Cannot merge" : "Cannot insert";
  // merge has already compared num_hashes and seed, so its rows need no check here.
  if (source != Source::kMerge) rows.check(num_hashes_, seed_, action);
  if (keys.size() != rows.count()) {
    raise_value("keys and signatures differ in length (" + std::to_string(keys.size()) + " vs " +
                std::to_string(rows.count()) + ")");
  }
  const size_t n = size();
  const size_t k = keys.size();
  // Written as a subtraction so that n + k cannot overflow; n itself never exceeds the limit.
  if (k > kMaxEntries - n) raise_value("an index holds at most " + std::to_string(kMaxEntries) + " entries");
  if (k == 0) return;
  const HashRuns::Entries key_entries = check_new_keys(keys, source);

  // Room first; grown by an eighth at least, so that single inserts stay
  // linear while a large batch takes exactly what it needs.
  const uint64_t needed = (n + k) * num_hashes_;
  // With a capacity of 8000 words and 8128 needed, 9000 are reserved. Doing this before the keys
  // are stored means the rows appended below fit without the table growing.
  if (needed > signatures_.capacity()) {
    signatures_.reserve(std::max(needed, signatures_.capacity() + signatures_.capacity() / 8));
    prefer_huge_pages(signatures_.data(), signatures_.capacity() * sizeof(uint64_t));
  }
  // Both buffers are allocated before keys_ changes, so running out of memory here leaves the
  // entries as they were.
  UninitVector<uint64_t> hashes;
  hashes.resize(k * bands_);
  std::vector<uint64_t> scratch(num_hashes_);
  // size() counts the new keys from here on, so the code below works with the n taken earlier.
  keys_.append(keys, key_entries);
  // Each row is hashed while it is in cache from the copy.
  for (size_t i = 0; i < k; ++i) {
    const uint64_t* row = rows.row(i, scratch.data());
    uint64_t* copy = signatures_.append_row(num_hashes_);
    std::memcpy(copy, row, num_hashes_ * sizeof(uint64_t));
    for (uint64_t b = 0; b < bands_; ++b) hashes[b * k + i] = band_hash(copy, b);
  }
  try {
    add_to_tables(static_cast<uint32_t>(n), k, hashes);
  } catch (...) {
    // add_to_tables has already undone its own work; dropping the new rows and keys restores the
    // rest.
    signatures_.truncate(n);
    keys_.truncate(n);
    throw;
  }
}

void MinHashLSH::insert(Key key, const SignatureRows& row) {
  add(std::span<const Key>(&key, 1), row, Source::kInsert);
}

void MinHashLSH::insert_many(std::span<const Key> keys, const SignatureRows& rows) {
  add(keys, rows, Source::kInsertMany);
}

void MinHashLSH::merge(const MinHashLSH& other) {
  // Only what determines the band hashes is compared. threshold and weights may differ, and this
  // index keeps its own.
  require_same("num_hashes", num_hashes_, other.num_hashes_);
  require_same("seed", seed_, other.seed_);
  require_same("bands", bands_, other.bands_);
  require_same("rows", rows_, other.rows_);
  if (other.size() == 0) return;
  // Past the check above the index is not empty, so merging it with itself would repeat each key.
  // It would also read rows from the very table that add grows.
  if (&other == this) raise_value("Cannot merge: a key is in both indexes");
  std::vector<Key> keys(other.size());
  // These keys are views into the other index's arena, which stays unchanged while add copies
  // them.
  for (size_t id = 0; id < keys.size(); ++id) keys[id] = other.key(static_cast<uint32_t>(id));
  const WordRows& sigs = other.signatures_;
  const auto stride = static_cast<ptrdiff_t>(num_hashes_ * sizeof(uint64_t));
  // The rows lie one after another, so the stride is the row size: 1024 bytes for 128 hashes.
  add(keys, SignatureRows::block(sigs.data(), sigs.rows(), num_hashes_, stride, sizeof(uint64_t)),
      Source::kMerge);
}

bool MinHashLSH::remove(Key key) {
  const std::optional<uint32_t> found = keys_.find(key, key_hash(key));
  if (!found) return false;
  const uint32_t id = *found;
  const auto last = static_cast<uint32_t>(size() - 1);
  // Band hashes are not kept per entry but recomputed from the signature, so the tables must let
  // go of this id before its row is overwritten below.
  for (uint64_t b = 0; b < bands_; ++b) tables_[b].erase(band_hash(signature(id), b), id);
  if (id != last) {
    // The last entry moves into the gap: removing id 2 of 10 entries turns id 9 into id 2 in every
    // table, in the signatures and, through keys_.remove, in the key store.
    for (uint64_t b = 0; b < bands_; ++b) tables_[b].relabel(band_hash(signature(last), b), last, id);
    std::memcpy(signatures_.row(id).data(), signature(last), num_hashes_ * sizeof(uint64_t));
  }
  signatures_.truncate(last);
  keys_.remove(id);
  return true;
}

// ---- lookups ------------------------------------------------------------

// The random reads of a large index (a table slot per band, a signature per
// candidate) cost far more than the hashing, so a block of rows is looked
// up in three sweeps: every band hash, with the table slots it lands on
// prefetched; every lookup, with the candidates' slots prefetched; every
// comparison. The reads of a sweep are then in flight together.
void MinHashLSH::lookup_block(const SignatureRows& rows, size_t first, size_t count,
                              QueryResults& out) const {
  struct Candidate {
    uint32_t row;
    uint32_t band;
    uint32_t id;
  };
  // One scratch row per query, not one shared, because the pointers in sigs are used again in the
  // last sweep.
  std::vector<uint64_t> scratch(count * num_hashes_);
  std::vector<const uint64_t*> sigs(count);
  std::vector<uint64_t> hashes(count * bands_);
  for (size_t q = 0; q < count; ++q) {
    sigs[q] = rows.row(first + q, scratch.data() + q * num_hashes_);
    for (uint64_t b = 0; b < bands_; ++b) {
      const uint64_t h = band_hash(sigs[q], b);
      hashes[q * bands_ + b] = h;
      tables_[b].prefetch(h);
    }
  }
  std::vector<Candidate> candidates;
  for (size_t q = 0; q < count; ++q) {
    for (uint64_t b = 0; b < bands_; ++b) {
      tables_[b].for_each_equal(hashes[q * bands_ + b], [&](uint32_t id) {
        const uint64_t* slots = signature(id) + b * rows_;
        // A band may straddle cache lines, so both its first and its last slot are fetched. With
        // 64-byte lines that covers bands of up to 8 slots entirely.
        __builtin_prefetch(slots);
        __builtin_prefetch(slots + rows_ - 1);
        // Candidates are gathered in query order, which lets the last sweep walk them with the
        // single cursor c.
        candidates.push_back({static_cast<uint32_t>(q), static_cast<uint32_t>(b), id});
      });
    }
  }
  size_t c = 0;
  for (size_t q = 0; q < count; ++q) {
    const size_t start = out.ids.size();
    for (; c < candidates.size() && candidates[c].row == q; ++c) {
      if (band_equal(signature(candidates[c].id), sigs[q], candidates[c].band))
        out.ids.push_back(candidates[c].id);
    }
    // Taken only after the pushes, which may reallocate ids and invalidate iterators. An entry
    // matching in several bands was pushed once for each, so 5, 2, 5 becomes 2, 5.
    const auto begin = out.ids.begin() + static_cast<ptrdiff_t>(start);
    std::sort(begin, out.ids.end());
    out.ids.erase(std::unique(begin, out.ids.end()), out.ids.end());
    out.offsets.push_back(out.ids.size());
  }
}

std::vector<uint32_t> MinHashLSH::query(const SignatureRows& row) const {
  row.check(num_hashes_, seed_, "Cannot query");
  if (row.count() != 1) raise_value("query takes one signature");
  QueryResults out;
  lookup_block(row, 0, 1, out);
  // The offsets are ignored here: with a single row, all the ids belong to it.
  return std::move(out.ids);
}

MinHashLSH::QueryResults MinHashLSH::query_many(const SignatureRows& rows) const {
  rows.check(num_hashes_, seed_, "Cannot query");
  // Limits the scratch memory and the reads in flight at once; 40 rows are looked up as 16, 16 and
  // 8.
  constexpr size_t kBlock = 16;
  QueryResults out;
  out.offsets.reserve(rows.count() + 1);
  // The leading 0 gives row 0 its start, and lookup_block adds one end per row: results of 2, 0
  // and 3 ids give offsets 0, 2, 2, 5.
  out.offsets.push_back(0);
  for (size_t first = 0; first < rows.count(); first += kBlock) {
    lookup_block(rows, first, std::min(kBlock, rows.count() - first), out);
  }
  return out;
}

double MinHashLSH::jaccard(uint32_t a, uint32_t b) const noexcept {
  const uint64_t* x = signature(a);
  const uint64_t* y = signature(b);
  uint64_t equal = 0;
  // Each comparison adds 0 or 1, without a branch: 96 equal slots of 128 give 0.75.
  for (uint64_t i = 0; i < num_hashes_; ++i) equal += x[i] == y[i];
  return static_cast<double>(equal) / static_cast<double>(num_hashes_);
}

std::vector<std::pair<uint32_t, uint32_t>> MinHashLSH::candidate_pairs(
    std::optional<double> min_jaccard) const {
  // Phrased as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (min_jaccard && !(*min_jaccard >= 0.0 && *min_jaccard <= 1.0)) {
    raise_value("min_jaccard must be between 0 and 1");
  }
  // Each band's table reads its groups of equal hashes in one pass. A
  // group is one band value unless hashes collided: then it is split by
  // the slots themselves. Each band's pairs are deduplicated and merged
  // into the pairs found so far, so memory holds the distinct pairs plus
  // one band's.
  std::vector<uint64_t> found;
  std::vector<uint64_t> band_pairs;
  std::vector<uint64_t> merged;
  std::vector<uint32_t> group;
  for (uint64_t b = 0; b < bands_; ++b) {
    band_pairs.clear();
    const auto emit_all = [&](std::span<const uint32_t> ids) {
      for (size_t i = 0; i < ids.size(); ++i) {
        // A group of m ids gives m * (m - 1) / 2 pairs, 6 for 4 ids, so large groups dominate time
        // and memory; a single id gives none.
        for (size_t j = i + 1; j < ids.size(); ++j) band_pairs.push_back(pair_word(ids[i], ids[j]));
      }
    };
    tables_[b].for_each_group([&](std::span<const uint32_t> ids) {
      const uint64_t* first = signature(ids[0]);
      const bool one_value = std::all_of(ids.begin() + 1, ids.end(),
                                         [&](uint32_t id) { return band_equal(signature(id), first, b); });
      if (one_value) {
        emit_all(ids);
        return;
      }
      group.assign(ids.begin(), ids.end());
      const auto slots_less = [&](uint32_t x, uint32_t y) {
        return std::lexicographical_compare(signature(x) + b * rows_, signature(x) + (b + 1) * rows_,
                                            signature(y) + b * rows_, signature(y) + (b + 1) * rows_);
      };
      // The order itself does not matter, only that equal band values become neighbours. A group
      // with values A, B, A then splits into a run of two, which gives one pair, and a run of one,
      // which gives none.
      std::sort(group.begin(), group.end(), slots_less);
      for (size_t i = 0; i < group.size();) {
        size_t j = i + 1;
        while (j < group.size() && band_equal(signature(group[j]), signature(group[i]), b)) ++j;
        emit_all(std::span<const uint32_t>(group.data() + i, j - i));
        i = j;
      }
    });
    if (band_pairs.empty()) continue;
    sort_unique(band_pairs);
    merged.clear();
    merged.reserve(found.size() + band_pairs.size());
    // set_union needs both inputs sorted. As both are also free of repeats, a pair already found
    // in an earlier band stays single, and found remains sorted for the next round.
    std::set_union(found.begin(), found.end(), band_pairs.begin(), band_pairs.end(),
                   std::back_inserter(merged));
    found.swap(merged);
  }
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(found.size());
  for (uint64_t w : found) {
    const auto a = static_cast<uint32_t>(w >> 32);
    const auto c = static_cast<uint32_t>(w);
    // Filtering waits until the end so that a pair sharing several bands has its signatures
    // compared once.
    if (min_jaccard && jaccard(a, c) < *min_jaccard) continue;
    out.emplace_back(a, c);
  }
  return out;
}

// ---- persistence and description ----------------------------------------

MinHashLSHView MinHashLSH::record() const {
  MinHashLSHView r;
  r.threshold = threshold_;
  r.weights = weights_;
  r.num_hashes = num_hashes_;
  r.bands = bands_;
  r.rows = rows_;
  r.seed = seed_;
  const size_t n = size();
  r.key_kinds.resize(n);
  r.key_ends.resize(n);
  size_t bytes = 0;
  // Summed first so that key_bytes is allocated once.
  for (size_t id = 0; id < n; ++id) bytes += key(static_cast<uint32_t>(id)).bytes.size();
  r.key_bytes.reserve(bytes);
  for (size_t id = 0; id < n; ++id) {
    const Key k = key(static_cast<uint32_t>(id));
    r.key_kinds[id] = static_cast<uint8_t>(k.kind);
    r.key_bytes.insert(r.key_bytes.end(), k.bytes.begin(), k.bytes.end());
    // Ends are cumulative: keys of 2, 0 and 3 bytes give 2, 2, 5.
    r.key_ends[id] = r.key_bytes.size();
  }
  // The record points at this index's table, so it is usable only while the index exists and is
  // best written before any change.
  r.signatures.target = &signatures_;
  return r;
}

MinHashLSH MinHashLSH::from_data(MinHashLSHData data) {
  MinHashLSH index(data.threshold, data.num_hashes, data.weights, data.bands, data.rows, data.seed);
  const size_t n = data.key_kinds.size();
  // Views into data.key_bytes, which lives until this function returns; append copies the bytes
  // into the arena. Nothing here looks for duplicates or bad offsets, so validate_data has to run
  // first.
  std::vector<Key> keys(n);
  HashRuns::Entries entries;
  entries.resize(n);
  const auto* bytes = reinterpret_cast<const char*>(data.key_bytes.data());
  for (size_t id = 0; id < n; ++id) {
    const uint64_t start = id == 0 ? 0 : data.key_ends[id - 1];
    keys[id] = {static_cast<KeyKind>(data.key_kinds[id]),
                std::string_view(bytes + start, static_cast<size_t>(data.key_ends[id] - start))};
    entries[id] = {key_hash(keys[id]), static_cast<uint32_t>(id)};
  }
  sort_by_hash(entries);
  index.keys_.append(keys, entries);
  // Must precede the hashing below, which reads the rows through index.signature.
  index.signatures_ = std::move(data.signatures);
  UninitVector<uint64_t> hashes;
  hashes.resize(n * index.bands_);
  for (size_t id = 0; id < n; ++id) {
    const uint64_t* sig = index.signature(static_cast<uint32_t>(id));
    for (uint64_t b = 0; b < index.bands_; ++b) hashes[b * n + id] = index.band_hash(sig, b);
  }
  // No rollback is needed around this call: if it throws, the half-built local index is destroyed.
  index.add_to_tables(0, n, hashes);
  return index;
}

std::string MinHashLSH::repr() const {
  std::string threshold;
  json::append_double(threshold, threshold_);
  return format_repr("MinHashLSH", {{"threshold", threshold},
                                    {"num_hashes", num_hashes_},
                                    {"bands", bands_},
                                    {"rows", rows_},
                                    {"seed", seed_},
                                    {"len", size()}});
}

size_t MinHashLSH::memory_bytes() const noexcept {
  // Counts capacity rather than size, so room reserved for growth is included.
  size_t total = signatures_.capacity() * sizeof(uint64_t) + keys_.memory_bytes();
  for (const HashRuns& t : tables_) total += t.memory_bytes();
  return total;
}

}  // namespace vorp
