// The Python table of BloomFilter (in _vorp) and of BloomFilterView, its
// read-only view of a saved file (in vorp._native): one table, whose lines
// that change a filter or make one from data belong to the instance only.
#pragma once

#include "bloom/bloom.h"
#include "bloom/bloom_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/item_methods.h"

namespace vorp {
namespace bloom_table_detail {

// Digests are made by S::item_pair, which uses the seed of the filter at hand, so they are not
// interchangeable between filters with different seeds.
template <class S>
using Pairs = ItemDigests<&S::item_pair>;

// The left side may be an instance or a view, but the right is an in-memory BloomFilter, matching
// the two instantiations in bloom.cpp. A further combination needs an instantiation there too.
template <class S>
BloomFilter intersection_with(const S& s, const BloomFilter& other) {
  return intersection(s, other);
}

// Adding an item again changes only the count, so a column of a few
// dictionary values adds each value once with its number of uses.
inline void update(BloomFilter& bf, const Pairs<BloomFilter>& items) {
  // insert_repeated leaves the same bits and the same saturated count as repeated single inserts,
  // so grouping equal values does not change the resulting filter.
  update_counted<&BloomFilter::insert_repeated, insert_pairs<BloomFilter, Pairs<BloomFilter>>>(bf, items);
}

}  // namespace bloom_table_detail

// Defines the Python class for S. Members outside the kInstance branches are built for both
// classes, so they may use only what BloomReads offers or what works on a const S; anything that
// writes belongs inside a branch.
template <class S>
void bloom_table(PyObject* module, const char* name, const char* description) {
  using namespace bloom_table_detail;
  using BF = BloomFilter;
  using Persist = PersistenceOf<BloomFormat, S>;
  constexpr bool kInstance = kWritable<BloomFormat, S>;
  ClassDef<S> c(name, description);
  // The branch not taken is discarded at compile time, so a view has no constructor or adding
  // methods at all, rather than ones that fail when called.
  if constexpr (kInstance) {
    // The names follow the parameter order of create, and the two must change together. Leaving
    // out both expected_items and num_bits passes this signature but makes create raise
    // ValueError.
    c.template constructor<
        "(expected_items=None, false_positive_rate=0.01, num_bits=None, num_hashes=None, seed=0)",
        &BF::create>();
    c.template method<
        "add($self, item)\n--\n\nAdd an item to the Bloom filter.\n\n"
        "Strings and bytes are hashed directly. Other objects use their string representation.",
        on_item<&BF::add_item>>();
    c.template batch<
        "update($self, items)\n--\n\nAdd multiple items to the Bloom filter, releasing the GIL while hashing.",
        update>();
    // Bound to the same function as update, so the two names cannot differ in result.
    c.template batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
                     update>();
    // The hash goes through caller_hash_pair, whereas add goes through hash_pair on the item's
    // bytes. Entries added by hash are therefore meant to be looked up with contains_hash or
    // query_hashes.
    c.template method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &BF::add_hash>();
    c.template batch<
        "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes without re-encoding the source "
        "items.",
        insert_pairs<BF, Hashes>>();
  } else {
    add_view_members<BloomFormat>(c);
  }
  c.template method<
      "contains($self, item)\n--\n\nCheck if an item might be in the Bloom filter.\n\n"
      "Returns True if the item might be in the set (possible false positive).\n"
      "Returns False if the item is definitely not in the set.",
      on_item<&S::contains_item>>();
  c.template method<
      "query($self, item)\n--\n\nCheck if an item might be in the Bloom filter (alias for contains).",
      on_item<&S::contains_item>>();
  c.template batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
                   query_pairs<S, Pairs<S>>>();
  c.template method<"contains_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.",
                    &S::contains_hash>();
  c.template batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
                   query_pairs<S, Hashes>>();
  // merge writes into the filter, so it is left out of a view; intersection below builds a new
  // filter and is offered on both.
  if constexpr (kInstance) {
    c.template method<
        "merge($self, other)\n--\n\nMerge another Bloom filter into this one (union operation).\n\n"
        "Both filters must have the same configuration (num_bits, num_hashes, seed).",
        &BF::merge>();
  }
  // The returned filter has a count of 0, so its len() is 0 even when bits are set; estimate_count
  // works from the bits instead.
  c.template method<
      "intersection($self, other)\n--\n\nCompute intersection with another Bloom filter.\n\n"
      "Returns a new filter containing items that might be in both filters.",
      intersection_with<S>>();
  // Copying a view gives an ordinary BloomFilter, which is the way to get a changeable filter from
  // a mapped file.
  c.template method<"copy($self)\n--\n\nCreate a deep copy of this Bloom filter.", &Persist::copy>();
  if constexpr (kInstance) {
    c.template method<"clear($self)\n--\n\nClear all items from the Bloom filter.", &BF::clear>();
  }
  add_persistence<BloomFormat>(c, "Serialize the Bloom filter to bytes (compact binary format).",
                               "Deserialize a Bloom filter from bytes.",
                               "Serialize the Bloom filter to a JSON string.",
                               "Deserialize a Bloom filter from a JSON string.",
                               "Save the Bloom filter to a file.", "Load a Bloom filter from a file.");
  c.template getter<"num_bits", &S::num_bits>("Get the number of bits in the filter.");
  c.template getter<"num_hashes", &S::num_hashes>("Get the number of hash functions used.");
  // Covers the word array alone: num_bits = 70 takes two words and reports 16.
  c.template getter<"size_in_bytes", &S::size_in_bytes>("Get the memory footprint in bytes.");
  // Reads like a stored attribute but scans the whole bit array on each access. It reflects the
  // present fill, not the rate passed to the constructor.
  c.template getter<"false_positive_rate", &S::false_positive_rate>(
      "Get the estimated false positive rate based on the observed fill.");
  c.template getter<"seed", &S::seed>("Get the seed used for hashing.");
  c.template method<"bit_count($self)\n--\n\nGet the number of bits set to 1.", &S::bit_count>();
  c.template method<"fill_ratio($self)\n--\n\nGet the fill ratio (fraction of bits set).", &S::fill_ratio>();
  c.template method<
      "estimate_count($self)\n--\n\nEstimate the number of items in the filter based on fill ratio.\n\n"
      "This can be more accurate than `len()` after merging filters.",
      &S::estimate_count>();
  // Shares the 0.8 limit with is_saturated, so "saturated" is returned exactly when that is true;
  // a change to one limit must be made in both.
  c.template method<"health($self)\n--\n\nReturn a compact operational health signal based on observed fill.",
                    &S::health>();
  c.template method<
      "is_saturated($self)\n--\n\nWhether the observed fill is high enough to make estimates unreliable.",
      &S::is_saturated>();
  // Counts insert operations, not distinct items: adding "a" twice gives 2.
  c.template len<&S::count>();
  c.template contains<on_item<&S::contains_item>>();
  c.template repr<&S::repr>();
  // The operators reuse merge and intersection_with, so they make the same configuration check as
  // the named methods.
  if constexpr (kInstance) {
    c.template union_op<merged_copy<BF, &BF::merge>>();
    c.template intersection_op<intersection_with<BF>>();
    c.template inplace_union<&BF::merge>();
  }
  c.finish(module);
}

}  // namespace vorp
