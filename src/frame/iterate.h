// Iterating Python arguments from native code with every reference accounted
// for, also when the loop body throws.
#pragma once

#include <cstddef>
#include <utility>

#include "frame/list_layout.h"
#include "frame/python.h"
#include "utils/blocks.h"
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

// Calls fn(element), then releases the caller's reference to element, also
// when fn throws.
template <class Fn>
void call_then_release(Fn& fn, PyObject* element) {
  try {
    fn(element);
  } catch (...) {
    Py_DECREF(element);
    throw;
  }
  Py_DECREF(element);
}

// Calls fn(element) for every element the iterator `it` yields (a borrowed
// reference for the call), then releases `it`, also when fn throws. Throws
// PythonErrorSet when the iteration itself fails.
template <class Fn>
void drain_iterator(PyObject* it, Fn&& fn) {
  try {
    while (PyObject* element = PyIter_Next(it)) call_then_release(fn, element);
    if (PyErr_Occurred()) throw PythonErrorSet{};
  } catch (...) {
    Py_DECREF(it);
    throw;
  }
  Py_DECREF(it);
}

// Calls fn(element) for every element of an exact list, read through
// list_elements() (once list_layout_known()) as the list's own iterator
// would: a new reference for each call, and the length and the array read
// again at every step, since fn may run Python code (str(item)) that
// changes the list. Saves a call into the iterator per element, and lets
// the elements ahead be fetched while this one is converted.
template <class Fn>
void drain_list(PyObject* list, Fn&& fn) {
  // Elements a few places ahead are touched early: the first two cache
  // lines of an object hold a str's header and most words' text.
  constexpr Py_ssize_t kAhead = 8;
  for (Py_ssize_t i = 0; i < Py_SIZE(list); ++i) {
    if (i + kAhead < Py_SIZE(list)) {
      const char* ahead = reinterpret_cast<const char*>(list_elements(list)[i + kAhead]);
      prefetch_read(ahead);
      prefetch_read(ahead + 64);
    }
    call_then_release(fn, Py_NewRef(list_elements(list)[i]));
  }
}

// drain_iterator(it, fn) for the iterator `it` of `iterable`, or, when that
// is an exact list, drain_list(iterable, fn); `it` is released in every case.
template <class Fn>
void drain_elements(PyObject* it, PyObject* iterable, Fn&& fn) {
  if (!PyList_CheckExact(iterable) || !list_layout_known()) {
    drain_iterator(it, std::forward<Fn>(fn));
    return;
  }
  Py_DECREF(it);
  drain_list(iterable, std::forward<Fn>(fn));
}

// drain_elements(it, iterable, fn) after reserve(n) with the length hint of
// the iterable; `it` is released in every case.
template <class Reserve, class Fn>
void drain_reserved(PyObject* it, PyObject* iterable, Reserve&& reserve, Fn&& fn) {
  try {
    reserve(size_hint(iterable));
  } catch (...) {
    Py_DECREF(it);
    throw;
  }
  drain_elements(it, iterable, std::forward<Fn>(fn));
}

}  // namespace vorp
