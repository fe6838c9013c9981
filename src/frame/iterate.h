// Iterating Python arguments from native code with every reference accounted
// for, also when the loop body throws.
#pragma once

#include <cstddef>
#include <utility>

#include "frame/python.h"
#include "utils/errors.h"

namespace vorp {

// A length hint for the reservation of a batch; 0 when there is none.
inline size_t size_hint(PyObject* iterable) noexcept {
  Py_ssize_t hint = PyObject_Size(iterable);
  if (hint < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<size_t>(hint);
}

// Calls fn(element) for every element the iterator `it` yields (a borrowed
// reference for the call), then releases `it`, also when fn throws. Throws
// PythonErrorSet when the iteration itself fails.
template <class Fn>
void drain_iterator(PyObject* it, Fn&& fn) {
  try {
    while (PyObject* element = PyIter_Next(it)) {
      try {
        fn(element);
      } catch (...) {
        Py_DECREF(element);
        throw;
      }
      Py_DECREF(element);
    }
    if (PyErr_Occurred()) throw PythonErrorSet{};
  } catch (...) {
    Py_DECREF(it);
    throw;
  }
  Py_DECREF(it);
}

// drain_iterator(it, fn) after reserve(n) with the length hint of the
// iterable `it` came from; `it` is released in every case.
template <class Reserve, class Fn>
void drain_reserved(PyObject* it, PyObject* iterable, Reserve&& reserve, Fn&& fn) {
  try {
    reserve(size_hint(iterable));
  } catch (...) {
    Py_DECREF(it);
    throw;
  }
  drain_iterator(it, std::forward<Fn>(fn));
}

}  // namespace vorp
