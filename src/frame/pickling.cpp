// Pickling support shared by every class (see reduce_through_bytes).
#include "frame/frame.h"

namespace vorp {

PyObject* reduce_through_bytes(PyObject* self, PyObject*) {
  // from_bytes is a static method whose function carries the type as
  // __self__, so pickle stores it as getattr(<class>, "from_bytes").
  PyObject* loader = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "from_bytes");
  if (loader == nullptr) return nullptr;
  PyObject* data = PyObject_CallMethod(self, "to_bytes", nullptr);
  PyObject* args = data == nullptr ? nullptr : PyTuple_Pack(1, data);
  PyObject* result = args == nullptr ? nullptr : PyTuple_Pack(2, loader, args);
  Py_XDECREF(args);
  Py_XDECREF(data);
  Py_DECREF(loader);
  return result;
}

}  // namespace vorp
