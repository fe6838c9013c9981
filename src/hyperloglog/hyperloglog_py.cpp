// Python face of HyperLogLog: one table line per method over the core.
#include "hyperloglog/hyperloglog_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using HLL = HyperLogLog;
using Persist = Persistence<HyperLogLogFormat>;

constexpr const char* kDescription =
    "A probabilistic data structure for cardinality estimation.\n"
    "\n"
    "HyperLogLog can estimate the number of distinct elements in a multiset\n"
    "using a small, fixed amount of memory. It provides ~2% typical error\n"
    "with just a few kilobytes of memory.";

}  // namespace

void register_hyperloglog(PyObject* module) {
  ClassDef<HLL> c("HyperLogLog", "(precision=14, seed=0)", kDescription);
  c.constructor<construct_with<HLL, uint8_t, uint64_t>>();
  c.method<"add", on_item<&HLL::add_item>>("add($self, item)\n--\n\nAdd an item to the HyperLogLog counter.");
  c.batch<"update", on_each<&HLL::insert, ItemDigests<&HLL::item_hash>>>(
      "update($self, items)\n--\n\nAdd multiple items to the counter, releasing the GIL while hashing.");
  c.batch<"update_many", on_each<&HLL::insert, ItemDigests<&HLL::item_hash>>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &HLL::add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", on_each<&HLL::add_hash, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"cardinality", &HLL::cardinality>(
      "cardinality($self)\n--\n\nEstimate the cardinality (number of distinct elements).");
  c.method<"query", &HLL::cardinality>(
      "query($self)\n--\n\nQuery the estimated cardinality (alias for cardinality).");
  c.getter<"estimate", &HLL::cardinality>("Estimated cardinality as a property.");
  c.method<"confidence_interval", &HLL::confidence_interval>(
      "confidence_interval($self, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the cardinality estimate.");
  c.method<"merge", &HLL::merge>(
      "merge($self, other)\n--\n\nMerge another HyperLogLog into this one.\n\n"
      "After merging, this counter will estimate the cardinality of the union.");
  c.method<"copy", copy_of<HLL>>("copy($self)\n--\n\nCreate a deep copy of this counter.");
  c.method<"clear", &HLL::clear>("clear($self)\n--\n\nClear the counter.");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave the counter to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad a counter from a file.");
  c.getter<"precision", &HLL::precision>("Get the precision (number of bits for indexing).");
  c.getter<"size_in_bytes", &HLL::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &HLL::seed>("Get the seed.");
  c.getter<"standard_error", &HLL::standard_error>("Get the standard error of the estimate.");
  c.method<"relative_error", &HLL::relative_error>(
      "relative_error($self)\n--\n\nGet relative error (as a percentage).");
  c.len<&HLL::rounded_cardinality>();
  c.inplace_union<&HLL::merge>();
  c.repr<&HLL::repr>();
  c.union_op<merged_copy<HLL, &HLL::merge>>();
  c.finish(module);
}

}  // namespace vorp
