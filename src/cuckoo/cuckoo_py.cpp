// Python face of CuckooFilter: one table line per method over the core.
#include "cuckoo/cuckoo.h"
#include "cuckoo/cuckoo_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using CF = CuckooFilter;
using Keys = ItemDigests<&CF::key_for_item>;

constexpr const char* kDescription =
    "A compact fixed-capacity membership filter with deletion support.\n"
    "\n"
    "As with any fingerprint-based filter, only remove items known to have\n"
    "been inserted: removing an absent item that tests positive can delete\n"
    "the colliding fingerprint of another item.";

}  // namespace

template <>
void register_class<CuckooFilter>(PyObject* module) {
  ClassDef<CF> c("CuckooFilter", kDescription);
  c.constructor<"(capacity, seed=0)", construct_with<CF, uint64_t, uint64_t>>();
  c.method<
      "add($self, item)\n--\n\nAdd an item to the filter.\n"
      "Returns True if the item was added successfully, False if the filter is full.",
      on_item<&CF::add_item>>();
  c.batch<
      "update($self, items)\n--\n\nAdd multiple items to the filter.\n"
      "Returns the number of items successfully added.",
      count_accepted<&CF::insert, Keys>>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          count_accepted<&CF::insert, Keys>>();
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &CF::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          count_accepted<&CF::add_hash, Hashes>>();
  c.method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
           on_item<&CF::contains_item>>();
  c.method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
           on_item<&CF::contains_item>>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
          map_each<&CF::contains, Keys>>();
  c.method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &CF::contains_hash>();
  c.batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
          map_each<&CF::contains_hash, Hashes>>();
  c.method<
      "remove($self, item)\n--\n\nRemove an item from the filter.\n"
      "Returns True if a matching fingerprint was found and removed. Only call\n"
      "this for items known to have been inserted.",
      on_item<&CF::remove_item>>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this filter.", copy_of<CF>>();
  c.method<"clear($self)\n--\n\nClear all items from the filter.", &CF::clear>();
  c.persistence<CuckooFormat>("Serialize the filter to bytes.", "Deserialize a filter from bytes.",
                              "Serialize to JSON string.", "Deserialize from JSON string.",
                              "Save the filter to a file.", "Load a filter from a file.");
  c.method<"capacity($self)\n--\n\nGet the maximum capacity of the filter.", &CF::capacity>();
  c.getter<"load_factor", &CF::load_factor>("Get the current load factor.");
  c.getter<"size_in_bytes", &CF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CF::seed>("Get the seed used for hashing.");
  c.method<"health($self)\n--\n\nReturn a compact operational health signal based on load factor.",
           &CF::health>();
  c.len<&CF::count>();
  c.contains<on_item<&CF::contains_item>>();
  c.repr<&CF::repr>();
  c.finish(module);
}

}  // namespace vorp
