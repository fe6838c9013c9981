// Checks the LSH index's hash-ordered table against a plain multimap under
// random inserts (one by one and merged in bulk), erases and relabels, with
// hashes drawn from a small set so that groups, long runs and the overflow
// tail occur; and the index's queries and candidate pairs against brute
// force over the bands, through removals, a merge and a byte round trip.
// Built and run by ctest (VORP_CORE_TESTS); prints the first mismatch.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lsh/hash_runs.h"
#include "lsh/minhash_lsh_format.h"
#include "utils/errors.h"
#include "utils/persistence.h"

namespace {

using vorp::HashRuns;
using vorp::Key;
using vorp::KeyKind;
using vorp::MinHashLSH;
using vorp::SignatureRows;

// Counts every failed check, including those past the print limit; main turns a nonzero count into
// exit status 1.
int failures = 0;

// A failed check is recorded and the run goes on. The increment sits behind the test of ok, so
// only failures count, and the first ten are printed.
void expect(bool ok, const char* what, uint64_t detail = 0) {
  if (!ok && failures++ < 10)
    std::printf("mismatch: %s (%llu)\n", what, static_cast<unsigned long long>(detail));
}

// ---- HashRuns against std::multimap ----------------------------------------

using Group = std::vector<uint32_t>;

// Takes a copy, so callers can pass temporaries and keep their own order. Ids under one hash are
// compared as sorted lists because the check demands no order among them.
Group sorted(Group g) {
  std::sort(g.begin(), g.end());
  return g;
}

// Wanted groups are built by walking hashes, so that list must hold every hash the table can
// contain, and none twice, or a group would be wanted twice.
void check_table(const HashRuns& table, const std::multimap<uint64_t, uint32_t>& oracle,
                 const std::vector<uint64_t>& hashes) {
  expect(table.size() == oracle.size(), "table size", table.size());
  std::vector<Group> want_groups;
  for (uint64_t h : hashes) {
    Group got;
    table.for_each_equal(h, [&](uint32_t id) { got.push_back(id); });
    Group want;
    // For a hash with no entries the range is empty, so for_each_equal must then report nothing.
    for (auto [it, end] = oracle.equal_range(h); it != end; ++it) want.push_back(it->second);
    expect(sorted(got) == sorted(want), "for_each_equal", h);
    // A hash held by a single id is not a group, so for_each_group must leave it out.
    if (want.size() > 1) want_groups.push_back(sorted(want));
  }
  std::vector<Group> groups;
  table.for_each_group([&](std::span<const uint32_t> ids) {
    groups.push_back(sorted({ids.begin(), ids.end()}));
  });
  // Sorting both lists makes the comparison independent of the order in which groups are visited.
  std::sort(groups.begin(), groups.end());
  std::sort(want_groups.begin(), want_groups.end());
  expect(groups == want_groups, "for_each_group", groups.size());
}

void hash_runs_random(uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Few distinct hashes, spread over the whole range and at its ends.
  std::vector<uint64_t> hashes = {0, 1, UINT64_MAX - 1, UINT64_MAX};
  while (hashes.size() < 64) hashes.push_back(rng());
  HashRuns table;
  std::multimap<uint64_t, uint32_t> oracle;
  uint32_t next_id = 0;
  for (int round = 0; round < 200; ++round) {
    // Of ten values, 0 to 3 add a batch, 4 to 7 erase, 8 relabels and 9 tries an absent erase.
    // While the oracle is empty, 4 to 8 fall through to the absent erase too.
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      // A batch: sometimes large next to the table (merged), sometimes a few.
      const size_t k = rng() % 2 ? 1 + rng() % 4 : 1 + rng() % 100;
      HashRuns::Entries batch;
      for (size_t i = 0; i < k; ++i) batch.push_back({hashes[rng() % hashes.size()], next_id++});
      vorp::sort_by_hash(batch);
      table.add_sorted(batch);
      // The batch is read again after add_sorted, so this relies on that call leaving it
      // unchanged.
      for (const auto& e : batch) oracle.emplace(e.hash, e.id);
    } else if (op < 8 && !oracle.empty()) {
      auto it = std::next(oracle.begin(), static_cast<ptrdiff_t>(rng() % oracle.size()));
      // The table goes first because erasing from the oracle invalidates the iterator that
      // supplies the hash and id.
      expect(table.erase(it->first, it->second), "erase present");
      oracle.erase(it);
    } else if (op < 9 && !oracle.empty()) {
      auto it = std::next(oracle.begin(), static_cast<ptrdiff_t>(rng() % oracle.size()));
      expect(table.relabel(it->first, it->second, next_id), "relabel present");
      // The hash is copied out before the erase ends the iterator's life; a relabelled entry keeps
      // its hash and changes only its id.
      const uint64_t h = it->first;
      oracle.erase(it);
      oracle.emplace(h, next_id++);
    } else {
      // Ids are handed out upwards from 0, so next_id + 7 is not in use yet, even where the hash
      // is present. The check after the round shows that the table stayed as it was.
      expect(!table.erase(hashes[rng() % hashes.size()], next_id + 7), "erase absent");
    }
    check_table(table, oracle, hashes);
  }
}

