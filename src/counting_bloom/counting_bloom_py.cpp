// Python face of CountingBloomFilter: one table line per method over the core.
#include "counting_bloom/counting_bloom_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using CBF = CountingBloomFilter;
using Pairs = ItemDigests<&CBF::item_pair>;

constexpr const char* kDescription =
    "A Bloom filter variant that supports deletion by using counters instead of bits.\n"
    "\n"
    "Each position uses a counter (8 bits). This allows items to be removed from\n"
    "the filter, but uses more memory than a standard Bloom filter.";

}  // namespace

template <>
void register_class<CountingBloomFilter>(PyObject* module) {
  ClassDef<CBF> c("CountingBloomFilter", kDescription);
  c.constructor<"(expected_items=None, false_positive_rate=0.01, num_counters=None, num_hashes=None, seed=0)",
                &CBF::create>();
  c.method<"add($self, item)\n--\n\nAdd an item to the filter.", on_item<&CBF::add_item>>();
  // A failing add stops a batch; the items before it stay added.
  c.batch<"update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.",
          on_each<&CBF::insert, Pairs>>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          on_each<&CBF::insert, Pairs>>();
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &CBF::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          on_each<&CBF::add_hash, Hashes>>();
  c.method<
      "remove($self, item)\n--\n\nRemove one occurrence of an item previously added to the filter.\n\n"
      "Calling remove for an item that was not actually added can create false\n"
      "negatives, because a positive membership result may be a false positive.",
      on_item<&CBF::remove_item>>();
  c.method<"contains($self, item)\n--\n\nCheck if an item might be in the filter.",
           on_item<&CBF::contains_item>>();
  c.method<"query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).",
           on_item<&CBF::contains_item>>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
          map_each<&CBF::contains, Pairs>>();
  c.method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &CBF::contains_hash>();
  c.batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
          map_each<&CBF::contains_hash, Hashes>>();
  c.method<"merge($self, other)\n--\n\nMerge another Counting Bloom filter into this one.", &CBF::merge>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this filter.", copy_of<CBF>>();
  c.method<"clear($self)\n--\n\nClear all items from the filter.", &CBF::clear>();
  c.persistence<CountingBloomFormat>("Serialize the filter to bytes.", "Deserialize a filter from bytes.",
                                     "Serialize to JSON string.", "Deserialize from JSON string.",
                                     "Save to a file.", "Load from a file.");
  c.getter<"num_counters", &CBF::num_counters>("Get the number of counters in the filter.");
  c.getter<"num_hashes", &CBF::num_hashes>("Get the number of hash functions used.");
  c.getter<"size_in_bytes", &CBF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CBF::seed>("Get the seed used for hashing.");
  c.method<"count($self, item)\n--\n\nReturn the minimum backing counter for an item.",
           on_item<&CBF::count_item>>();
  c.method<"fill_ratio($self)\n--\n\nFraction of counters that are non-zero.", &CBF::fill_ratio>();
  c.method<"health($self)\n--\n\nReturn a compact operational health signal based on counter occupancy.",
           &CBF::health>();
  c.getter<"false_positive_rate", &CBF::false_positive_rate>(
      "Estimated false-positive rate based on the observed fill.");
  c.len<&CBF::count>();
  c.contains<on_item<&CBF::contains_item>>();
  c.repr<&CBF::repr>();
  c.finish(module);
}

}  // namespace vorp
