// A member's parameter list at run time, made once from its compile-time
// declaration, and the matching of positional and keyword arguments
// against it.
#pragma once

#include <string>
#include <vector>

#include "frame/declaration.h"
#include "frame/python.h"

namespace vorp {

struct Signature {
  struct Param {
    std::string name;
    PyObject* fallback = nullptr;  // the default; nullptr for none or None
    bool required = false;
  };

  std::string qualname;       // "BloomFilter.add", for error messages
  std::vector<Param> params;  // without $self
  size_t positional = 0;      // the leading ones that may be given by position

  // Numeric defaults become Python objects kept for the process.
  static Signature from(std::string qualname, const Declaration& declaration);

  // Puts each argument (borrowed) into slots[i], nullptr where omitted.
  // Sets TypeError and returns false on a count or keyword mismatch, in the
  // interpreter's wording.
  bool bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) const;
  // The same for tuple/dict calls (constructors).
  bool bind(PyObject* args, PyObject* kwargs, PyObject** slots) const;

 private:
  bool too_many_positional(size_t given, PyObject* kwnames) const;
  bool missing(PyObject** slots, size_t first, size_t end, const char* kind) const;
};

// Replaces a pending TypeError by "argument '{name}': {message}" with the
// original as __cause__; other errors are left alone.
void wrap_argument_type_error(const std::string& name);

}  // namespace vorp
