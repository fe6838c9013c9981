// Arrow columns handed over through the C data interface (input/arrow_abi.h),
// read into a Column without Python: which columns are read in place and
// by which reader, their chunks' runs, and their nulls.
#pragma once

#include <cstdint>

#include "input/arrow_abi.h"
#include "input/cells.h"
#include "input/column.h"

namespace vorp {

// How a column's cells are read: its own reader, and for a dictionary-
// encoded column (DictionaryReader, integer indices) also its values'.
struct ArrowColumnType {
  CellType cells;
  CellType values;
  bool in_struct = false;  // a one-column table or record batch: the column is its child
};

// Whether the column of `schema` (a column, or a one-column table) is read
// in place for `use`, and how; false for the types left to the element
// path (floats, dates, nested, extension types, ...).
bool classify_arrow(const ArrowSchema& schema, ColumnUse use, ArrowColumnType& type);

// The schema of the column itself: the child of a one-column table.
const ArrowSchema& column_schema_of(const ArrowSchema& schema) noexcept;

// Adds the runs of one chunk of a column of that type to `column`; returns
// how many of its elements are null. ValueError for a chunk whose buffers
// or children are missing ("malformed Arrow array").
int64_t add_arrow_chunk(Column& column, const ArrowColumnType& type, const ArrowArray& chunk);

}  // namespace vorp
