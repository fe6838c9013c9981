// Columnar batch input from Python, read from its buffers with no Python
// object per element: Arrow columns handed over through the PyCapsule
// interface (__arrow_c_stream__ or __arrow_c_array__) and NumPy fixed-width
// text and bytes arrays (dtype U and S, through the buffer protocol).
//
// load() runs with the GIL held: it imports the structures, checks the type
// and the nulls, and keeps everything the reads need; the reads themselves
// are the Column's (input/column.h), which touch no Python object and run
// with the GIL released. The destructor gives every imported structure back
// to its producer; it runs with the GIL held (the frame destroys argument
// holders after re-acquiring it).
#pragma once

#include <vector>

#include "frame/python.h"
#include "input/arrow_abi.h"
#include "input/cells.h"
#include "input/column.h"

namespace vorp {

class ImportedColumn : public Column {
 public:
  ImportedColumn() = default;
  ~ImportedColumn() { release(); }

  // True when obj is a column this use reads directly; false, with nothing
  // held and no error set, when it must take the element-by-element path.
  // Throws for a column with nulls (ValueError), a TopK text column of
  // another type (TypeError) and failures of the producer.
  bool load(PyObject* obj, ColumnUse use);
  bool active() const noexcept { return active_; }

 private:
  bool import_arrow(PyObject* obj, ColumnUse use);
  void keep(ArrowArray array);
  bool import_numpy(PyObject* obj, ColumnUse use);
  void refuse_surrogate_texts(const ColumnRun& run) const;
  void release() noexcept;

  bool active_ = false;
  // Imported structures, released by the destructor.
  ArrowSchema schema_{};
  std::vector<ArrowArray> arrays_;
  Py_buffer buffer_{};
  bool has_buffer_ = false;
};

}  // namespace vorp
