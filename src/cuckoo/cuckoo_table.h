// The Python table of CuckooFilter (in _vorp) and of CuckooFilterView, its
// read-only view of a saved file (in vorp._native): one table, whose lines
// that change a filter or make one from data belong to the instance only.
#pragma once

#include "cuckoo/cuckoo.h"
#include "cuckoo/cuckoo_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/item_methods.h"

namespace vorp {

// Builds the Python class for S on one ClassDef, then hands it to the module. Items become a Key
// through key_for_item and caller hashes through key_for_hash; both routes end in the same insert
// and contains, so single and batch calls agree on where an entry lives. Reads are bound through
// S, which lets one line serve the instance and the mapped view, while changes are bound through
// CuckooFilter.
template <class S>
void cuckoo_table(PyObject* module, const char* name, const char* description) {
  using CF = CuckooFilter;
  using Persist = PersistenceOf<CuckooFormat, S>;
  using Keys = ItemDigests<&S::key_for_item>;
  // Being a compile-time constant, this discards the mutating lines when S is the view, so they
  // are not instantiated for a class that cannot change.
  constexpr bool kInstance = kWritable<CuckooFormat, S>;
  ClassDef<S> c(name, description);
  if constexpr (kInstance) {
    c.template constructor<"(capacity, seed=0)", construct_with<CF, uint64_t, uint64_t>>();
    c.template method<
        "add($self, item)\n--\n\nAdd an item to the filter.\n"
        "Returns True if the item was added successfully, False if the filter is full.",
        on_item<&CF::add_item>>();
    // Keys digests each item first, so this binds insert, which takes a Key, rather than add_item.
    // A refused insert changes nothing, so the result tells how many items went in, not which.
    c.template batch<
        "update($self, items)\n--\n\nAdd multiple items to the filter.\n"
        "Returns the number of items successfully added.",
        count_accepted<&CF::insert, Keys>>();
    c.template batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
                     count_accepted<&CF::insert, Keys>>();
    c.template method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &CF::add_hash>();
    // Each hash is passed as it is, and add_hash derives the Key itself.
    c.template batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
                     count_accepted<&CF::add_hash, Hashes>>();
  } else {
    add_view_members<CuckooFormat>(c);
  }
  c.template method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
                    on_item<&S::contains_item>>();
  c.template method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
                    on_item<&S::contains_item>>();
  c.template batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
                   map_each<&S::contains, Keys>>();
  c.template method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.",
                    &S::contains_hash>();
  c.template batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
                   map_each<&S::contains_hash, Hashes>>();
  if constexpr (kInstance) {
    // One call takes out at most one copy of the fingerprint, so other copies keep the item
    // testing positive.
    c.template method<
        "remove($self, item)\n--\n\nRemove an item from the filter.\n"
        "Returns True if a matching fingerprint was found and removed. Only call\n"
        "this for items known to have been inserted.",
        on_item<&CF::remove_item>>();
  }
  // Bound for both kinds: copying a view gives an ordinary CuckooFilter that can be changed.
  c.template method<"copy($self)\n--\n\nCreate a deep copy of this filter.", &Persist::copy>();
  if constexpr (kInstance) {
    c.template method<"clear($self)\n--\n\nClear all items from the filter.", &CF::clear>();
  }
  add_persistence<CuckooFormat>(c, "Serialize the filter to bytes.", "Deserialize a filter from bytes.",
                                "Serialize to JSON string.", "Deserialize from JSON string.",
                                "Save the filter to a file.", "Load a filter from a file.");
  c.template method<"capacity($self)\n--\n\nGet the maximum capacity of the filter.", &S::capacity>();
  // Divides by capacity, not by slots: 250 entries at capacity 1000 give 0.25 even when the table
  // has 2048 slots.
  c.template getter<"load_factor", &S::load_factor>("Get the current load factor.");
  // Covers the bucket array alone, at 8 bytes a bucket: 512 buckets give 4096.
  c.template getter<"size_in_bytes", &S::size_in_bytes>("Get the memory footprint in bytes.");
  c.template getter<"seed", &S::seed>("Get the seed used for hashing.");
  c.template method<"health($self)\n--\n\nReturn a compact operational health signal based on load factor.",
                    &S::health>();
  c.template len<&S::count>();
  c.template contains<on_item<&S::contains_item>>();
  c.template repr<&S::repr>();
  // Comes last, after the members above have been declared.
  c.finish(module);
}

}  // namespace vorp
