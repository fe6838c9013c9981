// Python face of HyperLogLog: thin functions over the core, one table line each.
#include "hyperloglog/hyperloglog_format.h"
#include "module/frame.h"

namespace vorp {
namespace {

using HLL = HyperLogLog;

HLL construct(uint8_t precision, uint64_t seed) { return HLL(precision, seed); }

void add(HLL& h, const Item& item) { h.add_bytes(item.bytes()); }
void add_hash(HLL& h, uint64_t hash) { h.add_hash(hash); }
void update(HLL& h, const Items& items) {
  for (std::string_view item : items) h.add_bytes(item);
}
void update_hashes(HLL& h, const Hashes& hashes) {
  for (uint64_t hash : hashes) h.add_hash(hash);
}

double cardinality(const HLL& h) { return h.cardinality(); }
std::pair<double, double> confidence_interval(const HLL& h, double confidence) {
  return h.confidence_interval(confidence);
}

void merge(HLL& h, const HLL& other) { h.merge(other); }
HLL union_of(const HLL& a, const HLL& b) {
  HLL result = a;
  result.merge(b);
  return result;
}
HLL copy(const HLL& h) { return h; }
void clear(HLL& h) { h.clear(); }
Bytes to_bytes(const HLL& h) { return persist::to_bytes<HyperLogLogFormat>(h); }
HLL from_bytes(const ByteSeq& data) { return persist::from_bytes<HyperLogLogFormat>(data.view()); }
std::string to_json(const HLL& h) { return persist::to_json<HyperLogLogFormat>(h); }
HLL from_json(const Text& data) { return persist::from_json<HyperLogLogFormat>(data.view()); }
void save(const HLL& h, const Text& path) { persist::save<HyperLogLogFormat>(h, path.str()); }
HLL load(const Text& path) { return persist::load<HyperLogLogFormat>(path.str()); }


uint64_t precision(const HLL& h) { return h.precision(); }
uint64_t size_in_bytes(const HLL& h) { return h.num_registers(); }
uint64_t seed(const HLL& h) { return h.seed(); }
double standard_error(const HLL& h) { return h.standard_error(); }
double relative_error(const HLL& h) { return h.relative_error(); }
uint64_t length(const HLL& h) { return h.rounded_cardinality(); }
std::string repr(const HLL& h) { return h.repr(); }

constexpr const char* kDescription =
    "A probabilistic data structure for cardinality estimation.\n"
    "\n"
    "HyperLogLog can estimate the number of distinct elements in a multiset\n"
    "using a small, fixed amount of memory. It provides ~2% typical error\n"
    "with just a few kilobytes of memory.";

}  // namespace

void register_hyperloglog(PyObject* module) {
  ClassDef<HLL> c("HyperLogLog", "(precision=14, seed=0)", kDescription);
  c.constructor<construct>();
  c.method<"add", add>("add($self, item)\n--\n\nAdd an item to the HyperLogLog counter.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the counter, releasing the GIL while hashing.");
  c.batch<"update_many", update>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"cardinality", cardinality>(
      "cardinality($self)\n--\n\nEstimate the cardinality (number of distinct elements).");
  c.method<"query", cardinality>(
      "query($self)\n--\n\nQuery the estimated cardinality (alias for cardinality).");
  c.getter<"estimate", cardinality>("Estimated cardinality as a property.");
  c.method<"confidence_interval", confidence_interval>(
      "confidence_interval($self, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the cardinality estimate.");
  c.method<"merge", merge>(
      "merge($self, other)\n--\n\nMerge another HyperLogLog into this one.\n\n"
      "After merging, this counter will estimate the cardinality of the union.");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy of this counter.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear the counter.");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave the counter to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad a counter from a file.");
  c.getter<"precision", precision>("Get the precision (number of bits for indexing).");
  c.getter<"size_in_bytes", size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", seed>("Get the seed.");
  c.getter<"standard_error", standard_error>("Get the standard error of the estimate.");
  c.method<"relative_error", relative_error>(
      "relative_error($self)\n--\n\nGet relative error (as a percentage).");
  c.len<length>();
  c.inplace_union<merge>();
  c.repr<repr>();
  c.union_op<union_of>();
  c.finish(module);
}

}  // namespace vorp
