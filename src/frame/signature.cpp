/*
 * Builds a run-time parameter table from a declaration and matches the arguments of a call against
 * it. The array form of bind does the matching; the tuple and dict form flattens its input into
 * the same layout and hands over to it. Both leave borrowed pointers in the caller's slots, which
 * must have room for one entry per parameter. A failed bind returns false with the Python error
 * set, while building the table throws PythonErrorSet instead.
 */
#include "frame/signature.h"

#include "utils/errors.h"

namespace vorp {
namespace {

std::string plural(size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The constant false lets a caller set the error and return its own failure in one statement.
bool type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return false;
}

}  // namespace

Signature Signature::from(std::string qualname, const Declaration& declaration) {
  Signature sig;
  sig.qualname = std::move(qualname);
  sig.positional = declaration.positional;
  for (size_t i = 0; i < declaration.count; ++i) {
    const ParamDecl& p = declaration.params[i];
    PyObject* value = nullptr;  // none, or None: "not given"
    if (p.kind == DefaultKind::kInteger) value = PyLong_FromUnsignedLongLong(p.integer);
    if (p.kind == DefaultKind::kDecimal) value = PyFloat_FromDouble(p.decimal);
    if (p.kind == DefaultKind::kTruth) value = PyBool_FromLong(static_cast<long>(p.integer));
    // A null value is normal for a required or None parameter, so only a pending error shows that
    // a constructor failed.
    if (value == nullptr && PyErr_Occurred()) throw PythonErrorSet{};
    sig.params.push_back({std::string(p.name), value, p.kind == DefaultKind::kRequired});
  }
  return sig;
}

bool Signature::bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) const {
  const size_t total = params.size();
  const size_t given = static_cast<size_t>(nargs);
  // Tested against positional, not total: with one positional and one keyword-only parameter, two
  // positional arguments are refused although two slots exist.
  if (given > positional) return too_many_positional(given, kwnames);
  // Every slot is written, because the duplicate and missing checks below read nullptr as "not
  // given".
  for (size_t i = 0; i < total; ++i) slots[i] = i < given ? args[i] : nullptr;
  Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);
    size_t i = 0;
    while (i < total && PyUnicode_CompareWithASCIIString(key, params[i].name.c_str()) != 0) ++i;
    if (i == total) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", qualname.c_str(), key);
      return false;
    }
    if (slots[i] != nullptr) {
      return type_error(qualname + "() got multiple values for argument '" + params[i].name + "'");
    }
    // Keyword values follow the positional ones in kwnames order: with nargs 2, keyword k = 1 is
    // args[3].
    slots[i] = args[nargs + k];
  }
  // The || stops at the first failure, so missing positional arguments are reported ahead of
  // keyword-only ones.
  if (!missing(slots, 0, positional, "positional") || !missing(slots, positional, total, "keyword-only")) {
    return false;
  }
  // Defaults are borrowed from params, so they are not the caller's to release; nullptr remains
  // only where the default is None.
  for (size_t i = 0; i < total; ++i) {
    if (slots[i] == nullptr) slots[i] = params[i].fallback;
  }
  return true;
}

// "f() takes from 1 to 2 positional arguments but 3 were given", with
// "(and 1 keyword-only argument)" after the count when some were given.
bool Signature::too_many_positional(size_t given, PyObject* kwnames) const {
  // Counts the leading required parameters: if only the first of two is required, this ends at 1
  // and the text reads "from 1 to 2".
  size_t at_least = 0;
  while (at_least < positional && params[at_least].required) ++at_least;
  size_t keyword_only_given = 0;
  const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GetItem(kwnames, k);
    for (size_t i = positional; i < params.size(); ++i) {
      if (PyUnicode_CompareWithASCIIString(key, params[i].name.c_str()) == 0) ++keyword_only_given;
    }
  }
  const std::string takes = at_least == positional ? plural(positional, "positional argument")
                                                   : "from " + std::to_string(at_least) + " to " +
                                                         plural(positional, "positional argument");
  std::string was_given = std::to_string(given);
  if (keyword_only_given != 0) {
    was_given += std::string(" positional argument") + (given == 1 ? "" : "s") + " (and " +
                 plural(keyword_only_given, "keyword-only argument") + ")";
  }
  // One positional argument plus one keyword-only argument still takes "were".
  const bool one = given == 1 && keyword_only_given == 0;
  return type_error(qualname + "() takes " + takes + " but " + was_given + (one ? " was" : " were") +
                    " given");
}

// Sets "f() missing 2 required positional arguments: 'a' and 'b'" when a
// required parameter among [first, end) has no argument.
bool Signature::missing(PyObject** slots, size_t first, size_t end, const char* kind) const {
  std::vector<const std::string*> names;
  for (size_t i = first; i < end; ++i) {
    if (slots[i] == nullptr && params[i].required) names.push_back(&params[i].name);
  }
  if (names.empty()) return true;
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'".
    if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    list += "'" + *names[i] + "'";
  }
  return type_error(qualname + "() missing " +
                    plural(names.size(), std::string("required ") + kind + " argument") + ": " + list);
}

bool Signature::bind(PyObject* args, PyObject* kwargs, PyObject** slots) const {
  Py_ssize_t nargs = PyTuple_Size(args);
  Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs) : 0;
  // Holds borrowed pointers, so args and kwargs must outlive the use of slots.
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
      // PyTuple_SetItem steals a reference and PyDict_Next only lends one, hence the new
      // reference.
      PyTuple_SetItem(kwnames, k, Py_NewRef(key));
      flat[static_cast<size_t>(nargs + k)] = value;
      ++k;
    }
  }
  bool ok = bind(flat.data(), nargs, kwnames, slots);
  // Slots hold argument values, not keys, so the names can go now.
  Py_XDECREF(kwnames);
  return ok;
}

void wrap_argument_type_error(const std::string& name) {
  // Subclasses of TypeError match too, and are replaced by a plain TypeError.
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetching clears the pending error and hands over its references, so the calls below start with
  // none set.
  PyErr_Fetch(&type, &value, &traceback);
  // The value may not be an exception instance yet, which the traceback and cause calls need.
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
