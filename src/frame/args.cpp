/*
 * Turns Python objects into the native values that bound functions take, through the CPython API.
 * Integer converters accept ints and objects with __index__, so a float is refused rather than
 * truncated. The byte and text holders expose views, while a path is copied into its own string. A
 * failed C call leaves its Python error set and becomes a C++ throw, so references taken here must
 * be released on that path too.
 */
#include "frame/args.h"

#include <limits>

#include "frame/int_buffer.h"
#include "frame/iterate.h"

namespace vorp {
namespace {

[[noreturn]] void raise_out_of_range() {
  PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
  throw PythonErrorSet{};
}

// A signed machine integer via __index__, as the narrow unsigned types use.
long to_long(PyObject* obj) {
  long value = PyLong_AsLong(obj);
  // -1 is both a valid result and the failure mark, so only PyErr_Occurred tells them apart; a
  // real -1 goes on to the caller's range check.
  if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

// The UTF-8 text of a str, copied out; nothing is left cached on the str.
std::string utf8_of(PyObject* str) {
  Utf8Text text;
  return std::string(text.load(str, Surrogates::kRefuse));
}

}  // namespace

[[noreturn]] void raise_cannot_convert(PyObject* obj, const char* target) {
  PyObject* name = PyType_GetQualName(Py_TYPE(obj));
  // A failed name lookup has set its own error, which then replaces the TypeError.
  if (name == nullptr) throw PythonErrorSet{};
  PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name, target);
  Py_DECREF(name);
  throw PythonErrorSet{};
}

void require_sequence(PyObject* obj) {
  // Tested first because a str passes PySequence_Check and would otherwise be read character by
  // character.
  if (PyUnicode_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
    throw PythonErrorSet{};
  }
  if (!PySequence_Check(obj)) raise_cannot_convert(obj, "Sequence");
}

PyObject* sequence_iter(PyObject* obj) {
  require_sequence(obj);
  PyObject* it = PyObject_GetIter(obj);
  if (it == nullptr) throw PythonErrorSet{};
  // A new reference, which for_each_element passes on to drain_elements.
  return it;
}

uint64_t to_u64(PyObject* obj) {
  if (PyLong_Check(obj)) {
    unsigned long long value = PyLong_AsUnsignedLongLong(obj);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorSet{};
    return value;
  }
  // PyLong_AsUnsignedLongLong does not call __index__ itself, so other objects are turned into an
  // int first.
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) throw PythonErrorSet{};
  unsigned long long value = PyLong_AsUnsignedLongLong(index);
  // Released before the error check, so success and failure both drop it.
  Py_DECREF(index);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

uint32_t to_u32(PyObject* obj) {
  long value = to_long(obj);
  // The sign is tested first, since a negative value cast to unsigned would wrap to a large one.
  if (value < 0 || static_cast<unsigned long>(value) > std::numeric_limits<uint32_t>::max()) {
    raise_out_of_range();
  }
  return static_cast<uint32_t>(value);
}

uint8_t to_u8(PyObject* obj) {
  long value = to_long(obj);
  if (value < 0 || value > 255) raise_out_of_range();
  return static_cast<uint8_t>(value);
}

double to_f64(PyObject* obj) {
  double value = PyFloat_AsDouble(obj);
  if (value == -1.0 && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

bool is_true(PyObject* obj) {
  const int truth = PyObject_IsTrue(obj);
  if (truth < 0) throw PythonErrorSet{};
  return truth == 1;
}

void ByteSeq::load(PyObject* obj) {
  if (PyBytes_Check(obj)) {
    // Borrows the storage of the bytes object, so the view is valid only while obj is alive.
    view_ = {PyBytes_AsString(obj), static_cast<size_t>(PyBytes_Size(obj))};
    return;
  }
  require_sequence(obj);
  if (!read_byte_buffer(obj, copy_)) {
    copy_.reserve(size_hint(obj));
    // An element outside 0 to 255 stops the load: [65, 256] fails at its second element.
    for_each_element(obj, [&](PyObject* element) { copy_.push_back(static_cast<char>(to_u8(element))); });
  }
  // Set only once copy_ is filled, because growth can move its storage.
  view_ = copy_;
}

void Text::load(PyObject* obj) {
  if (!PyUnicode_Check(obj)) raise_cannot_convert(obj, "PyString");
  view_ = text_.load(obj, Surrogates::kRefuse);
}

void FilePath::load(PyObject* obj) {
  if (PyUnicode_Check(obj)) {
    path_ = utf8_of(obj);
    return;
  }
  // Only path-like objects go through os.fspath: bytes and the rest keep
  // the plain conversion error.
  PyObject* fspath = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__fspath__");
  if (fspath == nullptr) {
    // Only a missing attribute means "not path-like"; other errors from the lookup reach the
    // caller unchanged.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorSet{};
    PyErr_Clear();
    raise_cannot_convert(obj, "PyString");
  }
  Py_DECREF(fspath);
  PyObject* text = PyOS_FSPath(obj);
  if (text == nullptr) throw PythonErrorSet{};
  // __fspath__ may also return bytes; the error then names the type of obj, not of that result.
  if (!PyUnicode_Check(text)) {
    Py_DECREF(text);
    raise_cannot_convert(obj, "PyString");
  }
  // utf8_of throws on text it refuses, such as a lone surrogate, and text must still be released.
  try {
    path_ = utf8_of(text);
  } catch (...) {
    Py_DECREF(text);
    throw;
  }
  Py_DECREF(text);
}

}  // namespace vorp
