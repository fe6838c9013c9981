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

// What was handed over: a column (which may have a struct type), or a table
// (a record batch, a stream of them, a data frame), whose top-level struct
// holds its columns.
enum class ArrowShape { kColumn, kTable };

// Whether the column of `schema` is read in place for `use`, and how; false
// for the types left to the element path (floats, dates, nested, structs,
// extension types, ...). A table must have one column, of a type read in
// place: ValueError otherwise, saying how many columns it has.
bool classify_arrow(const ArrowSchema& schema, ColumnUse use, ArrowShape shape, ArrowColumnType& type);

// Adds the runs of chunk number `index` of a column of that type to
// `column`; returns how many of its elements are null. Checks everything
// about the chunk the readers' check() cannot see (lengths, offsets,
// buffers, children, the dictionary): ValueError "malformed Arrow column:
// ... (chunk N)".
int64_t add_arrow_chunk(Column& column, const ArrowColumnType& type, const ArrowArray& chunk, uint32_t index);

// Nulls among the elements of chunk `index` of a column that is not read in
// place (of the type `schema`), counted at its top level: every element of
// the null type; none for the types whose nulls live in their children
// (unions, run-end encoded).
int64_t count_arrow_nulls(const ArrowSchema& schema, const ArrowArray& chunk, uint32_t index);

}  // namespace vorp
