#include "topk/topk.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "utils/errors.h"
#include "utils/repr.h"
#include "utils/saturating.h"

namespace vorp {

namespace {

// Room reserved up front; a larger k grows on demand so that a huge k does
// not commit memory the tracker may never use.
constexpr uint64_t kEagerReserve = uint64_t{1} << 16;

}  // namespace

TopK::TopK(uint64_t k) : k_(k) {
  if (k == 0) raise_value("k must be positive");
  reserve_room(std::min(k, kEagerReserve));
}

TopK::TopK(uint64_t k, std::vector<TopKCounter> counters) : k_(k) { rebuild(std::move(counters)); }

TopK::TopK(const TopK& other) : TopK(other.k_, other.counters()) {}

TopK& TopK::operator=(const TopK& other) {
  if (this != &other) *this = TopK(other);
  return *this;
}

void TopK::reserve_room(uint64_t n) {
  entries_.reserve(n);
  groups_.reserve(n);
  index_.reserve(n);
}

std::vector<TopKCounter> TopK::counters() const {
  std::vector<TopKCounter> out;
  out.reserve(entries_.size());
  for_each(entries_.size(), [&](std::string_view item, uint64_t count, uint64_t error) {
    out.push_back({std::string(item), count, error});
  });
  return out;
}

// ---- the group chain ----------------------------------------------------
// Capacity rule: groups_.capacity() >= entries_.size() at all times. Every
// live group holds an entry, so a new group is only needed while one entry
// is unlinked, and the pool never has to grow outside of add_count's
// new-item path. That keeps increments of tracked items allocation-free.

void TopK::unlink_entry(Id e) noexcept {
  Entry& entry = entries_[e];
  const Id g = entry.group;
  Group& group = groups_[g];
  if (entry.prev != kNone) {
    entries_[entry.prev].next = entry.next;
  } else {
    group.head = entry.next;
  }
  if (entry.next != kNone) {
    entries_[entry.next].prev = entry.prev;
  } else {
    group.tail = entry.prev;
  }
  if (group.head == kNone) {  // now empty: take the group out and free it
    if (group.prev != kNone) {
      groups_[group.prev].next = group.next;
    } else {
      front_ = group.next;
    }
    if (group.next != kNone) {
      groups_[group.next].prev = group.prev;
    } else {
      back_ = group.prev;
    }
    group.next = free_groups_;
    free_groups_ = g;
  }
  entry.group = entry.prev = entry.next = kNone;
}

void TopK::append_entry(Id g, Id e) noexcept {
  Group& group = groups_[g];
  Entry& entry = entries_[e];
  entry.group = g;
  entry.prev = group.tail;
  entry.next = kNone;
  if (group.tail != kNone) {
    entries_[group.tail].next = e;
  } else {
    group.head = e;
  }
  group.tail = e;
}

TopK::Id TopK::insert_group_after(Id h, uint64_t count) noexcept {
  Id g;
  if (free_groups_ != kNone) {
    g = free_groups_;
    free_groups_ = groups_[g].next;
  } else {
    g = groups_.size();
    groups_.emplace_back();  // within capacity, see the capacity rule
  }
  const Id next = h == kNone ? front_ : groups_[h].next;
  groups_[g] = {count, kNone, kNone, h, next};
  if (h != kNone) {
    groups_[h].next = g;
  } else {
    front_ = g;
  }
  if (next != kNone) {
    groups_[next].prev = g;
  } else {
    back_ = g;
  }
  return g;
}

void TopK::place(Id e, uint64_t count, Id from) noexcept {
  // Pass every strictly smaller count; stop behind the first count >= ours.
  Id h = from;
  while (h != kNone && groups_[h].count < count) h = groups_[h].prev;
  entries_[e].count = count;
  append_entry(h != kNone && groups_[h].count == count ? h : insert_group_after(h, count), e);
}

void TopK::raise_count(Id e, uint64_t count) noexcept {
  if (count == entries_[e].count) return;  // saturated: nothing moves
  const Id above = groups_[entries_[e].group].prev;
  unlink_entry(e);
  place(e, count, above);
}

// ---- operations ------------------------------------------------------------

void TopK::add_count(std::string_view item, uint64_t count) {
  if (count == 0) return;
  const uint64_t hash = text_hash(item);
  const Id found = find_entry(item, hash);
  if (found != kNone) {
    raise_count(found, saturating_add(entries_[found].count, count));
    return;
  }
  const uint64_t len = entries_.size();
  if (len < k_) {
    // All allocation happens before anything changes.
    if (entries_.capacity() == len) entries_.reserve(std::min(k_, std::max<uint64_t>(2 * len, 16)));
    if (groups_.capacity() < len + 1) groups_.reserve(entries_.capacity());
    index_.reserve(entries_.capacity());
    std::string text(item);
    entries_.push_back({std::move(text), hash, 0, 0, kNone, kNone, kNone});
    index_.insert(hash, len);
    place(len, count, back_);  // as if appended at the end of the list
    return;
  }
  // Full: the last counter (smallest count, latest among equals) is evicted
  // and its entry reused. The text is replaced first: it is the one step
  // that can fail.
  const Id e = groups_[back_].tail;
  const uint64_t floor = groups_[back_].count;
  Entry& entry = entries_[e];
  entry.item.assign(item.data(), item.size());  // on failure the old text stays
  index_.erase(entry.hash, e);
  entry.hash = hash;
  index_.insert(hash, e);
  entry.error = floor;
  raise_count(e, saturating_add(count, floor));
}

uint64_t TopK::query(std::string_view item) const noexcept {
  const Id e = find_entry(item);
  return e == kNone ? 0 : entries_[e].count;
}

bool TopK::contains(std::string_view item) const noexcept { return find_entry(item) != kNone; }

void TopK::rebuild(std::vector<TopKCounter> counters) {
  // Built aside and swapped in, so a failed allocation leaves the tracker whole.
  HashSlots index;
  std::vector<Entry> entries;
  std::vector<Group> groups;
  const uint64_t room = std::max<uint64_t>(counters.size(), std::min(k_, kEagerReserve));
  index.reserve(room);
  entries.reserve(room);
  groups.reserve(room);
  Id front = kNone, back = kNone;
  for (TopKCounter& c : counters) {
    const Id e = entries.size();
    const uint64_t hash = text_hash(c.item);
    index.insert(hash, e);
    if (back != kNone && groups[back].count == c.count) {
      Group& group = groups[back];
      entries.push_back({std::move(c.item), hash, c.count, c.error, back, group.tail, kNone});
      entries[group.tail].next = e;
      group.tail = e;
    } else {
      const Id g = groups.size();
      groups.push_back({c.count, e, e, back, kNone});
      if (back != kNone) {
        groups[back].next = g;
      } else {
        front = g;
      }
      back = g;
      entries.push_back({std::move(c.item), hash, c.count, c.error, g, kNone, kNone});
    }
  }
  std::swap(index_, index);
  entries_.swap(entries);
  groups_.swap(groups);
  free_groups_ = kNone;
  front_ = front;
  back_ = back;
}

void TopK::merge(const TopK& other) {
  require_same("k", k_, other.k_);
  // Floors are the k-th counts, 0 for a list that is not full.
  const uint64_t self_floor = size() == k_ ? min_count() : 0;
  const uint64_t other_floor = other.size() == other.k_ ? other.min_count() : 0;

  std::vector<TopKCounter> merged;
  merged.reserve(size() + other.size());
  for_each(size(), [&](std::string_view item, uint64_t count, uint64_t error) {
    const Id o = other.find_entry(item);
    if (o != kNone) {
      const Entry& theirs = other.entries_[o];
      merged.push_back(
          {std::string(item), saturating_add(count, theirs.count), saturating_add(error, theirs.error)});
    } else {
      merged.push_back(
          {std::string(item), saturating_add(count, other_floor), saturating_add(error, other_floor)});
    }
  });
  other.for_each(other.size(), [&](std::string_view item, uint64_t count, uint64_t error) {
    if (!contains(item))
      merged.push_back(
          {std::string(item), saturating_add(count, self_floor), saturating_add(error, self_floor)});
  });
  // Count descending, then item bytes ascending (unsigned, prefix first:
  // std::string's ordering). Items are unique, so the order is total.
  std::sort(merged.begin(), merged.end(), [](const TopKCounter& a, const TopKCounter& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.item < b.item;
  });
  if (merged.size() > k_) merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(k_), merged.end());
  rebuild(std::move(merged));
}

void TopK::clear() noexcept {
  entries_.clear();
  groups_.clear();
  index_.clear();
  free_groups_ = front_ = back_ = kNone;
}

std::string TopK::repr() const {
  return format_repr("TopK", {{"k", k_}, {"tracked", size()}, {"min_count", min_count()}});
}

uint64_t TopK::size_in_bytes() const noexcept {
  uint64_t total = saturating_mul(k_, 32);
  for (const Entry& e : entries_) total = saturating_add(total, saturating_add(e.item.size(), 16));
  return total;
}

}  // namespace vorp
