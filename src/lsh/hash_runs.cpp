#include "lsh/hash_runs.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "utils/huge_pages.h"

namespace vorp {
namespace {

constexpr uint64_t kFreeHash = UINT64_MAX;

// Slots past the last home, so that the last runs can spill without a wrap.
size_t tail_for(size_t homes) { return 32 + homes / 512; }

// Calls fn(hash, id) for the occupied slots of a table and the sorted
// entries, merged in hash order.
template <class Slot, class Fn>
void for_each_merged(const UninitVector<Slot>& slots, std::span<const HashRuns::Entry> sorted, Fn&& fn) {
  size_t p = 0;
  size_t i = 0;
  for (;;) {
    while (p < slots.size() && slots[p].id == HashRuns::kFree) ++p;
    const bool old_left = p < slots.size();
    const bool new_left = i < sorted.size();
    if (old_left && (!new_left || slots[p].hash <= sorted[i].hash)) {
      fn(slots[p].hash, slots[p].id);
      ++p;
    } else if (new_left) {
      fn(sorted[i].hash, sorted[i].id);
      ++i;
    } else {
      return;
    }
  }
}

}  // namespace

size_t HashRuns::find(uint64_t hash, uint32_t id) const noexcept {
  const Slot* s = slots_.data();
  const size_t end = slots_.size();
  if (count_ == 0) return end;
  size_t p = home(hash);
  while (p < end && s[p].hash < hash) ++p;
  for (; p < end && s[p].hash == hash && s[p].id != kFree; ++p) {
    if (s[p].id == id) return p;
  }
  return end;
}

bool HashRuns::insert(uint64_t hash, uint32_t id) noexcept {
  Slot* s = slots_.data();
  const size_t end = slots_.size();
  size_t p = home(hash);
  while (p < end && s[p].id != kFree && s[p].hash <= hash) ++p;
  size_t q = p;
  while (q < end && s[q].id != kFree) ++q;
  if (q == end) return false;
  std::memmove(s + p + 1, s + p, (q - p) * sizeof(Slot));
  s[p].hash = hash;
  s[p].id = id;
  ++count_;
  return true;
}

bool HashRuns::erase(uint64_t hash, uint32_t id) noexcept {
  const size_t end = slots_.size();
  size_t p = find(hash, id);
  if (p == end) return false;
  Slot* s = slots_.data();
  // Pull back the displaced entries after it; an entry at its home stays.
  for (++p; p < end && s[p].id != kFree && home(s[p].hash) < p; ++p) s[p - 1] = s[p];
  s[p - 1].hash = kFreeHash;
  s[p - 1].id = kFree;
  --count_;
  return true;
}

bool HashRuns::relabel(uint64_t hash, uint32_t from, uint32_t to) noexcept {
  const size_t p = find(hash, from);
  if (p == slots_.size()) return false;
  slots_[p].id = to;
  return true;
}

void HashRuns::rebuild(size_t homes, std::span<const Entry> sorted) {
  const auto home_in = [homes](uint64_t h) {
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * homes) >> 64);
  };
  // First pass: where the last entry lands, which sizes the tail.
  size_t next = 0;
  for_each_merged(slots_, sorted, [&](uint64_t h, uint32_t) { next = std::max(home_in(h), next) + 1; });
  const size_t size = std::max(homes, next) + tail_for(homes);
  UninitVector<Slot> slots;
  slots.resize(size);
  prefer_huge_pages(slots.data(), size * sizeof(Slot));
  // Second pass: each entry at its home or right after the one before it,
  // the gaps freed on the way.
  size_t w = 0;
  for_each_merged(slots_, sorted, [&](uint64_t h, uint32_t id) {
    const size_t at = std::max(home_in(h), w);
    for (; w < at; ++w) slots[w] = {kFreeHash, kFree};
    slots[at] = {h, id};
    w = at + 1;
  });
  for (; w < size; ++w) slots[w] = {kFreeHash, kFree};
  slots_.swap(slots);
  homes_ = homes;
  count_ += sorted.size();
}

void HashRuns::add_sorted(std::span<const Entry> sorted) {
  const size_t k = sorted.size();
  if (k == 0) return;
  const size_t total = count_ + k;
  // A batch that is large next to the table is merged in one pass at 80%
  // load; a few entries go in one by one up to 7/8 load, and a table that
  // outgrows that is rebuilt at 2/3 load, so growth by single inserts
  // rebuilds only every half of the table's size.
  const bool large = k > count_ / 16;
  if (large || total * 8 > homes_ * 7) {
    rebuild(large ? total + total / 4 : total + total / 2, sorted);
    return;
  }
  for (size_t i = 0; i < k; ++i) {
    if (insert(sorted[i].hash, sorted[i].id)) continue;
    // A run reached the end of the tail: a larger table takes the rest.
    try {
      rebuild(total + total / 2, sorted.subspan(i));
    } catch (...) {
      for (size_t j = 0; j < i; ++j) erase(sorted[j].hash, sorted[j].id);
      throw;
    }
    return;
  }
}

void sort_by_hash(HashRuns::Entries& entries) {
  const auto by_hash = [](const HashRuns::Entry& a, const HashRuns::Entry& b) { return a.hash < b.hash; };
  const size_t n = entries.size();
  if (n < 4096) {
    std::sort(entries.begin(), entries.end(), by_hash);
    return;
  }
  // Hashes are uniform: one counting pass on the top bits leaves buckets of
  // a few hundred entries, each then sorted on its own while in cache. Few
  // enough buckets that the pass writes to each one's current cache line.
  const int bits = std::clamp(static_cast<int>(std::bit_width(n / 256)), 1, 12);
  const int shift = 64 - bits;
  std::vector<size_t> start((size_t{1} << bits) + 1, 0);
  for (const HashRuns::Entry& e : entries) ++start[(e.hash >> shift) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  HashRuns::Entries out;
  out.resize(n);
  std::vector<size_t> at(start.begin(), start.end() - 1);
  for (const HashRuns::Entry& e : entries) out[at[e.hash >> shift]++] = e;
  for (size_t b = 0; b + 1 < start.size(); ++b) {
    std::sort(out.begin() + static_cast<ptrdiff_t>(start[b]),
              out.begin() + static_cast<ptrdiff_t>(start[b + 1]), by_hash);
  }
  entries.swap(out);
}

}  // namespace vorp
