// Python face of ScalableBloomFilter: one table line per method over the core.
#include "module/common_methods.h"
#include "module/frame.h"
#include "scalable_bloom/scalable_bloom_format.h"

namespace vorp {
namespace {

using SBF = ScalableBloomFilter;
using Persist = Persistence<ScalableBloomFormat>;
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

void register_scalable_bloom_filter(PyObject* module) {
  ClassDef<SBF> c("ScalableBloomFilter",
                  "(initial_capacity=1000, false_positive_rate=0.01, growth_ratio=2.0, fpr_ratio=0.5, seed=0)",
                  kDescription);
  c.constructor<&SBF::create>();
  c.method<"add", on_item<&SBF::add_item>>("add($self, item)\n--\n\nAdd an item to the filter.");
  // Only a growth that cannot be allocated fails a batch; the items before it stay.
  c.batch<"update", insert_pairs<SBF, Pairs>>(
      "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.");
  c.batch<"update_many", insert_pairs<SBF, Pairs>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &SBF::add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", insert_pairs<SBF, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"contains", on_item<&SBF::contains_item>>(
      "contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", on_item<&SBF::contains_item>>(
      "query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", query_pairs<SBF, Pairs>>(
      "query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", &SBF::contains_hash>(
      "contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_pairs<SBF, Hashes>>(
      "query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"copy", copy_of<SBF>>("copy($self)\n--\n\nCreate a deep copy.");
  c.method<"clear", &SBF::clear>("clear($self)\n--\n\nClear all items.");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to a JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from a JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad from a file.");
  c.getter<"num_slices", &SBF::num_slices>("Number of filter slices.");
  c.getter<"num_filters", &SBF::num_slices>("Backward-compatible alias for num_slices.");
  c.getter<"size_in_bytes", &SBF::size_in_bytes>("Total memory footprint in bytes.");
  c.getter<"seed", &SBF::seed>("Get the seed.");
  c.method<"capacity", &SBF::capacity>("capacity($self)\n--\n\nCurrent total capacity across all slices.");
  c.method<"false_positive_rate", &SBF::false_positive_rate>(
      "false_positive_rate($self)\n--\n\nDesign false-positive rate across the currently allocated slices.");
  c.method<"health", &SBF::health>("health($self)\n--\n\nReturn a compact operational health signal.");
  c.len<&SBF::count>();
  c.contains<on_item<&SBF::contains_item>>();
  c.repr<&SBF::repr>();
  c.finish(module);
}

}  // namespace vorp
