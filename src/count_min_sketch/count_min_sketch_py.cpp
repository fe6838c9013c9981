// Python face of CountMinSketch: thin functions over the core, one table line each.
#include "count_min_sketch/count_min_sketch.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using CMS = CountMinSketch;
using Persist = Persistence<CountMinSketchFormat>;

CMS construct(std::optional<uint64_t> width, std::optional<uint64_t> depth, std::optional<double> error_rate,
              std::optional<double> confidence, uint64_t seed) {
  return CMS::create(width, depth, error_rate, confidence, seed);
}

// An Item is converted after the other arguments, so `count` comes first.
void add(CMS& s, const Item& item, uint64_t count) { s.add_bytes(item.bytes(), count); }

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
  c.batch<"update", update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>(
      "update($self, items)\n--\n\nAdd multiple items to the sketch, releasing the GIL while hashing.");
  c.batch<"update_many", update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &CMS::add_hash>("add_hash($self, hash, count=1)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", &CMS::update_hashes<Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"query", on_item<&CMS::query_bytes>>("query($self, item)\n--\n\nQuery the estimated frequency of an item.");
  c.method<"count", on_item<&CMS::query_bytes>>("count($self, item)\n--\n\nGet estimated frequency (alias for query).");
  c.batch<"query_many", map_each<&CMS::query_bytes, Items>>(
      "query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.");
  c.method<"query_hash", &CMS::query_hash>("query_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.");
  c.batch<"query_hashes", map_each<&CMS::query_hash, Hashes>>(
      "query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.");
  c.method<"merge", &CMS::merge>("merge($self, other)\n--\n\nMerge another Count-Min Sketch into this one.");
  c.method<"copy", copy_of<CMS>>("copy($self)\n--\n\nCreate a deep copy of this sketch.");
  c.method<"clear", &CMS::clear>("clear($self)\n--\n\nClear the sketch.");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave the sketch to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad a sketch from a file.");
  c.getter<"width", &CMS::width>("Get the width (number of counters per row).");
  c.getter<"depth", &CMS::depth>("Get the depth (number of rows/hash functions).");
  c.getter<"size_in_bytes", &CMS::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CMS::seed>("Get the seed.");
  c.getter<"total_count", &CMS::total_count>("Get the total count of all items.");
  c.method<"error_rate", &CMS::error_rate>("error_rate($self)\n--\n\nGet the error rate (epsilon).");
  c.method<"confidence", &CMS::confidence>("confidence($self)\n--\n\nGet the confidence level (1 - delta).");
  c.method<"error_bound", &CMS::error_bound>(
      "error_bound($self)\n--\n\nMaximum additive error under the sketch's configured guarantee.");
  c.method<"inner_product", &CMS::inner_product>(
      "inner_product($self, other)\n--\n\nEstimate the inner product with another sketch.");
  c.len<&CMS::total_count>();
  c.subscript<on_item<&CMS::query_bytes>>();
  c.repr<&CMS::repr>();
  c.finish(module);
}

}  // namespace vorp
