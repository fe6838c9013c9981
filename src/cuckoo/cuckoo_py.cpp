// Python face of CuckooFilter: thin functions over the core, one table line each.
#include "cuckoo/cuckoo.h"
#include "cuckoo/cuckoo_format.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CF = CuckooFilter;

CF construct(uint64_t capacity, std::optional<uint64_t> seed) { return CF(capacity, seed.value_or(0)); }

bool add(CF& cf, const Item& item) { return cf.insert(cf.key_for_item(item.bytes())); }
bool add_hash(CF& cf, uint64_t hash) { return cf.insert(cf.key_for_hash(hash)); }
bool contains(const CF& cf, const Item& item) { return cf.contains(cf.key_for_item(item.bytes())); }
bool contains_hash(const CF& cf, uint64_t hash) { return cf.contains(cf.key_for_hash(hash)); }
bool remove(CF& cf, const Item& item) { return cf.remove(cf.key_for_item(item.bytes())); }

uint64_t update(CF& cf, const Items& items) {
  uint64_t stored = 0;
  for (std::string_view item : items) stored += cf.insert(cf.key_for_item(item));
  return stored;
}
uint64_t update_hashes(CF& cf, const Hashes& hashes) {
  uint64_t stored = 0;
  for (uint64_t hash : hashes) stored += cf.insert(cf.key_for_hash(hash));
  return stored;
}
std::vector<bool> query_many(const CF& cf, const Items& items) {
  std::vector<bool> found(items.size());
  for (size_t i = 0; i < items.size(); ++i) found[i] = cf.contains(cf.key_for_item(items[i]));
  return found;
}
std::vector<bool> query_hashes(const CF& cf, const Hashes& hashes) {
  std::vector<bool> found(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) found[i] = cf.contains(cf.key_for_hash(hashes[i]));
  return found;
}

CF copy(const CF& cf) { return cf; }
void clear(CF& cf) { cf.clear(); }

Bytes to_bytes(const CF& cf) { return persist::to_bytes<CuckooFormat>(cf); }
CF from_bytes(const ByteSeq& data) { return persist::from_bytes<CuckooFormat>(data.view()); }
std::string to_json(const CF& cf) { return persist::to_json<CuckooFormat>(cf); }
CF from_json(const Text& data) { return persist::from_json<CuckooFormat>(data.view()); }
void save(const CF& cf, const Text& path) { persist::save<CuckooFormat>(cf, path.str()); }
CF load(const Text& path) { return persist::load<CuckooFormat>(path.str()); }

uint64_t capacity(const CF& cf) { return cf.capacity(); }
double load_factor(const CF& cf) { return cf.load_factor(); }
uint64_t size_in_bytes(const CF& cf) { return cf.size_in_bytes(); }
uint64_t seed(const CF& cf) { return cf.seed(); }
std::string health(const CF& cf) { return cf.health(); }
uint64_t length(const CF& cf) { return cf.count(); }
std::string repr(const CF& cf) { return cf.repr(); }

constexpr const char* kDescription =
    "A compact fixed-capacity membership filter with deletion support.\n"
    "\n"
    "As with any fingerprint-based filter, only remove items known to have\n"
    "been inserted: removing an absent item that tests positive can delete\n"
    "the colliding fingerprint of another item.";

}  // namespace

void register_cuckoo_filter(PyObject* module) {
  ClassDef<CF> c("CuckooFilter", "(capacity, seed=0)", kDescription);
  c.constructor<construct>();
  c.method<"add", add>(
      "add($self, item)\n--\n\nAdd an item to the filter.\n"
      "Returns True if the item was added successfully, False if the filter is full.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the filter.\n"
      "Returns the number of items successfully added.");
  c.batch<"update_many", update>("update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>("update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"contains", contains>("contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", contains>(
      "query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", query_many>("query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", contains_hash>("contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_hashes>("query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"remove", remove>(
      "remove($self, item)\n--\n\nRemove an item from the filter.\n"
      "Returns True if a matching fingerprint was found and removed. Only call\n"
      "this for items known to have been inserted.");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy of this filter.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear all items from the filter.");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize the filter to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize a filter from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave the filter to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad a filter from a file.");
  c.method<"capacity", capacity>("capacity($self)\n--\n\nGet the maximum capacity of the filter.");
  c.getter<"load_factor", load_factor>("Get the current load factor.");
  c.getter<"size_in_bytes", size_in_bytes>(nullptr);
  c.getter<"seed", seed>(nullptr);
  c.method<"health", health>(
      "health($self)\n--\n\nReturn a compact operational health signal based on load factor.");
  c.len<length>();
  c.contains<contains>();
  c.repr<repr>();
  c.finish(module);
}

}  // namespace vorp
