// The Python table of CountMinSketch (in _vorp) and of CountMinSketchView,
// its read-only view of a saved file (in vorp._native): one table, whose
// lines that change a sketch or make one from data belong to the instance
// only.
#pragma once

#include <optional>

#include "count_min_sketch/count_min_sketch.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/item_methods.h"

namespace vorp {
namespace count_min_sketch_table_detail {

// Python's None arrives here as an empty optional. No argument is checked or defaulted on the way:
// create alone decides which combinations of width, depth, error_rate and confidence make a
// sketch.
inline CountMinSketch construct(std::optional<uint64_t> width, std::optional<uint64_t> depth,
                                std::optional<double> error_rate, std::optional<double> confidence,
                                uint64_t seed) {
  return CountMinSketch::create(width, depth, error_rate, confidence, seed);
}

// Serves both add and add_count. The count of 1 is a default of add's Python signature only, so
// C++ callers and add_count must pass one.
inline void add(CountMinSketch& s, const Item& item, uint64_t count) { s.add_bytes(item.bytes(), count); }

// The left side may be an instance or a view, but other is an instance for both. A view can
// therefore be multiplied with a sketch in memory, while a second view has to be copied first.
template <class S>
uint64_t inner_product(const S& s, const CountMinSketch& other) {
  return s.inner_product(other);
}

}  // namespace count_min_sketch_table_detail

// Declares one Python class on c and hands it to the module. The reads are bound through S, so
// each storage kind runs its own instantiation of them; the writes are bound through CMS and sit
// under kInstance. A new method that changes the sketch belongs in such a branch, or the view's
// table would try to bind it too.
template <class S>
void count_min_sketch_table(PyObject* module, const char* name, const char* description) {
  using namespace count_min_sketch_table_detail;
  using CMS = CountMinSketch;
  using Persist = PersistenceOf<CountMinSketchFormat, S>;
  // Decided at compile time: the branch not taken is discarded for this S, so a view's table never
  // instantiates the constructor or the writes.
  constexpr bool kInstance = kWritable<CountMinSketchFormat, S>;
  ClassDef<S> c(name, description);
  if constexpr (kInstance) {
    // The names in the signature text must stay in the order of construct's parameters: width,
    // depth, error_rate, confidence, seed.
    c.template constructor<"(width=None, depth=None, error_rate=None, confidence=None, seed=0)", construct>();
    c.template method<"add($self, item, count=1)\n--\n\nAdd an item to the sketch.", add>();
    c.template method<"add_count($self, item, count)\n--\n\nAdd an item with a specific count.", add>();
    c.template batch<
        "update($self, items)\n--\n\nAdd multiple items to the sketch, releasing the GIL while hashing.",
        update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>();
    // Same binding as update, template arguments included, so the two names cannot drift apart
    // unless one line is edited alone.
    c.template batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
                     update_counted<&CMS::add_bytes, &CMS::update<Items>, Items>>();
    // Binds the member directly, since a caller's hash needs no conversion from an item to bytes.
    c.template method<"add_hash($self, hash, count=1)\n--\n\nAdd a caller-provided 64-bit hash.",
                      &CMS::add_hash>();
    c.template batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
                     &CMS::update_hashes<Hashes>>();
  } else {
    add_view_members<CountMinSketchFormat>(c);
  }
  c.template method<"query($self, item)\n--\n\nQuery the estimated frequency of an item.",
                    on_item<&S::query_bytes>>();
  // An estimate for one item, despite the name; the sum over all items is total_count and len.
  c.template method<"count($self, item)\n--\n\nGet estimated frequency (alias for query).",
                    on_item<&S::query_bytes>>();
  // Uses the same query_bytes as query, so a batch gives each item the answer a single call would.
  c.template batch<"query_many($self, items)\n--\n\nQuery multiple items using the optimized batch path.",
                   map_each<&S::query_bytes, Items>>();
  c.template method<"query_hash($self, hash)\n--\n\nQuery a caller-provided 64-bit hash.", &S::query_hash>();
  c.template batch<"query_hashes($self, hashes)\n--\n\nQuery caller-provided 64-bit hashes.",
                   map_each<&S::query_hash, Hashes>>();
  if constexpr (kInstance) {
    c.template method<"merge($self, other)\n--\n\nMerge another Count-Min Sketch into this one.",
                      &CMS::merge>();
  }
  c.template method<"copy($self)\n--\n\nCreate a deep copy of this sketch.", &Persist::copy>();
  if constexpr (kInstance) c.template method<"clear($self)\n--\n\nClear the sketch.", &CMS::clear>();
  // Shared by both classes: the format names the record, and the type of c tells whether it is an
  // instance or a view.
  add_persistence<CountMinSketchFormat>(c, "Serialize to bytes.", "Deserialize from bytes.",
                                        "Serialize to JSON string.", "Deserialize from JSON string.",
                                        "Save the sketch to a file.", "Load a sketch from a file.");
  c.template getter<"width", &S::width>("Get the width (number of counters per row).");
  c.template getter<"depth", &S::depth>("Get the depth (number of rows/hash functions).");
  c.template getter<"size_in_bytes", &S::size_in_bytes>("Get the memory footprint in bytes.");
  c.template getter<"seed", &S::seed>("Get the seed.");
  c.template getter<"total_count", &S::total_count>("Get the total count of all items.");
  c.template method<"error_rate($self)\n--\n\nGet the error rate (epsilon).", &S::error_rate>();
  c.template method<"confidence($self)\n--\n\nGet the confidence level (1 - delta).", &S::confidence>();
  c.template method<
      "error_bound($self)\n--\n\nMaximum additive error under the sketch's configured guarantee.",
      &S::error_bound>();
  c.template method<"inner_product($self, other)\n--\n\nEstimate the inner product with another sketch.",
                    inner_product<S>>();
  // len(sketch) is the total count, not the number of distinct items.
  c.template len<&S::total_count>();
  // sketch[item] is a third spelling of query and count, bound to the same function.
  c.template subscript<on_item<&S::query_bytes>>();
  c.template repr<&S::repr>();
  c.finish(module);
}

}  // namespace vorp
