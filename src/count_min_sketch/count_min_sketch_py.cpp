// Python face of CountMinSketch: thin functions over the core, one table line each.
#include <string>
#include <vector>

#include "count_min_sketch/count_min_sketch.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CMS = CountMinSketch;

CMS construct(std::optional<uint64_t> width, std::optional<uint64_t> depth, std::optional<double> error_rate,
              std::optional<double> confidence, uint64_t seed) {
  return CMS::create(width, depth, error_rate, confidence, seed);
}

// The item is an Item (converted after the other arguments), so `count` is
// converted first, as documented.
void add(CMS& s, const Item& item, uint64_t count) { s.add_bytes(item.bytes(), count); }
void add_hash(CMS& s, uint64_t hash, uint64_t count) { s.add_hash(hash, count); }
void update(CMS& s, const Items& items) { s.update(items); }
void update_hashes(CMS& s, const Hashes& hashes) { s.update_hashes(hashes); }

uint64_t query(const CMS& s, const Item& item) { return s.query_bytes(item.bytes()); }
uint64_t query_hash(const CMS& s, uint64_t hash) { return s.query_hash(hash); }
std::vector<uint64_t> query_many(const CMS& s, const Items& items) {
  std::vector<uint64_t> out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = s.query_bytes(items[i]);
  return out;
}
std::vector<uint64_t> query_hashes(const CMS& s, const Hashes& hashes) {
  std::vector<uint64_t> out(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) out[i] = s.query_hash(hashes[i]);
  return out;
}

void merge(CMS& s, const CMS& other) { s.merge(other); }
uint64_t inner_product(const CMS& s, const CMS& other) { return s.inner_product(other); }
CMS copy(const CMS& s) { return s; }
void clear(CMS& s) { s.clear(); }

using Format = CountMinSketchFormat;
Bytes to_bytes(const CMS& s) { return persist::to_bytes<Format>(s); }
CMS from_bytes(const ByteSeq& data) { return persist::from_bytes<Format>(data.view()); }
std::string to_json(const CMS& s) { return persist::to_json<Format>(s); }
CMS from_json(const Text& data) { return persist::from_json<Format>(data.view()); }
void save(const CMS& s, const Text& path) { persist::save<Format>(s, path.str()); }
CMS load(const Text& path) { return persist::load<Format>(path.str()); }

uint64_t width(const CMS& s) { return s.width(); }
uint64_t depth(const CMS& s) { return s.depth(); }
uint64_t size_in_bytes(const CMS& s) { return s.size_in_bytes(); }
uint64_t seed(const CMS& s) { return s.seed(); }
uint64_t total_count(const CMS& s) { return s.total_count(); }
double error_rate(const CMS& s) { return s.error_rate(); }
double confidence(const CMS& s) { return s.confidence(); }
uint64_t error_bound(const CMS& s) { return s.error_bound(); }

std::string repr(const CMS& s) {
  return "CountMinSketch(width=" + std::to_string(s.width()) + ", depth=" + std::to_string(s.depth()) +
         ", total_count=" + std::to_string(s.total_count()) + ")";
}

constexpr const char* kDescription =
    "A probabilistic data structure for frequency estimation in data streams.\n"
    "\n"
    "Count-Min Sketch provides approximate frequency counts for items with\n"
    "guaranteed error bounds. It may overestimate counts but never underestimates.";

}  // namespace

void register_count_min_sketch(PyObject* module) {
  ClassDef<CMS> c("CountMinSketch", "(width=None, depth=None, error_rate=None, confidence=None, seed=0)",
                  kDescription);
  c.constructor<construct>();
  c.method<"add", add>("add($self, item, count=1)\n--\n\nAdd an item to the sketch.");
  c.method<"add_count", add>("add_count($self, item, count)\n--\n\nAdd an item with a specific count.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the sketch, releasing the GIL while hashing.");
  c.batch<"update_many", update>("update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash, count=1)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>("update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"query", query>("query($self, item)\n--\n\nQuery the estimated frequency of an item.");
  c.method<"count", query>("count($self, item)\n--\n\nGet estimated frequency (alias for query).");
  c.batch<"query_many", query_many>("query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"query_hash", query_hash>("query_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", query_hashes>("query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"merge", merge>("merge($self, other)\n--\n\nMerge another Count-Min Sketch into this one.");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy of this sketch.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear the sketch.");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave the sketch to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad a sketch from a file.");
  c.getter<"width", width>("Get the width (number of counters per row).");
  c.getter<"depth", depth>("Get the depth (number of rows/hash functions).");
  c.getter<"size_in_bytes", size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", seed>("Get the seed.");
  c.getter<"total_count", total_count>("Get the total count of all items.");
  c.method<"error_rate", error_rate>("error_rate($self)\n--\n\nGet the error rate (epsilon).");
  c.method<"confidence", confidence>("confidence($self)\n--\n\nGet the confidence level (1 - delta).");
  c.method<"error_bound", error_bound>(
      "error_bound($self)\n--\n\nMaximum additive error under the sketch's configured guarantee.");
  c.method<"inner_product", inner_product>(
      "inner_product($self, other)\n--\n\nEstimate the inner product with another sketch.");
  c.len<total_count>();
  c.subscript<query>();
  c.repr<repr>();
  c.finish(module);
}

}  // namespace vorp
