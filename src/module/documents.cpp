#include "module/documents.h"

#include <string>

#include "frame/frame.h"
#include "frame/iterate.h"
#include "module/column_import.h"

namespace vorp {
namespace {

// Adds "in document {index}" to the notes of the exception being raised.
void note_document(size_t index) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    const std::string note = "in document " + std::to_string(index);
    if (PyObject* done = PyObject_CallMethod(value, "add_note", "s", note.c_str())) {
      Py_DECREF(done);
    } else {
      PyErr_Clear();  // the original error matters more than its note
    }
  }
  PyErr_Restore(type, value, traceback);
}

bool is_arrow_column(PyObject* obj) {
  return PyObject_HasAttrString(obj, "__arrow_c_stream__") ||
         PyObject_HasAttrString(obj, "__arrow_c_array__");
}

}  // namespace

void Documents::load(PyObject* obj) {
  // List columns arrive here as one column per document (vorp._signatures);
  // iterating any other Arrow column gives scalars, whose str() is not always
  // the column's value (binary), so it is refused rather than misread.
  if (is_arrow_column(obj)) {
    PyErr_SetString(PyExc_TypeError,
                    "an Arrow column of documents must be a list column (one list of items per document)");
    throw PythonErrorSet{};
  }
  PyObject* it = PyObject_GetIter(obj);
  if (it == nullptr) throw PythonErrorSet{};
  values_ = take_scratch<std::string_view>();
  refs_ = take_scratch<PyObject*>();
  drain_reserved(
      it, obj, [&](size_t documents) { ends_.reserve(documents); },
      [&](PyObject* document) {
        try {
          add(document);
        } catch (...) {
          set_python_error_from_current();
          note_document(ends_.size());
          throw PythonErrorSet{};
        }
        ends_.push_back(values_.size());
      });
}

void Documents::add(PyObject* document) {
  ImportedColumn column;
  if (column.load(document, ColumnUse::kItems)) {
    column.check();
    // Copied: some columns make their text on the fly, in a short ring.
    for (size_t i = 0; i < column.size(); ++i) keep(column[i], nullptr);
    return;
  }
  for_each_item_bytes(
      document, [](size_t) {}, [&](std::string_view bytes, PyObject* owner) { keep(bytes, owner); });
}

}  // namespace vorp
