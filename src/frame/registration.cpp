// Registration: type creation helpers, modules made once per process, and
// the translation of C++ errors into Python exceptions.
#include <new>

#include "frame/frame.h"
#include "frame/module.h"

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

void ModuleDef::add_function(PyMethodDef* def) {
  PyObject* name = PyModule_GetNameObject(module_);
  PyObject* function = name == nullptr ? nullptr : PyCFunction_NewEx(def, module_, name);
  Py_XDECREF(name);
  if (function == nullptr || PyModule_AddObject(module_, def->ml_name, function) < 0) {
    Py_XDECREF(function);
    throw PythonErrorSet{};
  }
}

PyObject* ModuleOnce::init() noexcept {
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (interpreter_ >= 0 && interpreter != interpreter_) {
    PyErr_Format(PyExc_ImportError, "%s does not support sub-interpreters", def_->m_name);
    return nullptr;
  }
  if (module_ == nullptr) {
    PyObject* module = PyModule_Create(def_);
    if (module == nullptr) return nullptr;
    try {
      fill_(module);
    } catch (...) {
      set_python_error_from_current();
      Py_DECREF(module);
      return nullptr;
    }
    module_ = module;
    interpreter_ = interpreter;
  }
  return Py_NewRef(module_);
}

}  // namespace vorp
