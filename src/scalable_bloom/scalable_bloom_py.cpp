// Python face of ScalableBloomFilter: thin functions over the core, one table line each.
#include "module/frame.h"
#include "scalable_bloom/scalable_bloom_format.h"

namespace vorp {
namespace {

using SBF = ScalableBloomFilter;

SBF construct(uint64_t initial_capacity, double false_positive_rate, double growth_ratio, double fpr_ratio,
              uint64_t seed) {
  return SBF::create(initial_capacity, false_positive_rate, growth_ratio, fpr_ratio, seed);
}

void add(SBF& f, const Item& item) { f.insert(f.item_pair(item.bytes())); }
void add_hash(SBF& f, uint64_t hash) { f.insert(f.caller_pair(hash)); }
bool contains(const SBF& f, const Item& item) { return f.contains(f.item_pair(item.bytes())); }
bool contains_hash(const SBF& f, uint64_t hash) { return f.contains(f.caller_pair(hash)); }

// Only a growth that cannot be allocated fails; the items before it stay.
void update(SBF& f, const Items& items) {
  for (std::string_view item : items) f.insert(f.item_pair(item));
}
void update_hashes(SBF& f, const Hashes& hashes) {
  for (uint64_t hash : hashes) f.insert(f.caller_pair(hash));
}
std::vector<bool> query_many(const SBF& f, const Items& items) {
  std::vector<bool> found(items.size());
  for (size_t i = 0; i < items.size(); ++i) found[i] = f.contains(f.item_pair(items[i]));
  return found;
}
std::vector<bool> query_hashes(const SBF& f, const Hashes& hashes) {
  std::vector<bool> found(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) found[i] = f.contains(f.caller_pair(hashes[i]));
  return found;
}

SBF copy(const SBF& f) { return f; }
void clear(SBF& f) { f.clear(); }

Bytes to_bytes(const SBF& f) { return persist::to_bytes<ScalableBloomFormat>(f); }
SBF from_bytes(const ByteSeq& data) { return persist::from_bytes<ScalableBloomFormat>(data.view()); }
std::string to_json(const SBF& f) { return persist::to_json<ScalableBloomFormat>(f); }
SBF from_json(const Text& data) { return persist::from_json<ScalableBloomFormat>(data.view()); }
void save(const SBF& f, const Text& path) { persist::save<ScalableBloomFormat>(f, path.str()); }
SBF load(const Text& path) { return persist::load<ScalableBloomFormat>(path.str()); }

uint64_t num_slices(const SBF& f) { return f.num_slices(); }
uint64_t size_in_bytes(const SBF& f) { return f.size_in_bytes(); }
uint64_t seed(const SBF& f) { return f.seed(); }
uint64_t capacity(const SBF& f) { return f.capacity(); }
double false_positive_rate(const SBF& f) { return f.false_positive_rate(); }
std::string health(const SBF& f) { return f.health(); }
uint64_t length(const SBF& f) { return f.count(); }
std::string repr(const SBF& f) {
  return "ScalableBloomFilter(slices=" + std::to_string(f.num_slices()) + ", count=" + std::to_string(f.count()) +
         ", size=" + std::to_string(f.size_in_bytes()) + "B)";
}

constexpr const char* kDescription =
    "A Bloom filter that automatically scales to accommodate more items.\n"
    "\n"
    "Unlike a standard Bloom filter, it grows by adding new filter slices when\n"
    "the current one fills up, so it can hold an unknown number of items while\n"
    "keeping the target false positive rate.\n"
    "\n"
    ">>> sbf = ScalableBloomFilter(initial_capacity=1000)\n"
    ">>> sbf.update(f\"item_{i}\" for i in range(100000))\n"
    ">>> \"item_500\" in sbf\n"
    "True";

}  // namespace

void register_scalable_bloom_filter(PyObject* module) {
  ClassDef<SBF> c("ScalableBloomFilter",
                  "(initial_capacity=1000, false_positive_rate=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0)",
                  kDescription);
  c.constructor<construct>();
  c.method<"add", add>("add($self, item)\n--\n\nAdd an item to the filter.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.");
  c.batch<"update_many", update>("update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>("update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"contains", contains>("contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", contains>("query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", query_many>("query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", contains_hash>("contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_hashes>("query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear all items.");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to a JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from a JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad from a file.");
  c.getter<"num_slices", num_slices>("Number of filter slices.");
  c.getter<"num_filters", num_slices>("Backward-compatible alias for num_slices.");
  c.getter<"size_in_bytes", size_in_bytes>("Total memory footprint in bytes.");
  c.getter<"seed", seed>("Get the seed.");
  c.method<"capacity", capacity>("capacity($self)\n--\n\nCurrent total capacity across all slices.");
  c.method<"false_positive_rate", false_positive_rate>(
      "false_positive_rate($self)\n--\n\nDesign false-positive rate across the currently allocated slices.");
  c.method<"health", health>("health($self)\n--\n\nReturn a compact operational health signal.");
  c.len<length>();
  c.contains<contains>();
  c.repr<repr>();
  c.finish(module);
}

}  // namespace vorp
