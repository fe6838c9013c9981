// Python face of TopK: thin functions over the core, one table line each.
// Items are str only and keyed by their UTF-8 text, so this class takes
// `Text` where the others take `Item`, and `Texts` (the batch items held
// the same way, refusing anything but str) for its batches.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "frame/common_methods.h"
#include "frame/frame.h"
#include "module/classes.h"
#include "module/item_bytes.h"
#include "module/item_methods.h"
#include "topk/topk.h"
#include "topk/topk_format.h"
#include "utils/scratch.h"

namespace vorp {

namespace {

// A constructor has no address to pass as a template argument, hence this wrapper; k == 0 raises
// inside TopK.
TopK construct(uint64_t k) { return TopK(k); }

// Text is converted in parameter order: the item before the count.
void add(TopK& t, const Text& item, uint64_t count) { t.add_count(item.view(), count); }
uint64_t query(const TopK& t, const Text& item) { return t.query(item.view()); }
bool contains(const TopK& t, const Text& item) { return t.contains(item.view()); }

// The first min(n or k, tracked) counters in list order, as tuples.
template <class Tuple>
std::vector<Tuple> top_as(const TopK& t, std::optional<uint64_t> n) {
  // With k = 10 and 3 tracked, None gives min(10, 3) = 3, n = 2 gives 2 and n = 0 an empty list.
  // The cap also keeps a huge n from reaching reserve below.
  const uint64_t shown = std::min(n.value_or(t.k()), t.size());
  std::vector<Tuple> out;
  out.reserve(shown);
  t.for_each(shown, [&](std::string_view item, uint64_t count, uint64_t error) {
    // Decided at compile time: a two-element tuple could not be built from three values, so the
    // unused branch must be discarded. The text is copied because the view points into an entry
    // that a later eviction overwrites.
    if constexpr (std::tuple_size_v<Tuple> == 2) {
      out.emplace_back(std::string(item), count);
    } else {
      out.emplace_back(std::string(item), count, error);
    }
  });
  return out;
}
constexpr auto top = top_as<std::tuple<std::string, uint64_t>>;
constexpr auto top_with_error = top_as<std::tuple<std::string, uint64_t, uint64_t>>;

constexpr const char* kTopKDescription =
    "A probabilistic data structure for finding the most frequent items in a stream.\n"
    "\n"
    "This implements the Space-Saving algorithm, which maintains a fixed-size\n"
    "list of items and their approximate frequencies. It guarantees that all\n"
    "items with frequency >= n/k are tracked (where n is total count).";

}  // namespace

template <>
void register_class<TopK>(PyObject* module) {
  ClassDef<TopK> c("TopK", kTopKDescription);
  c.constructor<"(k)", construct>();
  c.method<"add($self, item, count=1)\n--\n\nAdd an item to the tracker.", add>();
  // Bound to the same function as add; only the signature text differs, making count required
  // here. A count of 0 changes nothing.
  c.method<"add_count($self, item, count)\n--\n\nAdd an item with a specific count.", add>();
  // Items are added one by one with count 1, so if an allocation fails midway the earlier ones
  // stay counted.
  c.batch<"update($self, items)\n--\n\nAdd multiple items, releasing the GIL while updating counters.",
          &TopK::update<Texts>>();
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          &TopK::update<Texts>>();
  c.method<
      "query($self, item)\n--\n\nQuery the estimated count of an item.\n\nReturns 0 if the item is not being tracked.",
      query>();
  c.method<"count($self, item)\n--\n\nGet the count of an item (alias for query).", query>();
  c.batch<"query_many($self, items)\n--\n\nQuery multiple item counts using the optimized batch path.",
          map_each<&TopK::query, Texts>>();
  c.method<"contains($self, item)\n--\n\nCheck if an item is being tracked.", contains>();
  // Among equal counts, the item that reached the count first leads: add a, b, b, a and the result
  // is b then a, both with 2.
  c.method<
      "top($self, n=None)\n--\n\nGet the top-k items with their counts.\n\n"
      "Returns a list of (item, count) tuples sorted by count (descending).",
      top>();
  // With k = 1, adding a three times and then b gives (b, 4, 3): b inherits 3 from the evicted a,
  // and 4 - 3 = 1 is its lower bound.
  c.method<
      "top_with_error($self, n=None)\n--\n\nGet the top-k items with their counts and error bounds.\n\n"
      "Returns a list of (item, count, error) tuples.\n"
      "True count is in range [count - error, count].",
      top_with_error>();
  // 0 when nothing is tracked. Below k items this is still the smallest tracked count, though a
  // newcomer then starts with error 0.
  c.method<"min_count($self)\n--\n\nGet the minimum count among tracked items.", &TopK::min_count>();
  c.method<"merge($self, other)\n--\n\nMerge another TopK into this one.", &TopK::merge>();
  c.method<"copy($self)\n--\n\nCreate a deep copy.", copy_of<TopK>>();
  // Keeps k and the capacity already reserved, so refilling reuses that memory.
  c.method<"clear($self)\n--\n\nClear the tracker.", &TopK::clear>();
  c.persistence<TopKFormat>("Serialize to bytes.", "Deserialize from bytes.", "Serialize to JSON string.",
                            "Deserialize from JSON string.", "Save the tracker to a file.",
                            "Load a tracker from a file.");
  c.getter<"k", &TopK::k>("Maximum number of items to track.");
  // Computed as 32 * k plus 16 and the text length per tracked item: k = 100 with one 4-byte item
  // gives 3220. Each read walks all entries.
  c.getter<"size_in_bytes", &TopK::size_in_bytes>("Memory footprint in bytes (approximate).");
  c.len<&TopK::size>();
  c.contains<contains>();
  // Shares query, so an untracked item gives 0 where a dict would raise KeyError.
  c.subscript<query>();
  c.repr<&TopK::repr>();
  c.finish(module);
}

}  // namespace vorp
