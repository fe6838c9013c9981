// Python face of CountMinSketch: its table
// (count_min_sketch/count_min_sketch_table.h) in _vorp.
#include "count_min_sketch/count_min_sketch_table.h"
#include "module/classes.h"

namespace vorp {

// Instantiated with the writable class, so the constructor, the adds, merge and clear are compiled
// into this table. The view registers the same table with its own type, so a read added there
// reaches both classes.
template <>
void register_class<CountMinSketch>(PyObject* module) {
  count_min_sketch_table<CountMinSketch>(
      module, "CountMinSketch",
      "A probabilistic data structure for frequency estimation in data streams.\n"
      "\n"
      "Count-Min Sketch provides approximate frequency counts for items with\n"
      "guaranteed error bounds. It may overestimate counts but never underestimates.");
}

}  // namespace vorp
