#include "count_min_sketch/count_min_sketch_format.h"

#include "utils/errors.h"

namespace vorp {

template <class Table>
void validate_data(const BasicCountMinSketchData<Table>& data) {
  if (data.width == 0 || data.depth == 0) raise_value("width and depth must be positive");
  // depth > 0 here, so a table of depth rows has a row width to compare.
  const Table& t = data.table;
  if (t.ragged() || t.rows() != data.depth || t.width() != data.width) {
    raise_value("table dimensions do not match width and depth");
  }
}

template void validate_data(const CountMinSketchData&);
template void validate_data(const InPlaceCountMinSketchData&);

}  // namespace vorp
