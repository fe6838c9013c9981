#include "utils/item_bytes.h"

#include "utils/errors.h"

namespace vorp {
namespace {

// Reads a sequence of ints in 0..255 into out. Any failure (not a
// sequence, a bad element, an exception while iterating) is swallowed and
// reported as false: the caller then falls back to str(item).
bool read_byte_sequence(PyObject* obj, std::string& out) {
  if (PyByteArray_Check(obj)) {
    out.assign(PyByteArray_AsString(obj), static_cast<size_t>(PyByteArray_Size(obj)));
    return true;
  }
  if (!PySequence_Check(obj)) return false;
  PyObject* it = PyObject_GetIter(obj);
  if (it == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.clear();
  bool ok = true;
  while (PyObject* element = PyIter_Next(it)) {
    long value = PyLong_AsLong(element);
    Py_DECREF(element);
    if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 255) {
      ok = false;
      break;
    }
    out.push_back(static_cast<char>(value));
  }
  Py_DECREF(it);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    ok = false;
  }
  return ok;
}

// str(item) of a str subclass whose __str__ raised: reported as
// unraisable, replaced by a fixed placeholder text.
std::string unprintable_placeholder(PyObject* obj) {
  PyErr_WriteUnraisable(obj);
  std::string text = "<unprintable object>";
  if (PyObject* name = PyType_GetName(Py_TYPE(obj))) {
    Py_ssize_t len = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, &len)) {
      text = "<unprintable " + std::string(utf8, static_cast<size_t>(len)) + " object>";
    }
    Py_DECREF(name);
  }
  PyErr_Clear();
  return text;
}

}  // namespace

std::string_view utf8_of(PyObject* text, PyObject** owner) {
  Py_ssize_t len = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &len)) {
    return {utf8, static_cast<size_t>(len)};
  }
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PythonErrorSet{};
  // Lone surrogates: encode them as-is, then decode leniently so each
  // invalid byte run becomes U+FFFD.
  PyErr_Clear();
  PyObject* raw = PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass");
  if (raw == nullptr) throw PythonErrorSet{};
  PyObject* fixed = PyUnicode_DecodeUTF8(PyBytes_AsString(raw), PyBytes_Size(raw), "replace");
  Py_DECREF(raw);
  if (fixed == nullptr) throw PythonErrorSet{};
  const char* utf8 = PyUnicode_AsUTF8AndSize(fixed, &len);
  if (utf8 == nullptr) {
    Py_DECREF(fixed);
    throw PythonErrorSet{};
  }
  *owner = fixed;
  return {utf8, static_cast<size_t>(len)};
}

void Item::load(PyObject* obj) {
  if (PyUnicode_CheckExact(obj)) {
    view_ = utf8_of(obj, &owner_);
    return;
  }
  if (PyUnicode_Check(obj)) {
    PyObject* text = PyObject_Str(obj);
    if (text == nullptr) {
      copy_ = unprintable_placeholder(obj);
      view_ = copy_;
      return;
    }
    use_text(text);
    return;
  }
  if (PyBytes_Check(obj)) {
    view_ = {PyBytes_AsString(obj), static_cast<size_t>(PyBytes_Size(obj))};
    return;
  }
  if (read_byte_sequence(obj, copy_)) {
    view_ = copy_;
    return;
  }
  PyObject* text = PyObject_Str(obj);
  if (text == nullptr) throw PythonErrorSet{};
  use_text(text);
}

void Item::use_text(PyObject* text) {
  owner_ = text;
  PyObject* fixed = nullptr;
  view_ = utf8_of(text, &fixed);
  if (fixed != nullptr) {  // lone surrogates: keep the repaired copy instead
    Py_DECREF(owner_);
    owner_ = fixed;
  }
}

Items::~Items() { release(); }

void Items::release() noexcept {
  for (PyObject* ref : refs_) Py_DECREF(ref);
  refs_.clear();
  views_.clear();
  arena_.clear();
  in_arena_.clear();
}

void Items::load(PyObject* iterable) {
  PyObject* it = PyObject_GetIter(iterable);
  if (it == nullptr) throw PythonErrorSet{};
  Py_ssize_t hint = PyObject_Size(iterable);
  if (hint < 0) {
    PyErr_Clear();
    hint = 0;
  }
  try {
    views_.reserve(static_cast<size_t>(hint));
    refs_.reserve(static_cast<size_t>(hint));
    while (PyObject* element = PyIter_Next(it)) {
      Py_ssize_t len = 0;
      const char* data = nullptr;
      if (PyUnicode_CheckExact(element)) {
        data = PyUnicode_AsUTF8AndSize(element, &len);
        if (data == nullptr) PyErr_Clear();  // lone surrogates: slow path below
      } else if (PyBytes_CheckExact(element)) {
        data = PyBytes_AsString(element);
        len = PyBytes_Size(element);
      }
      if (data != nullptr) {
        refs_.push_back(element);  // owns the reference; buffer stays valid
        views_.emplace_back(data, static_cast<size_t>(len));
        continue;
      }
      Item item;
      try {
        item.load(element);
      } catch (...) {
        Py_DECREF(element);
        throw;
      }
      Py_DECREF(element);
      in_arena_.emplace_back(views_.size(), arena_.size());
      arena_.append(item.bytes());
      views_.emplace_back(nullptr, item.bytes().size());
    }
    if (PyErr_Occurred()) throw PythonErrorSet{};
  } catch (...) {
    Py_DECREF(it);
    release();
    throw;
  }
  Py_DECREF(it);
  // The arena has stopped growing: point the copied items into it.
  for (auto [index, offset] : in_arena_) views_[index] = {arena_.data() + offset, views_[index].size()};
}

}  // namespace vorp
