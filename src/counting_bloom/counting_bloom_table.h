// The Python table of CountingBloomFilter (in _vorp) and of
// CountingBloomFilterView, its read-only view of a saved file (in
// vorp._native): one table, whose lines that change a filter or make one
// from data belong to the instance only.
#pragma once

#include "counting_bloom/counting_bloom_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/item_methods.h"

namespace vorp {

// Declares one Python class on c for either storage kind. Reads are bound through S and writes
// through CBF under kInstance, so a method that changes the filter must go in such a branch.
// Batches of items go through Pairs, which derives hash pairs with item_pair, the same function
// the single-item calls use; both routes therefore reach the same counters.
template <class S>
void counting_bloom_table(PyObject* module, const char* name, const char* description) {
  using CBF = CountingBloomFilter;
  using Persist = PersistenceOf<CountingBloomFormat, S>;
  using Pairs = ItemDigests<&S::item_pair>;
  // A compile-time choice: for a view the constructor and the writes are discarded rather than
  // refused at run time.
  constexpr bool kInstance = kWritable<CountingBloomFormat, S>;
  ClassDef<S> c(name, description);
  if constexpr (kInstance) {
    // The names follow create's parameter order, and the defaults live in this text alone: create
    // itself has none. Calling with no arguments therefore reaches create with neither size given
    // and raises ValueError.
    c.template constructor<
        "(expected_items=None, false_positive_rate=0.01, num_counters=None, num_hashes=None, seed=0)",
        &CBF::create>();
    c.template method<"add($self, item)\n--\n\nAdd an item to the filter.", on_item<&CBF::add_item>>();
    // A failing add stops a batch; the items before it stay added.
    c.template batch<
        "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.",
        on_each<&CBF::insert, Pairs>>();
    // The same binding as update under a second name; change both together.
    c.template batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
                     on_each<&CBF::insert, Pairs>>();
    c.template method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &CBF::add_hash>();
    // Each hash goes through add_hash, which mixes in the seed, so it matches contains_hash and
    // query_hashes but not an add of the item it came from.
    c.template batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
                     on_each<&CBF::add_hash, Hashes>>();
    // Returns False when the item tests as absent. An item added twice needs two removes before
    // its counters give back both adds.
    c.template method<
        "remove($self, item)\n--\n\nRemove one occurrence of an item previously added to the filter.\n\n"
        "Calling remove for an item that was not actually added can create false\n"
        "negatives, because a positive membership result may be a false positive.",
        on_item<&CBF::remove_item>>();
  } else {
    // Members that only a view has, taking the place of the constructor and writes.
    add_view_members<CountingBloomFormat>(c);
  }
  c.template method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
                    on_item<&S::contains_item>>();
  c.template method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
                    on_item<&S::contains_item>>();
  // Calls contains on ready-made pairs, whereas the single query starts from bytes through
  // contains_item; the answers are the same.
  c.template batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
                   map_each<&S::contains, Pairs>>();
  c.template method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.",
                    &S::contains_hash>();
  c.template batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
                   map_each<&S::contains_hash, Hashes>>();
  if constexpr (kInstance) {
    c.template method<"merge($self, other)\n--\n\nMerge another Counting Bloom filter into this one.",
                      &CBF::merge>();
  }
  // Declared for both classes; on a view it is the way to get a filter that can be changed.
  c.template method<"copy($self)\n--\n\nCreate a deep copy of this filter.", &Persist::copy>();
  if constexpr (kInstance) {
    c.template method<"clear($self)\n--\n\nClear all items from the filter.", &CBF::clear>();
  }
  add_persistence<CountingBloomFormat>(
      c, "Serialize the filter to bytes.", "Deserialize a filter from bytes.", "Serialize to JSON string.",
      "Deserialize from JSON string.", "Save to a file.", "Load from a file.");
  c.template getter<"num_counters", &S::num_counters>("Get the number of counters in the filter.");
  c.template getter<"num_hashes", &S::num_hashes>("Get the number of hash functions used.");
  // Counts the counter array alone, one byte per counter, so it equals num_counters.
  c.template getter<"size_in_bytes", &S::size_in_bytes>("Get the memory footprint in bytes.");
  c.template getter<"seed", &S::seed>("Get the seed used for hashing.");
  // Python's count(item) is the smallest probed counter. The C++ member named count is the
  // filter's running total and is exposed as len instead.
  c.template method<"count($self, item)\n--\n\nReturn the minimum backing counter for an item.",
                    on_item<&S::count_item>>();
  c.template method<"fill_ratio($self)\n--\n\nFraction of counters that are non-zero.", &S::fill_ratio>();
  c.template method<
      "health($self)\n--\n\nReturn a compact operational health signal based on counter occupancy.",
      &S::health>();
  // A property, yet it scans every counter on each access, as fill_ratio() and health() do.
  c.template getter<"false_positive_rate", &S::false_positive_rate>(
      "Estimated false-positive rate based on the observed fill.");
  // Adds minus removes, so an item added three times contributes 3. It is not a number of distinct
  // items.
  c.template len<&S::count>();
  // Makes "item in filter" the same test as contains and query.
  c.template contains<on_item<&S::contains_item>>();
  c.template repr<&S::repr>();
  // Comes last, after every member has been declared on c.
  c.finish(module);
}

}  // namespace vorp
