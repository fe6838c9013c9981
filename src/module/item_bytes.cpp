#include "module/item_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "frame/args.h"
#include "frame/int_buffer.h"
#include "utils/blocks.h"
#include "utils/errors.h"
#include "utils/scratch.h"

namespace vorp {
namespace {

// Reads a sequence of ints in 0..255 into out. Any failure (not a
// sequence, a bad element, an exception while iterating) is swallowed and
// reported as false: the caller then falls back to str(item).
// bytearray, memoryview and integer arrays are read from their buffer when
// it holds exactly what iterating them would give.
bool read_byte_sequence(PyObject* obj, std::string& out) {
  if (!PySequence_Check(obj)) return false;
  if (read_byte_buffer(obj, out)) return true;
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

void Item::load(PyObject* obj) {
  if (PyUnicode_CheckExact(obj)) {
    view_ = text_.load(obj, Surrogates::kReplace);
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
  view_ = text_.load(text, Surrogates::kReplace);
}

bool read_in_place(PyObject* obj, std::string_view& out) noexcept {
  Py_ssize_t len = 0;
  const char* data = nullptr;
  if (PyUnicode_CheckExact(obj)) {
    return ascii_in_place(obj, out);
  } else if (PyBytes_CheckExact(obj)) {
    data = PyBytes_AsString(obj);
    len = PyBytes_Size(obj);
  }
  if (data == nullptr) return false;
  out = {data, static_cast<size_t>(len)};
  return true;
}

template <ItemRule Rule>
void ItemViews<Rule>::load(PyObject* obj) {
  constexpr ColumnUse kUse = Rule == ItemRule::kText ? ColumnUse::kTexts : ColumnUse::kItems;
  if (column_.load(obj, kUse)) return;
  obj = column_.elements(obj);
  try {
    values_ = take_scratch<std::string_view>();
    refs_ = take_scratch<PyObject*>();
    auto reserve = [this](size_t hint) {
      values_.reserve(hint);
      refs_.reserve(hint);
    };
    auto keep = [this](std::string_view bytes, PyObject* owner) { this->keep(bytes, owner); };
    if constexpr (Rule == ItemRule::kText) {
      // Only str, and no lone surrogates; ASCII text is read in place, other
      // text encoded and copied.
      Utf8Text text;
      drain_reserved(sequence_iter(obj), obj, reserve, [&](PyObject* element) {
        if (!PyUnicode_Check(element)) raise_cannot_convert(element, "PyString");
        std::string_view utf8;
        if (ascii_in_place(element, utf8)) {
          keep(utf8, element);
        } else {
          keep(text.encode(element, Surrogates::kRefuse), nullptr);
        }
      });
    } else {
      for_each_item_bytes(obj, reserve, keep);
    }
  } catch (...) {
    release();
    throw;
  }
}

template class ItemViews<ItemRule::kAny>;
template class ItemViews<ItemRule::kText>;

}  // namespace vorp
