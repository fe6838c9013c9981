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
  ~ImportedColumn() {
    release();
    Py_XDECREF(elements_);
  }

  // True when obj is a column this use reads directly; false, with nothing
  // held and no error set, when it must take the element-by-element path.
  // Throws for a column with nulls, whatever its type, a malformed one, a
  // table of other than one column and an array of more than one dimension
  // (ValueError), a TopK text column of another type (TypeError) and
  // failures of the producer.
  bool load(PyObject* obj, ColumnUse use);
  bool active() const noexcept { return active_; }
  // What the element path iterates after load() gave false: the Python
  // values of an Arrow column that is not read in place, else obj itself.
  PyObject* elements(PyObject* obj) const noexcept { return elements_ != nullptr ? elements_ : obj; }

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
  PyObject* elements_ = nullptr;  // to_pylist() of a column not read in place
  Py_buffer buffer_{};
  bool has_buffer_ = false;
};

}  // namespace vorp
