// Module entry: creates the module once per process and registers the
// classes in their fixed order.
#include <new>

#include "module/classes.h"
#include "module/frame.h"

namespace vorp {

void set_python_error_from_current() {
  try {
    throw;
  } catch (const PythonErrorSet&) {
    // The interpreter's error indicator already says what went wrong.
  } catch (const Error& e) {
    PyObject* type = PyExc_ValueError;
    switch (e.kind()) {
      case ErrorKind::Value:
        type = PyExc_ValueError;
        break;
      case ErrorKind::Overflow:
        type = PyExc_OverflowError;
        break;
      case ErrorKind::Runtime:
        type = PyExc_RuntimeError;
        break;
    }
    PyErr_SetString(type, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error");
  }
}

void set_type_module(PyObject* type, PyObject* module) {
  // The type is immutable to Python code, so its own dict is written
  // directly, before anyone else can see the type.
  PyObject* dict = PyObject_GenericGetDict(type, nullptr);
  PyObject* name = dict == nullptr ? nullptr : PyModule_GetNameObject(module);
  int failed = name == nullptr || PyDict_SetItemString(dict, "__module__", name) < 0;
  Py_XDECREF(name);
  Py_XDECREF(dict);
  if (failed) {
    Py_DECREF(type);
    throw PythonErrorSet{};
  }
  PyType_Modified(reinterpret_cast<PyTypeObject*>(type));
}

void add_class_to_module(PyObject* module, const char* name, PyObject* type) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(type);
      throw PythonErrorSet{};
    }
  }
  PyObject* text = PyUnicode_FromString(name);
  int failed = text == nullptr || PyList_Append(all, text) < 0;
  Py_XDECREF(text);
  Py_DECREF(all);
  if (failed || PyModule_AddObject(module, name, type) < 0) {
    Py_DECREF(type);
    throw PythonErrorSet{};
  }
}

namespace {

// m_size 0 rather than -1: for -1 the interpreter would hand a second
// interpreter a copy of the first one's module dict (our type objects) without
// calling PyInit__vorp, so the sub-interpreter check below would never run.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_vorp",
    "Probabilistic data structures for Python, implemented natively.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void register_classes(PyObject* module) {
  []<class... S>(PyObject* m, ClassList<S...>) { (register_class<S>(m), ...); }(module, Classes{});
}

PyObject* the_module = nullptr;
int64_t owner_interpreter = -1;

PyObject* create_module() {
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) return nullptr;
  try {
    register_classes(module);
  } catch (...) {
    set_python_error_from_current();
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace
}  // namespace vorp

PyMODINIT_FUNC PyInit__vorp(void) {
  using namespace vorp;
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (owner_interpreter >= 0 && interpreter != owner_interpreter) {
    PyErr_SetString(PyExc_ImportError, "_vorp does not support sub-interpreters");
    return nullptr;
  }
  if (the_module == nullptr) {
    the_module = create_module();
    if (the_module == nullptr) return nullptr;
    owner_interpreter = interpreter;
  }
  return Py_NewRef(the_module);
}
