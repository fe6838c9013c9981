// Python face of BloomFilter: thin functions over the core, one table line each.
#include "bloom/bloom.h"
#include "bloom/bloom_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using BF = BloomFilter;
using Pairs = ItemDigests<&BF::item_pair>;

// Adding an item again changes only the count, so a column of a few
// dictionary values adds each value once with its number of uses.
void update(BF& bf, const Pairs& items) {
  update_counted<&BF::insert_repeated, insert_pairs<BF, Pairs>>(bf, items);
}

constexpr const char* kDescription =
    "A space-efficient probabilistic data structure for set membership testing.\n"
    "\n"
    "Bloom filters can have false positives but never false negatives: if\n"
    "`contains` returns False the item is definitely not in the set; if it\n"
    "returns True the item is probably in the set.\n"
    "\n"
    ">>> bf = BloomFilter(expected_items=10000)\n"
    ">>> bf.add(\"hello\")\n"
    ">>> \"hello\" in bf\n"
    "True\n"
    ">>> \"world\" in bf\n"
    "False";

}  // namespace

template <>
void register_class<BloomFilter>(PyObject* module) {
  ClassDef<BF> c("BloomFilter", kDescription);
  c.constructor<"(expected_items=None, false_positive_rate=0.01, num_bits=None, num_hashes=None, seed=0)",
                &BF::create>();
  c.method<
      "add($self, item)\n--\n\nAdd an item to the Bloom filter.\n\n"
      "Strings and bytes are hashed directly. Other objects use their string representation.",
      on_item<&BF::add_item>>();
  c.batch<
      "update($self, items)\n--\n\nAdd multiple items to the Bloom filter, releasing the GIL while hashing.",
      update>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.", update>();
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &BF::add_hash>();
  c.batch<
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes without re-encoding the source items.",
      insert_pairs<BF, Hashes>>();
  c.method<
      "contains($self, item)\n--\n\nCheck if an item might be in the Bloom filter.\n\n"
      "Returns True if the item might be in the set (possible false positive).\n"
      "Returns False if the item is definitely not in the set.",
      on_item<&BF::contains_item>>();
  c.method<"query($self, item)\n--\n\nCheck if an item might be in the Bloom filter (alias for contains).",
           on_item<&BF::contains_item>>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
          query_pairs<BF, Pairs>>();
  c.method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &BF::contains_hash>();
  c.batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
          query_pairs<BF, Hashes>>();
  c.method<
      "merge($self, other)\n--\n\nMerge another Bloom filter into this one (union operation).\n\n"
      "Both filters must have the same configuration (num_bits, num_hashes, seed).",
      &BF::merge>();
  c.method<
      "intersection($self, other)\n--\n\nCompute intersection with another Bloom filter.\n\n"
      "Returns a new filter containing items that might be in both filters.",
      &BF::intersection>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this Bloom filter.", copy_of<BF>>();
  c.method<"clear($self)\n--\n\nClear all items from the Bloom filter.", &BF::clear>();
  c.persistence<BloomFormat>("Serialize the Bloom filter to bytes (compact binary format).",
                             "Deserialize a Bloom filter from bytes.",
                             "Serialize the Bloom filter to a JSON string.",
                             "Deserialize a Bloom filter from a JSON string.",
                             "Save the Bloom filter to a file.", "Load a Bloom filter from a file.");
  c.getter<"num_bits", &BF::num_bits>("Get the number of bits in the filter.");
  c.getter<"num_hashes", &BF::num_hashes>("Get the number of hash functions used.");
  c.getter<"size_in_bytes", &BF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"false_positive_rate", &BF::false_positive_rate>(
      "Get the estimated false positive rate based on the observed fill.");
  c.getter<"seed", &BF::seed>("Get the seed used for hashing.");
  c.method<"bit_count($self)\n--\n\nGet the number of bits set to 1.", &BF::bit_count>();
  c.method<"fill_ratio($self)\n--\n\nGet the fill ratio (fraction of bits set).", &BF::fill_ratio>();
  c.method<
      "estimate_count($self)\n--\n\nEstimate the number of items in the filter based on fill ratio.\n\n"
      "This can be more accurate than `len()` after merging filters.",
      &BF::estimate_count>();
  c.method<"health($self)\n--\n\nReturn a compact operational health signal based on observed fill.",
           &BF::health>();
  c.method<
      "is_saturated($self)\n--\n\nWhether the observed fill is high enough to make estimates unreliable.",
      &BF::is_saturated>();
  c.len<&BF::count>();
  c.contains<on_item<&BF::contains_item>>();
  c.repr<&BF::repr>();
  c.union_op<merged_copy<BF, &BF::merge>>();
  c.intersection_op<&BF::intersection>();
  c.inplace_union<&BF::merge>();
  c.finish(module);
}

}  // namespace vorp
