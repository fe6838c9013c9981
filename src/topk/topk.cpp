#include "topk/topk.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "utils/errors.h"

namespace vorp {

namespace {

constexpr uint64_t kMax = UINT64_MAX;

// Room reserved up front; a larger k grows on demand so that a huge k does
// not commit memory the tracker may never use.
constexpr uint64_t kEagerReserve = uint64_t{1} << 20;

inline uint64_t sat_add(uint64_t a, uint64_t b) noexcept {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

}  // namespace

TopK::TopK(uint64_t k) : k_(k) {
  if (k == 0) raise_value("k must be positive");
  const uint64_t room = std::min(k, kEagerReserve);
  slots_.reserve(room);
  index_.reserve(room);
}

TopK::TopK(uint64_t k, std::vector<TopKCounter> counters) : k_(k) { rebuild(std::move(counters)); }

TopK::TopK(const TopK& other) : TopK(other.k_, other.counters()) {}

TopK& TopK::operator=(const TopK& other) {
  if (this != &other) *this = TopK(other);
  return *this;
}

std::vector<TopKCounter> TopK::counters() const {
  std::vector<TopKCounter> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) out.push_back({s.entry->first, s.count, s.error});
  return out;
}

void TopK::rebuild(std::vector<TopKCounter> counters) {
  // Built aside and swapped in, so a failed allocation leaves the tracker whole.
  Index index;
  std::vector<Slot> slots;
  const uint64_t room = std::max<uint64_t>(counters.size(), std::min(k_, kEagerReserve));
  index.reserve(room);
  slots.reserve(room);
  for (TopKCounter& c : counters) {
    auto it = index.emplace(std::move(c.item), slots.size()).first;
    slots.push_back({&*it, c.count, c.error});
  }
  index_.swap(index);
  slots_.swap(slots);
}

void TopK::move_up(uint64_t i) noexcept {
  // Strictly smaller neighbours only: equal counts keep their order.
  while (i > 0 && slots_[i - 1].count < slots_[i].count) {
    std::swap(slots_[i - 1], slots_[i]);
    slots_[i - 1].entry->second = i - 1;
    slots_[i].entry->second = i;
    --i;
  }
}

void TopK::add_count(std::string_view item, uint64_t count) {
  if (count == 0) return;
  auto it = index_.find(item);
  if (it != index_.end()) {
    const uint64_t p = it->second;
    slots_[p].count = sat_add(slots_[p].count, count);
    move_up(p);
    return;
  }
  const uint64_t len = slots_.size();
  if (len < k_) {
    slots_.push_back({nullptr, count, 0});
    try {
      slots_.back().entry = &*index_.emplace(std::string(item), len).first;
    } catch (...) {
      slots_.pop_back();
      throw;
    }
    move_up(len);
    return;
  }
  // Full: the last counter (smallest count, latest among equals) is evicted.
  // Its index node is re-keyed in place, which reuses the node and usually
  // the key's buffer too.
  Slot& last = slots_[len - 1];
  const uint64_t floor = last.count;
  auto node = index_.extract(last.entry->first);
  try {
    node.key().assign(item.data(), item.size());
  } catch (...) {
    index_.insert(std::move(node));  // same size as before: no rehash
    throw;
  }
  node.mapped() = len - 1;
  last.entry = &*index_.insert(std::move(node)).position;
  last.count = sat_add(count, floor);
  last.error = floor;
  move_up(len - 1);
}

uint64_t TopK::query(std::string_view item) const noexcept {
  auto it = index_.find(item);
  return it == index_.end() ? 0 : slots_[it->second].count;
}

bool TopK::contains(std::string_view item) const noexcept {
  return index_.find(item) != index_.end();
}

void TopK::merge(const TopK& other) {
  if (k_ != other.k_)
    raise_value("Cannot merge: k mismatch (" + std::to_string(k_) + " vs " +
                std::to_string(other.k_) + ")");
  // Floors are the k-th counts, 0 for a list that is not full.
  const uint64_t self_floor = slots_.size() == k_ ? slots_[k_ - 1].count : 0;
  const uint64_t other_floor = other.slots_.size() == other.k_ ? other.slots_[k_ - 1].count : 0;

  std::vector<TopKCounter> merged;
  merged.reserve(slots_.size() + other.slots_.size());
  for (const Slot& s : slots_) {
    const std::string& item = s.entry->first;
    auto o = other.index_.find(item);
    if (o != other.index_.end()) {
      const Slot& os = other.slots_[o->second];
      merged.push_back({item, sat_add(s.count, os.count), sat_add(s.error, os.error)});
    } else {
      merged.push_back({item, sat_add(s.count, other_floor), sat_add(s.error, other_floor)});
    }
  }
  for (const Slot& os : other.slots_) {
    const std::string& item = os.entry->first;
    if (index_.find(item) == index_.end())
      merged.push_back({item, sat_add(os.count, self_floor), sat_add(os.error, self_floor)});
  }
  // Count descending, then item bytes ascending (unsigned, prefix first:
  // std::string's ordering). Items are unique, so the order is total.
  std::sort(merged.begin(), merged.end(), [](const TopKCounter& a, const TopKCounter& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.item < b.item;
  });
  if (merged.size() > k_) merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(k_), merged.end());
  rebuild(std::move(merged));
}

void TopK::validate_data(const TopKData& data) {
  if (data.version != kDataVersion) raise_value("Unsupported TopK data version");
  if (data.k == 0) raise_value("k must be positive");
  if (data.counters.size() > data.k) raise_value("number of counters exceeds k");
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> seen;
  seen.reserve(data.counters.size());
  for (const TopKCounter& c : data.counters) {
    if (c.error > c.count) raise_value("counter error exceeds count");
    if (!seen.insert(c.item).second) raise_value("duplicate tracked item");
  }
  for (size_t i = 1; i < data.counters.size(); ++i)
    if (data.counters[i - 1].count < data.counters[i].count)
      raise_value("counters must be sorted by descending count");
}

void TopK::clear() noexcept {
  slots_.clear();
  index_.clear();
}

uint64_t TopK::size_in_bytes() const noexcept {
  uint64_t total;
  if (__builtin_mul_overflow(k_, uint64_t{32}, &total)) total = kMax;
  for (const Slot& s : slots_) total = sat_add(total, sat_add(s.entry->first.size(), 16));
  return total;
}

}  // namespace vorp
