// Python face of CountingBloomFilter: thin functions over the core, one table line each.
#include "counting_bloom/counting_bloom_format.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CBF = CountingBloomFilter;

CBF construct(std::optional<uint64_t> expected_items, double false_positive_rate,
              std::optional<uint64_t> num_counters, std::optional<uint32_t> num_hashes, uint64_t seed) {
  return CBF::create(expected_items, false_positive_rate, num_counters, num_hashes, seed);
}

void add(CBF& f, const Item& item) { f.insert(f.item_pair(item.bytes())); }
void add_hash(CBF& f, uint64_t hash) { f.insert(f.caller_pair(hash)); }
bool contains(const CBF& f, const Item& item) { return f.contains(f.item_pair(item.bytes())); }
bool contains_hash(const CBF& f, uint64_t hash) { return f.contains(f.caller_pair(hash)); }
bool remove(CBF& f, const Item& item) { return f.remove(f.item_pair(item.bytes())); }
uint8_t count(const CBF& f, const Item& item) { return f.min_counter(f.item_pair(item.bytes())); }

// A failing add stops the batch; the items before it stay added.
void update(CBF& f, const Items& items) {
  for (std::string_view item : items) f.insert(f.item_pair(item));
}
void update_hashes(CBF& f, const Hashes& hashes) {
  for (uint64_t hash : hashes) f.insert(f.caller_pair(hash));
}
std::vector<bool> query_many(const CBF& f, const Items& items) {
  std::vector<bool> found(items.size());
  for (size_t i = 0; i < items.size(); ++i) found[i] = f.contains(f.item_pair(items[i]));
  return found;
}
std::vector<bool> query_hashes(const CBF& f, const Hashes& hashes) {
  std::vector<bool> found(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) found[i] = f.contains(f.caller_pair(hashes[i]));
  return found;
}

void merge(CBF& f, const CBF& other) { f.merge(other); }
CBF copy(const CBF& f) { return f; }
void clear(CBF& f) { f.clear(); }

Bytes to_bytes(const CBF& f) { return persist::to_bytes<CountingBloomFormat>(f); }
CBF from_bytes(const ByteSeq& data) { return persist::from_bytes<CountingBloomFormat>(data.view()); }
std::string to_json(const CBF& f) { return persist::to_json<CountingBloomFormat>(f); }
CBF from_json(const Text& data) { return persist::from_json<CountingBloomFormat>(data.view()); }
void save(const CBF& f, const Text& path) { persist::save<CountingBloomFormat>(f, path.str()); }
CBF load(const Text& path) { return persist::load<CountingBloomFormat>(path.str()); }

uint64_t num_counters(const CBF& f) { return f.num_counters(); }
uint64_t num_hashes(const CBF& f) { return f.num_hashes(); }
uint64_t size_in_bytes(const CBF& f) { return f.size_in_bytes(); }
uint64_t seed(const CBF& f) { return f.seed(); }
double fill_ratio(const CBF& f) { return f.fill_ratio(); }
double false_positive_rate(const CBF& f) { return f.false_positive_rate(); }
std::string health(const CBF& f) { return f.health(); }
uint64_t length(const CBF& f) { return f.count(); }
std::string repr(const CBF& f) {
  return "CountingBloomFilter(num_counters=" + std::to_string(f.num_counters()) +
         ", num_hashes=" + std::to_string(f.num_hashes()) + ", count=" + std::to_string(f.count()) + ")";
}

constexpr const char* kDescription =
    "A Bloom filter variant that supports deletion by using counters instead of bits.\n"
    "\n"
    "Each position uses a counter (8 bits). This allows items to be removed from\n"
    "the filter, but uses more memory than a standard Bloom filter.";

}  // namespace

void register_counting_bloom_filter(PyObject* module) {
  ClassDef<CBF> c("CountingBloomFilter",
                  "(expected_items=None, false_positive_rate=0.01, num_counters=None, num_hashes=None, seed=0)",
                  kDescription);
  c.constructor<construct>();
  c.method<"add", add>("add($self, item)\n--\n\nAdd an item to the filter.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.");
  c.batch<"update_many", update>("update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>("update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"remove", remove>(
      "remove($self, item)\n--\n\nRemove one occurrence of an item previously added to the filter.\n\n"
      "Calling remove for an item that was not actually added can create false\n"
      "negatives, because a positive membership result may be a false positive.");
  c.method<"contains", contains>("contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", contains>("query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", query_many>("query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", contains_hash>("contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_hashes>("query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"merge", merge>("merge($self, other)\n--\n\nMerge another Counting Bloom filter into this one.");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy of this filter.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear all items from the filter.");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize the filter to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize a filter from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad from a file.");
  c.getter<"num_counters", num_counters>(nullptr);
  c.getter<"num_hashes", num_hashes>(nullptr);
  c.getter<"size_in_bytes", size_in_bytes>(nullptr);
  c.getter<"seed", seed>(nullptr);
  c.method<"count", count>("count($self, item)\n--\n\nReturn the minimum backing counter for an item.");
  c.method<"fill_ratio", fill_ratio>("fill_ratio($self)\n--\n\nFraction of counters that are non-zero.");
  c.method<"health", health>(
      "health($self)\n--\n\nReturn a compact operational health signal based on counter occupancy.");
  c.getter<"false_positive_rate", false_positive_rate>("Estimated false-positive rate based on the observed fill.");
  c.len<length>();
  c.contains<contains>();
  c.repr<repr>();
  c.finish(module);
}

}  // namespace vorp
