#include "count_min_sketch/count_min_sketch_format.h"

#include "utils/errors.h"

namespace vorp {

void validate_data(const CountMinSketchData& data) {
  if (data.width == 0 || data.depth == 0) raise_value("width and depth must be positive");
  bool shaped = data.table.size() == data.depth;
  for (size_t r = 0; shaped && r < data.table.size(); ++r) shaped = data.table[r].size() == data.width;
  if (!shaped) raise_value("table dimensions do not match width and depth");
}

}  // namespace vorp
