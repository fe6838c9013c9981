// Python face of CountMinSketch: thin functions over the core, one table line each.
#include "count_min_sketch/count_min_sketch.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using CMS = CountMinSketch;

CMS construct(std::optional<uint64_t> width, std::optional<uint64_t> depth, std::optional<double> error_rate,
              std::optional<double> confidence, uint64_t seed) {
  return CMS::create(width, depth, error_rate, confidence, seed);
}

void add(CMS& s, const Item& item, uint64_t count) { s.add_bytes(item.bytes(), count); }

constexpr const char* kDescription =
    "A probabilistic data structure for frequency estimation in data streams.\n"
    "\n"
    "Count-Min Sketch provides approximate frequency counts for items with\n"
    "guaranteed error bounds. It may overestimate counts but never underestimates.";

}  // namespace

template <>
void register_class<CountMinSketch>(PyObject* module) {
  ClassDef<CMS> c("CountMinSketch", kDescription);
  c.constructor<"(width=None, depth=None, error_rate=None, confidence=None, seed=0)", construct>();
  c.method<"add($self, item, count=1)\n--\n\nAdd an item to the sketch.", add>();
  c.method<"add_count($self, item, count)\n--\n\nAdd an item with a specific count.", add>();
  c.batch<"update($self, items)\n--\n\nAdd multiple items to the sketch, releasing the GIL while hashing.",
          update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>();
  c.method<"add_hash($self, hash, count=1)\n--\n\nAdd a caller-provided 64-bit hash.", &CMS::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          &CMS::update_hashes<Hashes>>();
  c.method<"query($self, item)\n--\n\nQuery the estimated frequency of an item.",
           on_item<&CMS::query_bytes>>();
  c.method<"count($self, item)\n--\n\nGet estimated frequency (alias for query).",
           on_item<&CMS::query_bytes>>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
          map_each<&CMS::query_bytes, Items>>();
  c.method<"query_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &CMS::query_hash>();
  c.batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
          map_each<&CMS::query_hash, Hashes>>();
  c.method<"merge($self, other)\n--\n\nMerge another Count-Min Sketch into this one.", &CMS::merge>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this sketch.", copy_of<CMS>>();
  c.method<"clear($self)\n--\n\nClear the sketch.", &CMS::clear>();
  c.persistence<CountMinSketchFormat>("Serialize to bytes.", "Deserialize from bytes.",
                                      "Serialize to JSON string.", "Deserialize from JSON string.",
                                      "Save the sketch to a file.", "Load a sketch from a file.");
  c.getter<"width", &CMS::width>("Get the width (number of counters per row).");
  c.getter<"depth", &CMS::depth>("Get the depth (number of rows/hash functions).");
  c.getter<"size_in_bytes", &CMS::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &CMS::seed>("Get the seed.");
  c.getter<"total_count", &CMS::total_count>("Get the total count of all items.");
  c.method<"error_rate($self)\n--\n\nGet the error rate (epsilon).", &CMS::error_rate>();
  c.method<"confidence($self)\n--\n\nGet the confidence level (1 - delta).", &CMS::confidence>();
  c.method<"error_bound($self)\n--\n\nMaximum additive error under the sketch's configured guarantee.",
           &CMS::error_bound>();
  c.method<"inner_product($self, other)\n--\n\nEstimate the inner product with another sketch.",
           &CMS::inner_product>();
  c.len<&CMS::total_count>();
  c.subscript<on_item<&CMS::query_bytes>>();
  c.repr<&CMS::repr>();
  c.finish(module);
}

}  // namespace vorp
