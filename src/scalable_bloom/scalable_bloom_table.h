// The Python table of ScalableBloomFilter (in _vorp) and of
// ScalableBloomFilterView, its read-only view of a saved file (in
// vorp._native): one table, whose lines that change a filter or make one
// from data belong to the instance only.
#pragma once

#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/item_methods.h"
#include "scalable_bloom/scalable_bloom_format.h"

namespace vorp {

// Reading methods are bound through S, so a view answers from its mapped words, while those that
// change a filter are bound through SBF.
template <class S>
void scalable_bloom_table(PyObject* module, const char* name, const char* description) {
  using SBF = ScalableBloomFilter;
  using Persist = PersistenceOf<ScalableBloomFormat, S>;
  using Pairs = ItemDigests<&S::item_pair>;
  constexpr bool kInstance = kWritable<ScalableBloomFormat, S>;
  ClassDef<S> c(name, description);
  if constexpr (kInstance) {
    // The defaults follow the parameter order of SBF::create. They give a first slice of capacity
    // 1000 and rate 0.005, half the requested rate, with the rest left to later slices.
    c.template constructor<
        "(initial_capacity=1000, false_positive_rate=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0)",
        &SBF::create>();
    c.template method<"add($self, item)\n--\n\nAdd an item to the filter.", on_item<&SBF::add_item>>();
    // Only a growth that cannot be allocated fails a batch; the items before it stay.
    c.template batch<
        "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.",
        insert_pairs<SBF, Pairs>>();
    // Bound to the same insert_pairs as update, so both names give the same result.
    c.template batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
                     insert_pairs<SBF, Pairs>>();
    // Caller hashes become pairs by another route than item bytes (caller_pair, not item_pair).
    // What is added here is therefore looked up with contains_hash or query_hashes, not with
    // contains.
    c.template method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &SBF::add_hash>();
    c.template batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
                     insert_pairs<SBF, Hashes>>();
  } else {
    add_view_members<ScalableBloomFormat>(c);
  }
  // False is certain for an item that was added to no slice's bits, while True can be a false
  // positive.
  c.template method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
                    on_item<&S::contains_item>>();
  c.template method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
                    on_item<&S::contains_item>>();
  c.template batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
                   query_pairs<S, Pairs>>();
  c.template method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.",
                    &S::contains_hash>();
  c.template batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
                   query_pairs<S, Hashes>>();
  c.template method<"copy($self)\n--\n\nCreate a deep copy.", &Persist::copy>();
  // Leaves one empty slice of the initial capacity, however many there were.
  if constexpr (kInstance) c.template method<"clear($self)\n--\n\nClear all items.", &SBF::clear>();
  add_persistence<ScalableBloomFormat>(c, "Serialize to bytes.", "Deserialize from bytes.",
                                       "Serialize to a JSON string.", "Deserialize from a JSON string.",
                                       "Save to a file.", "Load from a file.");
  // Can be 0 for a loaded filter, because validate_data accepts an empty slice list.
  c.template getter<"num_slices", &S::num_slices>("Number of filter slices.");
  c.template getter<"num_filters", &S::num_slices>("Backward-compatible alias for num_slices.");
  c.template getter<"size_in_bytes", &S::size_in_bytes>("Total memory footprint in bytes.");
  c.template getter<"seed", &S::seed>("Get the seed.");
  c.template method<"capacity($self)\n--\n\nCurrent total capacity across all slices.", &S::capacity>();
  // A new default filter reports 0.005, and the value rises towards 0.01 as slices are added.
  c.template method<
      "false_positive_rate($self)\n--\n\nDesign false-positive rate across the currently allocated slices.",
      &S::false_positive_rate>();
  c.template method<"health($self)\n--\n\nReturn a compact operational health signal.", &S::health>();
  // len() is the sum of the slice counts: adding one item twice to an empty filter gives 1.
  c.template len<&S::count>();
  // The `in` operator uses the same binding as contains and query, so the three agree.
  c.template contains<on_item<&S::contains_item>>();
  c.template repr<&S::repr>();
  c.finish(module);
}

}  // namespace vorp