void sort_by_hash_large() {
  std::mt19937_64 rng(7);
  HashRuns::Entries v;
  v.resize(100000);
  // Every third hash is shifted down to 24 bits and the others keep all 64, so small values are
  // mixed with full-range ones.
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = {rng() >> (i % 3 == 0 ? 40 : 0), i};
  const size_t count = v.size();
  vorp::sort_by_hash(v);
  expect(std::is_sorted(v.begin(), v.end(), [](auto& a, auto& b) { return a.hash < b.hash; }), "sorted");
  std::vector<uint32_t> ids;
  for (const auto& e : v) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  // The ids went in as 0 to count - 1. The same number of ids, none repeated and the largest still
  // count - 1, means none was lost or doubled.
  expect(ids.size() == count && ids.back() == count - 1 &&
             std::adjacent_find(ids.begin(), ids.end()) == ids.end(),
         "sort keeps every entry");
}

// ---- the index against brute force -----------------------------------------

constexpr uint64_t kHashes = 24;
// Six bands of three rows use slots 0 to 17 of the 24; two signatures that agree only in slots 18
// to 23 share no band.
constexpr uint64_t kBands = 6;
constexpr uint64_t kRows = 3;

struct Model {
  std::map<std::string, std::vector<uint64_t>> entries;  // key -> signature
};

std::vector<uint64_t> random_signature(std::mt19937_64& rng,
                                       const std::vector<std::vector<uint64_t>>& bases) {
  // Copies of a few bases with some slots changed: many shared bands.
  std::vector<uint64_t> sig = bases[rng() % bases.size()];
  for (uint64_t& s : sig) {
    // A slot is redrawn one time in four, and one redraw in five gives the value 0 to 4 it may
    // already have, so a slot from such a base keeps its value about 80% of the time and a whole
    // band about 51%.
    if (rng() % 4 == 0) s = rng() % 5;
  }
  return sig;
}

// Compares slot values at the same band position, band 2 being slots 6 to 8. A pair the index
// reports without such a match therefore counts as a mismatch.
bool share_band(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  for (uint64_t band = 0; band < kBands; ++band) {
    if (std::equal(a.begin() + band * kRows, a.begin() + (band + 1) * kRows, b.begin() + band * kRows))
      return true;
  }
  return false;
}

// Results are compared by key, not id, so the same model can check the original, the reloaded and
// the merged index.
std::string key_of(const MinHashLSH& index, uint32_t id) { return std::string(index.key(id).bytes); }

void check_index(const MinHashLSH& index, const Model& model, std::mt19937_64& rng,
                 const std::vector<std::vector<uint64_t>>& bases) {
  expect(index.size() == model.entries.size(), "index size", index.size());
  std::set<std::pair<std::string, std::string>> got;
  for (auto [a, b] : index.candidate_pairs(std::nullopt)) got.emplace(key_of(index, a), key_of(index, b));
  std::set<std::pair<std::string, std::string>> want;
  for (const auto& [ka, sa] : model.entries) {
    expect(index.contains({KeyKind::kStr, ka}), "contains");
    for (const auto& [kb, sb] : model.entries) {
      // The strict comparison skips a key paired with itself and wants each pair once, smaller key
      // first.
      if (ka < kb && share_band(sa, sb)) want.emplace(ka, kb);
    }
  }
  std::set<std::pair<std::string, std::string>> got_sorted;
  // The index may report a pair in either order; putting the smaller key first matches the form of
  // want.
  for (const auto& [a, b] : got) got_sorted.emplace(std::min(a, b), std::max(a, b));
  expect(got_sorted == want, "candidate_pairs", got.size());
  for (int q = 0; q < 20; ++q) {
    const std::vector<uint64_t> sig = random_signature(rng, bases);
    const auto rows = SignatureRows::block(sig.data(), 1, kHashes, kHashes * 8, 8);
    std::set<std::string> found;
    for (uint32_t id : index.query(rows)) found.insert(key_of(index, id));
    std::set<std::string> expected;
    for (const auto& [k, s] : model.entries) {
      if (share_band(sig, s)) expected.insert(k);
    }
    expect(found == expected, "query", found.size());
  }
}

