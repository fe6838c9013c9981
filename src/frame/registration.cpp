// Registration: type creation helpers, modules made once per process, and
// the translation of C++ errors into Python exceptions.
#include <new>
#include <string>

#include "frame/frame.h"
#include "frame/module.h"
#include "frame/str_layout.h"

namespace vorp {

// Must run inside a catch block: the bare throw re-raises the exception in flight, and with none
// in flight it would end the process. Handlers are tried from top to bottom, so the two allocation
// cases have to stay above std::exception, their base class.
void set_python_error_from_current() {
  try {
    throw;
  } catch (const PythonErrorSet&) {
    // The interpreter's error indicator already says what went wrong.
  } catch (const Error& e) {
    PyObject* type = PyExc_ValueError;
    switch (e.kind()) {
      case ErrorKind::kValue:
        type = PyExc_ValueError;
        break;
      case ErrorKind::kOverflow:
        type = PyExc_OverflowError;
        break;
      case ErrorKind::kRuntime:
        type = PyExc_RuntimeError;
        break;
    }
    PyErr_SetString(type, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked to grow past its maximum size is reported as MemoryError, like a failed
    // allocation.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error");
  }
}

// On failure the reference to type is released here before the throw, so a caller must not release
// it again. On success the caller still owns it.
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
  // Writing the dict directly bypasses the type's attribute cache, which has to be told about the
  // change.
  PyType_Modified(reinterpret_cast<PyTypeObject*>(type));
}

// Consumes the reference to type whether it succeeds or throws. Names are appended to __all__ in
// call order, and adopted_type() later finds classes by that position, so registration order
// matters to importing modules.
void add_class_to_module(PyObject* module, const char* name, PyObject* type) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    PyErr_Clear();
    all = PyList_New(0);
    // The module takes its own reference to the new list; the one held here is dropped after the
    // append.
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
  // PyModule_AddObject takes over the reference only when it succeeds, hence the release on
  // failure.
  if (failed || PyModule_AddObject(module, name, type) < 0) {
    Py_DECREF(type);
    throw PythonErrorSet{};
  }
}

// The function object keeps pointing at def instead of copying it, so def must outlive the
// function.
void ModuleDef::add_function(PyMethodDef* def) {
  PyObject* name = PyModule_GetNameObject(module_);
  PyObject* function = name == nullptr ? nullptr : PyCFunction_NewEx(def, module_, name);
  Py_XDECREF(name);
  if (function == nullptr || PyModule_AddObject(module_, def->ml_name, function) < 0) {
    Py_XDECREF(function);
    throw PythonErrorSet{};
  }
}

namespace {

// `why` completes the sentence "cannot use this ...", so it starts with the other module's name.
// Callers release their own references first, because this never returns.
[[noreturn]] void refuse_import(PyObject* module, const std::string& why) {
  const char* name = PyModule_GetName(module);
  if (name == nullptr) throw PythonErrorSet{};
  PyErr_Format(PyExc_ImportError, "%s cannot use this %s; reinstall vorp so that both come from one build",
               name, why.c_str());
  throw PythonErrorSet{};
}

}  // namespace

PyTypeObject* ModuleDef::adopted_type(PyObject* other, size_t index, size_t count, size_t size,
                                      const char*& name) {
  const char* other_name = PyModule_GetName(other);
  if (other_name == nullptr) throw PythonErrorSet{};
  PyObject* all = PyObject_GetAttrString(other, "__all__");
  if (all == nullptr) throw PythonErrorSet{};
  const bool listed = PyList_Check(all) && PyList_Size(all) == static_cast<Py_ssize_t>(count);
  // The list item is borrowed, so a reference is taken before the list that holds it is released.
  PyObject* key = listed ? Py_NewRef(PyList_GetItem(all, static_cast<Py_ssize_t>(index))) : nullptr;
  Py_DECREF(all);
  if (key == nullptr) {
    refuse_import(module_, std::string(other_name) + ": its __all__ is not the list of its " +
                               std::to_string(count) + " classes");
  }
  PyObject* type = PyObject_GetAttr(other, key);
  const char* key_text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, nullptr) : nullptr;
  // Copied because the UTF-8 text belongs to key, which is released next.
  std::string type_name = key_text != nullptr ? key_text : "?";
  Py_DECREF(key);
  if (type == nullptr) throw PythonErrorSet{};
  if (!PyType_Check(type)) {
    Py_DECREF(type);
    refuse_import(module_, std::string(other_name) + ": its " + type_name + " is not a class");
  }
  long basic_size = -1;
  if (PyObject* value = PyObject_GetAttrString(type, "__basicsize__")) {
    basic_size = PyLong_AsLong(value);
    Py_DECREF(value);
  }
  // Catches both a failed __basicsize__ lookup and a failed conversion to long.
  if (PyErr_Occurred()) {
    Py_DECREF(type);
    throw PythonErrorSet{};
  }
  // as_instance() casts without checking, so the sizes must agree exactly. For example, a 16-byte
  // header, an 8-byte borrow flag and a 24-byte state make 48; a module reporting 56 is refused.
  if (basic_size != static_cast<long>(size)) {
    Py_DECREF(type);
    refuse_import(module_, std::string(other_name) + ": its " + type_name + " instances take " +
                               std::to_string(basic_size) + " bytes where this build lays them out in " +
                               std::to_string(size));
  }
  name = (new std::string(type_name))->c_str();  // kept for the process, like the type
  return reinterpret_cast<PyTypeObject*>(type);
}

// m_size 0 rather than -1: for -1 the interpreter would hand a second
// interpreter a copy of the first one's module dict (our type objects)
// without calling PyInit, so the refusal in init() would never run.
ModuleOnce::ModuleOnce(const char* name, const char* doc, void (*fill)(PyObject* module))
    : def_{PyModuleDef_HEAD_INIT, name, doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr}, fill_(fill) {}

PyObject* ModuleOnce::init() noexcept {
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  // interpreter_ stays -1 until an import succeeds, so this test cannot refuse the first one.
  if (interpreter_ >= 0 && interpreter != interpreter_) {
    PyErr_Format(PyExc_ImportError, "%s does not support sub-interpreters", def_.m_name);
    return nullptr;
  }
  if (module_ == nullptr) {
    ascii_flag_known();  // the str layout is probed at import, once (frame/str_layout.h)
    PyObject* module = PyModule_Create(&def_);
    if (module == nullptr) return nullptr;
    try {
      fill_(module);
    } catch (...) {
      set_python_error_from_current();
      Py_DECREF(module);
      return nullptr;
    }
    // Recorded only after fill_ succeeds: a failed import leaves both fields untouched, and the
    // next attempt starts again with a fresh module. module_ keeps its reference for the process,
    // and each caller receives another.
    module_ = module;
    interpreter_ = interpreter;
  }
  return Py_NewRef(module_);
}

}  // namespace vorp
