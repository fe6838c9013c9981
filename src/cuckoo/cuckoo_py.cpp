// Python face of CuckooFilter: one table line per method over the core.
#include "cuckoo/cuckoo.h"
#include "cuckoo/cuckoo_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CF = CuckooFilter;
using Persist = Persistence<CuckooFormat>;
using Keys = ItemDigests<&CF::key_for_item>;

constexpr const char* kDescription =
    "A compact fixed-capacity membership filter with deletion support.\n"
    "\n"
    "As with any fingerprint-based filter, only remove items known to have\n"
    "been inserted: removing an absent item that tests positive can delete\n"
    "the colliding fingerprint of another item.";

}  // namespace

void register_cuckoo_filter(PyObject* module) {
  ClassDef<CF> c("CuckooFilter", "(capacity, seed=0)", kDescription);
  c.constructor<construct_with<CF, uint64_t, uint64_t>>();
  c.method<"add", on_item<&CF::add_item>>(
      "add($self, item)\n--\n\nAdd an item to the filter.\n"
      "Returns True if the item was added successfully, False if the filter is full.");
  c.batch<"update", count_accepted<&CF::insert, Keys>>(
      "update($self, items)\n--\n\nAdd multiple items to the filter.\n"
      "Returns the number of items successfully added.");
  c.batch<"update_many", count_accepted<&CF::insert, Keys>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &CF::add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", count_accepted<&CF::add_hash, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"contains", on_item<&CF::contains_item>>(
      "contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", on_item<&CF::contains_item>>(
      "query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", map_each<&CF::contains, Keys>>(
      "query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", &CF::contains_hash>(
      "contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", map_each<&CF::contains_hash, Hashes>>(
      "query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"remove", on_item<&CF::remove_item>>(
      "remove($self, item)\n--\n\nRemove an item from the filter.\n"
      "Returns True if a matching fingerprint was found and removed. Only call\n"
      "this for items known to have been inserted.");
  c.method<"copy", copy_of<CF>>("copy($self)\n--\n\nCreate a deep copy of this filter.");
  c.method<"clear", &CF::clear>("clear($self)\n--\n\nClear all items from the filter.");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize the filter to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize a filter from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave the filter to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad a filter from a file.");
  c.method<"capacity", &CF::capacity>("capacity($self)\n--\n\nGet the maximum capacity of the filter.");
  c.getter<"load_factor", &CF::load_factor>("Get the current load factor.");
  c.getter<"size_in_bytes", &CF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CF::seed>("Get the seed used for hashing.");
  c.method<"health", &CF::health>(
      "health($self)\n--\n\nReturn a compact operational health signal based on load factor.");
  c.len<&CF::count>();
  c.contains<on_item<&CF::contains_item>>();
  c.repr<&CF::repr>();
  c.finish(module);
}

}  // namespace vorp
