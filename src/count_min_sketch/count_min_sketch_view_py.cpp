// Python face of CountMinSketchView: the table of CountMinSketch's reads
// (count_min_sketch/count_min_sketch_table.h) in vorp._native.
#include "count_min_sketch/count_min_sketch_table.h"
#include "package/classes.h"

namespace vorp {

template <>
void register_class<CountMinSketchView>(PyObject* module) {
  count_min_sketch_table<CountMinSketchView>(
      module, "CountMinSketchView",
      "A CountMinSketch saved to a file, read in place: vorp.open(path) maps the\n"
      "file and answers every read of CountMinSketch from it, with the same results\n"
      "as CountMinSketch.load(path); copy() gives an ordinary CountMinSketch.");
}

}  // namespace vorp
