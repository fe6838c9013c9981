#include "module/documents.h"

#include <string>

#include "frame/frame.h"
#include "frame/iterate.h"
#include "module/column.h"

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
  // Iterating an Arrow column gives scalars, whose str() is not always the
  // column's value (binary), so the column is refused rather than misread.
  if (is_arrow_column(obj)) {
    PyErr_SetString(
        PyExc_TypeError,
        "an Arrow column is not read as documents: pass a list of documents (column.to_pylist())");
    throw PythonErrorSet{};
  }
  PyObject* it = PyObject_GetIter(obj);
  if (it == nullptr) throw PythonErrorSet{};
  kept_.start(0);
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
        ends_.push_back(kept_.views().size());
      });
}

void Documents::add(PyObject* document) {
  Column column;
  if (column.load(document, ColumnUse::kItems)) {
    column.check_dictionary_indices();
    // Copied: some columns make their text on the fly, in a short ring.
    for (size_t i = 0; i < column.size(); ++i) kept_.keep(column.bytes(i), nullptr);
    return;
  }
  for_each_item_bytes(
      document, [](size_t) {}, [&](std::string_view bytes, PyObject* owner) { kept_.keep(bytes, owner); });
}

}  // namespace vorp
