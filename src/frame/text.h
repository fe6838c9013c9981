// The UTF-8 text of str objects, read without leaving anything on them.
// PyUnicode_AsUTF8AndSize gives ASCII text in place, but for other text it
// builds a UTF-8 copy and keeps it on the str for the object's life: a
// malloc per key, and memory the caller never asked for. So only ASCII text
// is read in place; the rest is encoded here, from the str's code units,
// into memory this thread reuses.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "frame/python.h"
#include "frame/str_layout.h"
#include "input/utf8.h"

namespace vorp {

class Utf8Text {
 public:
  Utf8Text() noexcept;
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  ~Utf8Text();

  // The UTF-8 of a str's own text (also of a subclass: no str() call here).
  // Surrogates::kReplace gives item bytes; with refuse, a lone surrogate
  // raises the interpreter's UnicodeEncodeError. The view lasts until the
  // next load or the end of this object. Throws PythonErrorSet.
  std::string_view load(PyObject* text, Surrogates rule);
  // The same for a str known not to be all ASCII (always encoded).
  std::string_view encode(PyObject* text, Surrogates rule);

 private:
  char* reserve(size_t bytes);

  std::unique_ptr<char[]> buffer_;  // from the thread's scratch
  size_t capacity_ = 0;
};

// The text of a str that is all ASCII, read in place: true and `out` set;
// false for any other str (its text then needs Utf8Text).
inline bool ascii_in_place(PyObject* text, std::string_view& out) noexcept {
  if (!ascii_flag_known() || !flagged_ascii(text)) return false;
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &len);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return false;
  }
  out = {utf8, static_cast<size_t>(len)};
  return true;
}

}  // namespace vorp
