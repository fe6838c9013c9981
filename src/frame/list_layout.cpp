/*
 * Builds a small list through the API and checks that direct reads return the same element
 * pointers, reporting any failure as false with no Python error left set.
 */
#include "frame/list_layout.h"

namespace vorp {
namespace list_layout {

bool probe() noexcept {
  PyObject* list = PyList_New(0);
  if (list == nullptr) {
    PyErr_Clear();
    return false;
  }
  bool ok = true;
  for (long i = 0; i < 5 && ok; ++i) {
    PyObject* element = PyLong_FromLong(1000 + i);
    ok = element != nullptr && PyList_Append(list, element) == 0;
    Py_XDECREF(element);
  }
  // The length is compared first: a mismatch skips the raw array reads below.
  ok = ok && Py_SIZE(list) == 5;
  for (Py_ssize_t i = 0; i < 5 && ok; ++i) ok = list_elements(list)[i] == PyList_GetItem(list, i);
  PyErr_Clear();
  Py_DECREF(list);
  return ok;
}

}  // namespace list_layout
}  // namespace vorp
