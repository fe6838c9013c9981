// Python face of HyperLogLog: one table line per method over the core.
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "hyperloglog/hyperloglog_format.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using HLL = HyperLogLog;
using Digests = ItemDigests<&HLL::item_hash>;

// Adding an item again changes only the count, so a column of a few
// dictionary values adds each value once with its number of uses.
void update(HLL& hll, const Digests& items) {
  // Both routes leave the same registers, since a repeat cannot raise a rank. The first takes a
  // digest with its number of uses, the second inserts the digests one by one.
  update_counted<&HLL::insert_repeated, on_each<&HLL::insert, Digests>>(hll, items);
}

constexpr const char* kHyperLogLogDescription =
    "A probabilistic data structure for cardinality estimation.\n"
    "\n"
    "HyperLogLog can estimate the number of distinct elements in a multiset\n"
    "using a small, fixed amount of memory. It provides ~2% typical error\n"
    "with just a few kilobytes of memory.";

}  // namespace

// In each string the part up to the "--" and blank line is the signature CPython hands to inspect
// and help(), and the rest is the docstring. Keep that separator exact, or the signature turns
// into docstring text.
template <>
void register_class<HyperLogLog>(PyObject* module) {
  ClassDef<HLL> c("HyperLogLog", kHyperLogLogDescription);
  // The default precision of 14 means 1 << 14 = 16384 one-byte registers, and each step up doubles
  // them.
  c.constructor<"(precision=14, seed=0)", construct_with<HLL, uint8_t, uint64_t>>();
  c.method<"add($self, item)\n--\n\nAdd an item to the HyperLogLog counter.", on_item<&HLL::add_item>>();
  c.batch<"update($self, items)\n--\n\nAdd multiple items to the counter, releasing the GIL while hashing.",
          in_checked_parts<update>>();
  // Bound to the same function as update, so the two names cannot drift apart.
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          in_checked_parts<update>>();
  // The caller's value goes in without item_hash, here and in update_hashes.
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &HLL::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          on_each<&HLL::add_hash, Hashes>>();
  c.method<"cardinality($self)\n--\n\nEstimate the cardinality (number of distinct elements).",
           &HLL::cardinality>();
  c.method<"query($self)\n--\n\nQuery the estimated cardinality (alias for cardinality).",
           &HLL::cardinality>();
  c.getter<"estimate", &HLL::cardinality>("Estimated cardinality as a property.");
  c.method<
      "confidence_interval($self, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the cardinality estimate.",
      &HLL::confidence_interval>();
  c.method<
      "merge($self, other)\n--\n\nMerge another HyperLogLog into this one.\n\n"
      "After merging, this counter will estimate the cardinality of the union.",
      &HLL::merge>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this counter.", copy_of<HLL>>();
  c.method<"clear($self)\n--\n\nClear the counter.", &HLL::clear>();
  // A loaded record must pass validate_data: at precision 14 that means exactly 16384 registers,
  // none with a rank above 65 - 14 = 51.
  c.persistence<HyperLogLogFormat>("Serialize to bytes.", "Deserialize from bytes.",
                                   "Serialize to JSON string.", "Deserialize from JSON string.",
                                   "Save the counter to a file.", "Load a counter from a file.");
  c.getter<"precision", &HLL::precision>("Get the precision (number of bits for indexing).");
  c.getter<"size_in_bytes", &HLL::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &HLL::seed>("Get the seed.");
  c.getter<"standard_error", &HLL::standard_error>("Get the standard error of the estimate.");
  c.method<"relative_error($self)\n--\n\nGet relative error (as a percentage).", &HLL::relative_error>();
  // Python's len() accepts only an integer, hence the rounded form rather than cardinality.
  c.len<&HLL::rounded_cardinality>();
  c.inplace_union<&HLL::merge>();
  c.repr<&HLL::repr>();
  // The merge goes into a copy, so both operands of the union stay as they were, while the
  // in-place form above changes the left one.
  c.union_op<merged_copy<HLL, &HLL::merge>>();
  c.finish(module);
}

}  // namespace vorp