void index_random(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::vector<uint64_t>> bases(4, std::vector<uint64_t>(kHashes));
  for (auto& b : bases) {
    for (uint64_t& s : b) s = rng() % 5;
  }
  MinHashLSH index(0.5, kHashes, {0.5, 0.5}, kBands, kRows, 3);
  Model model;
  int counter = 0;
  for (int round = 0; round < 30; ++round) {
    const size_t k = 1 + rng() % 40;
    std::vector<std::string> names;
    std::vector<uint64_t> block;
    for (size_t i = 0; i < k; ++i) {
      // Appended rather than "k" + to_string(): GCC 12 at -O3 warns falsely
      // (-Wrestrict) on the operator+ form.
      names.push_back(std::string("k").append(std::to_string(counter++)));
      const auto sig = random_signature(rng, bases);
      block.insert(block.end(), sig.begin(), sig.end());
    }
    std::vector<Key> keys;
    for (const auto& s : names) keys.push_back({KeyKind::kStr, s});
    const bool with_duplicate = rng() % 5 == 0 && !model.entries.empty();
    // Overwrites the last key of the batch with one already in the index, so the keys before it
    // are new when the duplicate is met.
    if (with_duplicate) keys.back().bytes = model.entries.begin()->first;
    const auto rows = SignatureRows::block(block.data(), k, kHashes, kHashes * 8, 8);
    try {
      index.insert_many(keys, rows);
      expect(!with_duplicate, "duplicate accepted");
      for (size_t i = 0; i < k; ++i) {
        // Row i of the block is slots i * 24 up to (i + 1) * 24, so row 2 is slots 48 to 71.
        model.entries[names[i]] =
            std::vector<uint64_t>(block.begin() + i * kHashes, block.begin() + (i + 1) * kHashes);
      }
    } catch (const vorp::Error&) {
      // The model is not updated on this path, so check_index also shows whether a refused batch
      // left some of its keys behind.
      expect(with_duplicate, "insert refused");
    }
    for (int r = 0; r < 10 && !model.entries.empty(); ++r) {
      auto it = std::next(model.entries.begin(), static_cast<ptrdiff_t>(rng() % model.entries.size()));
      expect(index.remove({KeyKind::kStr, it->first}), "remove present");
      model.entries.erase(it);
    }
    // "k0" was inserted as a string key in the first round; the same bytes under another kind must
    // not match it.
    expect(!index.remove({KeyKind::kBytes, "k0"}), "remove of another kind");
    check_index(index, model, rng, bases);
  }
  // A byte round trip and a merge of two halves give the same index.
  using Persist = vorp::MinHashLSHFormat;
  const vorp::Bytes once = vorp::persist::to_bytes<Persist>(index);
  const MinHashLSH back = vorp::persist::from_bytes<Persist>(once.data);
  // Writing the reloaded index must give identical bytes; the check below then tests that it also
  // answers like the model.
  expect(vorp::persist::to_bytes<Persist>(back).data == once.data, "byte round trip");
  check_index(back, model, rng, bases);
  MinHashLSH left(0.5, kHashes, {0.5, 0.5}, kBands, kRows, 3);
  MinHashLSH right(0.5, kHashes, {0.5, 0.5}, kBands, kRows, 3);
  bool to_left = true;
  for (const auto& [k, s] : model.entries) {
    const Key key{KeyKind::kStr, k};
    (to_left ? left : right).insert(key, SignatureRows::block(s.data(), 1, kHashes, kHashes * 8, 8));
    // Alternating in key order gives the halves disjoint keys, so the merge meets no duplicate,
    // and pairs split between them must appear afterwards.
    to_left = !to_left;
  }
  left.merge(right);
  check_index(left, model, rng, bases);
}

}  // namespace

int main() {
  // Fixed seeds and plain remainders of mt19937_64 output make each run repeat the same sequence.
  for (uint64_t seed = 1; seed <= 20; ++seed) hash_runs_random(seed);
  sort_by_hash_large();
  for (uint64_t seed = 1; seed <= 5; ++seed) index_random(seed);
  if (failures) {
    std::printf("%d mismatches\n", failures);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
