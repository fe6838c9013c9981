// Python face of BloomFilter: thin functions over the core, one table line each.
#include "bloom/bloom.h"
#include "bloom/bloom_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using BF = BloomFilter;
using Persist = Persistence<BloomFormat>;
using Pairs = ItemDigests<&BF::item_pair>;

void add(BF& bf, const Item& item) { bf.insert(bf.item_pair(item.bytes())); }
void add_hash(BF& bf, uint64_t hash) { bf.insert(bf.caller_pair(hash)); }
bool contains(const BF& bf, const Item& item) { return bf.contains(bf.item_pair(item.bytes())); }
bool contains_hash(const BF& bf, uint64_t hash) { return bf.contains(bf.caller_pair(hash)); }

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

void register_bloom_filter(PyObject* module) {
  ClassDef<BF> c("BloomFilter",
                 "(expected_items=None, false_positive_rate=0.01, num_bits=None, num_hashes=None, seed=0)",
                 kDescription);
  c.constructor<&BF::create>();
  c.method<"add", add>(
      "add($self, item)\n--\n\nAdd an item to the Bloom filter.\n\n"
      "Strings and bytes are hashed directly. Other objects use their string representation.");
  c.batch<"update", insert_pairs<BF, Pairs>>(
      "update($self, items)\n--\n\nAdd multiple items to the Bloom filter, releasing the GIL while hashing.");
  c.batch<"update_many", insert_pairs<BF, Pairs>>("update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", insert_pairs<BF, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes without re-encoding the source items.");
  c.method<"contains", contains>(
      "contains($self, item)\n--\n\nCheck if an item might be in the Bloom filter.\n\n"
      "Returns True if the item might be in the set (possible false positive).\n"
      "Returns False if the item is definitely not in the set.");
  c.method<"query", contains>(
      "query($self, item)\n--\n\nCheck if an item might be in the Bloom filter (alias for contains).");
  c.batch<"query_many", query_pairs<BF, Pairs>>("query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"contains_hash", contains_hash>("contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_pairs<BF, Hashes>>("query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"merge", &BF::merge>(
      "merge($self, other)\n--\n\nMerge another Bloom filter into this one (union operation).\n\n"
      "Both filters must have the same configuration (num_bits, num_hashes, seed).");
  c.method<"intersection", &BF::intersection>(
      "intersection($self, other)\n--\n\nCompute intersection with another Bloom filter.\n\n"
      "Returns a new filter containing items that might be in both filters.");
  c.method<"copy", copy_of<BF>>("copy($self)\n--\n\nCreate a deep copy of this Bloom filter.");
  c.method<"clear", &BF::clear>("clear($self)\n--\n\nClear all items from the Bloom filter.");
  c.method<"to_bytes", &Persist::to_bytes>(
      "to_bytes($self)\n--\n\nSerialize the Bloom filter to bytes (compact binary format).");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize a Bloom filter from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize the Bloom filter to a JSON string.");
  c.static_method<"from_json", &Persist::from_json>(
      "from_json(data)\n--\n\nDeserialize a Bloom filter from a JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave the Bloom filter to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad a Bloom filter from a file.");
  c.getter<"num_bits", &BF::num_bits>("Get the number of bits in the filter.");
  c.getter<"num_hashes", &BF::num_hashes>("Get the number of hash functions used.");
  c.getter<"size_in_bytes", &BF::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"false_positive_rate", &BF::false_positive_rate>(
      "Get the estimated false positive rate based on the observed fill.");
  c.getter<"seed", &BF::seed>("Get the seed used for hashing.");
  c.method<"bit_count", &BF::bit_count>("bit_count($self)\n--\n\nGet the number of bits set to 1.");
  c.method<"fill_ratio", &BF::fill_ratio>("fill_ratio($self)\n--\n\nGet the fill ratio (fraction of bits set).");
  c.method<"estimate_count", &BF::estimate_count>(
      "estimate_count($self)\n--\n\nEstimate the number of items in the filter based on fill ratio.\n\n"
      "This can be more accurate than `len()` after merging filters.");
  c.method<"health", &BF::health>(
      "health($self)\n--\n\nReturn a compact operational health signal based on observed fill.");
  c.method<"is_saturated", &BF::is_saturated>(
      "is_saturated($self)\n--\n\nWhether the observed fill is high enough to make estimates unreliable.");
  c.len<&BF::count>();
  c.contains<contains>();
  c.repr<&BF::repr>();
  c.union_op<merged_copy<BF, &BF::merge>>();
  c.intersection_op<&BF::intersection>();
  c.inplace_union<&BF::merge>();
  c.finish(module);
}

}  // namespace vorp
