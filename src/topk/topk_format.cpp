/*
 * Checks a decoded record against what TopK::rebuild takes on trust: it indexes and chains the
 * counters in the order given, so a repeated item or a rising count would yield a broken list.
 */
#include "topk/topk_format.h"

#include <string_view>
#include <unordered_set>

#include "utils/errors.h"
#include "utils/hash.h"

namespace vorp {

void validate_data(const TopKData& data) {
  if (data.k == 0) raise_value("k must be positive");
  if (data.counters.size() > data.k) raise_value("number of counters exceeds k");
  struct ViewHash {
    size_t operator()(std::string_view s) const noexcept { return hash_with_seed(s, 0); }
  };
  // The views borrow the strings in data.counters, so no text is copied.
  std::unordered_set<std::string_view, ViewHash> seen;
  seen.reserve(data.counters.size());
  for (const TopKCounter& c : data.counters) {
    if (c.error > c.count) raise_value("counter error exceeds count");
    if (!seen.insert(c.item).second) raise_value("duplicate tracked item");
  }
  for (size_t i = 1; i < data.counters.size(); ++i)
    if (data.counters[i - 1].count < data.counters[i].count)
      raise_value("counters must be sorted by descending count");
}

}  // namespace vorp
