#include "frame/signature.h"

#include "utils/errors.h"

namespace vorp {
namespace {

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

bool type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return false;
}

}  // namespace

Signature Signature::from(std::string qualname, const Declaration& declaration) {
  Signature sig;
  sig.qualname = std::move(qualname);
  sig.required = declaration.required;
  for (size_t i = 0; i < declaration.count; ++i) {
    const ParamDecl& p = declaration.params[i];
    sig.names.emplace_back(p.name);
    PyObject* value = nullptr;  // none, or None: "not given"
    if (p.kind == DefaultKind::Integer) value = PyLong_FromUnsignedLongLong(p.integer);
    if (p.kind == DefaultKind::Decimal) value = PyFloat_FromDouble(p.decimal);
    if (value == nullptr && PyErr_Occurred()) throw PythonErrorSet{};
    sig.defaults.push_back(value);
  }
  return sig;
}

bool Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) const {
  const size_t total = names.size();
  const size_t given = static_cast<size_t>(nargs);
  if (given > total) {
    std::string takes = required == total ? plural(total, "positional argument")
                                          : "from " + std::to_string(required) + " to " +
                                                plural(total, "positional argument");
    return type_error(qualname + "() takes " + takes + " but " + std::to_string(given) +
                      (given == 1 ? " was" : " were") + " given");
  }
  for (size_t i = 0; i < total; ++i) slots[i] = i < given ? args[i] : nullptr;
  Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);
    size_t i = 0;
    while (i < total && PyUnicode_CompareWithASCIIString(key, names[i].c_str()) != 0) ++i;
    if (i == total) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", qualname.c_str(), key);
      return false;
    }
    if (slots[i] != nullptr) {
      return type_error(qualname + "() got multiple values for argument '" + names[i] + "'");
    }
    slots[i] = args[nargs + k];
  }
  std::vector<const std::string*> missing;
  for (size_t i = 0; i < total; ++i) {
    if (slots[i] != nullptr) continue;
    if (i < required) missing.push_back(&names[i]);
    slots[i] = defaults[i];
  }
  if (missing.empty()) return true;
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    list += "'" + *missing[i] + "'";
  }
  return type_error(qualname + "() missing " + plural(missing.size(), "required positional argument") + ": " +
                    list);
}

bool Signature::bind(PyObject* args, PyObject* kwargs, PyObject** slots) const {
  Py_ssize_t nargs = PyTuple_Size(args);
  Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs) : 0;
  std::vector<PyObject*> flat(static_cast<size_t>(nargs + nkw));
  for (Py_ssize_t i = 0; i < nargs; ++i) flat[static_cast<size_t>(i)] = PyTuple_GetItem(args, i);
  PyObject* kwnames = nullptr;
  if (nkw > 0) {
    kwnames = PyTuple_New(nkw);
    if (kwnames == nullptr) return false;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    Py_ssize_t k = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyTuple_SetItem(kwnames, k, Py_NewRef(key));
      flat[static_cast<size_t>(nargs + k)] = value;
      ++k;
    }
  }
  bool ok = bind(flat.data(), nargs, kwnames, slots);
  Py_XDECREF(kwnames);
  return ok;
}

void wrap_argument_type_error(const std::string& name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  PyObject* wrapped = nullptr;
  if (PyObject* text = value ? PyObject_Str(value) : nullptr) {
    PyObject* message = PyUnicode_FromFormat("argument '%s': %U", name.c_str(), text);
    Py_DECREF(text);
    if (message != nullptr) {
      wrapped = PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr);
      Py_DECREF(message);
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  if (wrapped == nullptr) {  // could not build the new error: keep the old one
    Py_XDECREF(value);
    return;
  }
  PyException_SetCause(wrapped, value);  // steals value
  PyErr_SetObject(PyExc_TypeError, wrapped);
  Py_DECREF(wrapped);
}

}  // namespace vorp
