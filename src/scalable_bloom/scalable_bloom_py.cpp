// Python face of ScalableBloomFilter: one table line per method over the core.
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_methods.h"
#include "scalable_bloom/scalable_bloom_format.h"

namespace vorp {
namespace {

using SBF = ScalableBloomFilter;
using Pairs = ItemDigests<&SBF::item_pair>;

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

template <>
void register_class<ScalableBloomFilter>(PyObject* module) {
  ClassDef<SBF> c("ScalableBloomFilter", kDescription);
  c.constructor<"(initial_capacity=1000, false_positive_rate=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0)",
                &SBF::create>();
  c.method<"add($self, item)\n--\n\nAdd an item to the filter.", on_item<&SBF::add_item>>();
  // Only a growth that cannot be allocated fails a batch; the items before it stay.
  c.batch<"update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.",
          insert_pairs<SBF, Pairs>>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          insert_pairs<SBF, Pairs>>();
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &SBF::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          insert_pairs<SBF, Hashes>>();
  c.method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
           on_item<&SBF::contains_item>>();
  c.method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
           on_item<&SBF::contains_item>>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
          query_pairs<SBF, Pairs>>();
  c.method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &SBF::contains_hash>();
  c.batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
          query_pairs<SBF, Hashes>>();
  c.method<"copy($self)\n--\n\nCreate a deep copy.", copy_of<SBF>>();
  c.method<"clear($self)\n--\n\nClear all items.", &SBF::clear>();
  c.persistence<ScalableBloomFormat>("Serialize to bytes.", "Deserialize from bytes.",
                                     "Serialize to a JSON string.", "Deserialize from a JSON string.",
                                     "Save to a file.", "Load from a file.");
  c.getter<"num_slices", &SBF::num_slices>("Number of filter slices.");
  c.getter<"num_filters", &SBF::num_slices>("Backward-compatible alias for num_slices.");
  c.getter<"size_in_bytes", &SBF::size_in_bytes>("Total memory footprint in bytes.");
  c.getter<"seed", &SBF::seed>("Get the seed.");
  c.method<"capacity($self)\n--\n\nCurrent total capacity across all slices.", &SBF::capacity>();
  c.method<
      "false_positive_rate($self)\n--\n\nDesign false-positive rate across the currently allocated slices.",
      &SBF::false_positive_rate>();
  c.method<"health($self)\n--\n\nReturn a compact operational health signal.", &SBF::health>();
  c.len<&SBF::count>();
  c.contains<on_item<&SBF::contains_item>>();
  c.repr<&SBF::repr>();
  c.finish(module);
}

}  // namespace vorp
