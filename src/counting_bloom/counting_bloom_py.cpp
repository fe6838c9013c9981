// Python face of CountingBloomFilter: one table line per method over the core.
#include "counting_bloom/counting_bloom_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CBF = CountingBloomFilter;
using Persist = Persistence<CountingBloomFormat>;
using Pairs = ItemDigests<&CBF::item_pair>;

constexpr const char* kDescription =
    "A Bloom filter variant that supports deletion by using counters instead of bits.\n"
    "\n"
    "Each position uses a counter (8 bits). This allows items to be removed from\n"
    "the filter, but uses more memory than a standard Bloom filter.";

}  // namespace

void register_counting_bloom_filter(PyObject* module) {
  ClassDef<CBF> c("CountingBloomFilter",
                  "(expected_items=None, false_positive_rate=0.01, num_counters=None, num_hashes=None, seed=0)",
                  kDescription);
  c.constructor<&CBF::create>();
  c.method<"add", on_item<&CBF::add_item>>("add($self, item)\n--\n\nAdd an item to the filter.");
  // A failing add stops a batch; the items before it stay added.
  c.batch<"update", on_each<&CBF::insert, Pairs>>(
      "update($self, items)\n--\n\nAdd multiple items to the filter, releasing the GIL while hashing.");
  c.batch<"update_many", on_each<&CBF::insert, Pairs>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &CBF::add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", on_each<&CBF::add_hash, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"remove", on_item<&CBF::remove_item>>(
      "remove($self, item)\n--\n\nRemove one occurrence of an item previously added to the filter.\n\n"
      "Calling remove for an item that was not actually added can create false\n"
      "negatives, because a positive membership result may be a false positive.");
  c.method<"contains", on_item<&CBF::contains_item>>(
      "contains($self, item)\n--\n\nCheck if an item might be in the filter.");
  c.method<"query", on_item<&CBF::contains_item>>(
      "query($self, item)\n--\n\nCheck if an item might be in the filter (alias for contains).");
  c.batch<"query_many", map_each<&CBF::contains, Pairs>>(
      "query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", &CBF::contains_hash>(
      "contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", map_each<&CBF::contains_hash, Hashes>>(
      "query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"merge", &CBF::merge>("merge($self, other)\n--\n\nMerge another Counting Bloom filter into this one.");
  c.method<"copy", copy_of<CBF>>("copy($self)\n--\n\nCreate a deep copy of this filter.");
  c.method<"clear", &CBF::clear>("clear($self)\n--\n\nClear all items from the filter.");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize the filter to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize a filter from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad from a file.");
  c.getter<"num_counters", &CBF::num_counters>("Get the number of counters in the filter.");
  c.getter<"num_hashes", &CBF::num_hashes>("Get the number of hash functions used.");
  c.getter<"size_in_bytes", &CBF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CBF::seed>("Get the seed used for hashing.");
  c.method<"count", on_item<&CBF::count_item>>(
      "count($self, item)\n--\n\nReturn the minimum backing counter for an item.");
  c.method<"fill_ratio", &CBF::fill_ratio>("fill_ratio($self)\n--\n\nFraction of counters that are non-zero.");
  c.method<"health", &CBF::health>(
      "health($self)\n--\n\nReturn a compact operational health signal based on counter occupancy.");
  c.getter<"false_positive_rate", &CBF::false_positive_rate>(
      "Estimated false-positive rate based on the observed fill.");
  c.len<&CBF::count>();
  c.contains<on_item<&CBF::contains_item>>();
  c.repr<&CBF::repr>();
  c.finish(module);
}

}  // namespace vorp
