// Native results to Python values. Throws PythonErrorSet when the
// interpreter cannot build the value (memory). A result type not handled
// here, nor a bound class, nor one with a `PyObject* to_python() const`
// member (a new reference, or nullptr with the error set), stops the build.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/class_list.h"
#include "frame/instance.h"
#include "frame/python.h"
#include "utils/bytes.h"
#include "utils/huge_pages.h"

namespace vorp {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};

inline PyObject* checked(PyObject* obj) {
  if (obj == nullptr) throw PythonErrorSet{};
  return obj;
}

template <class T>
PyObject* to_py_or_null(T&& value);

template <class T>
inline constexpr bool kNoPythonForm = false;

// A list of bools: [False] * n is built in one C-level repeat, then only the
// True entries are set, one call each instead of one call per element.
inline PyObject* bool_list(const std::vector<bool>& value) {
  PyObject* one = checked(PyList_New(1));
  PyList_SetItem(one, 0, Py_NewRef(Py_False));
  PyObject* list = PySequence_Repeat(one, static_cast<Py_ssize_t>(value.size()));
  Py_DECREF(one);
  checked(list);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i]) PyList_SetItem(list, static_cast<Py_ssize_t>(i), Py_NewRef(Py_True));
  }
  return list;
}

template <class T>
PyObject* to_py(T&& value) {
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    return Py_NewRef(value ? Py_True : Py_False);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    return checked(PyLong_FromUnsignedLongLong(value));
  } else if constexpr (std::is_integral_v<V>) {
    return checked(PyLong_FromLongLong(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    return checked(PyFloat_FromDouble(value));
  } else if constexpr (std::is_same_v<V, const char*>) {
    return checked(PyUnicode_FromString(value));
  } else if constexpr (std::is_same_v<V, std::string>) {
    return checked(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
  } else if constexpr (std::is_same_v<V, Bytes>) {
    return checked(PyBytes_FromStringAndSize(value.data.data(), static_cast<Py_ssize_t>(value.data.size())));
  } else if constexpr (std::is_same_v<V, BytesWriter>) {
    PyObject* bytes = checked(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(value.size)));
    prefer_huge_pages(PyBytes_AsString(bytes), value.size);
    try {
      value.write(PyBytes_AsString(bytes));  // not yet shared: still writable
    } catch (...) {
      Py_DECREF(bytes);
      throw;
    }
    return bytes;
  } else if constexpr (std::is_same_v<V, ByteArrayFill>) {
    PyObject* array = checked(PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(value.size)));
    char* data = PyByteArray_AsString(array);  // not yet shared: nothing else sees it
    PyThreadState* saved = PyEval_SaveThread();
    try {
      value.fill(data);
    } catch (...) {
      PyEval_RestoreThread(saved);
      Py_DECREF(array);
      throw;
    }
    PyEval_RestoreThread(saved);
    return array;
  } else if constexpr (IsOptional<V>::value) {
    if (!value) return Py_NewRef(Py_None);
    return to_py(*std::forward<T>(value));
  } else if constexpr (std::is_same_v<V, std::vector<bool>>) {
    return bool_list(value);
  } else if constexpr (IsVector<V>::value) {
    PyObject* list = checked(PyList_New(static_cast<Py_ssize_t>(value.size())));
    Py_ssize_t i = 0;
    try {
      for (auto&& element : value) PyList_SetItem(list, i++, to_py(element));
    } catch (...) {
      Py_DECREF(list);
      throw;
    }
    return list;
  } else if constexpr (IsTuple<V>::value) {
    return std::apply(
        [](auto&&... parts) {
          PyObject* items[] = {to_py_or_null(std::forward<decltype(parts)>(parts))...};
          PyObject* tuple = nullptr;
          bool ok = true;
          for (PyObject* item : items) ok = ok && item != nullptr;
          if (ok) tuple = PyTuple_New(sizeof...(parts));
          Py_ssize_t i = 0;
          for (PyObject* item : items) {
            if (tuple != nullptr) {
              PyTuple_SetItem(tuple, i++, item);
            } else {
              Py_XDECREF(item);
            }
          }
          return checked(tuple);
        },
        std::forward<T>(value));
  } else if constexpr (BoundClass<V>) {
    return new_instance<V>(V(std::forward<T>(value)));
  } else if constexpr (requires {
                         { value.to_python() } -> std::same_as<PyObject*>;
                       }) {
    return checked(value.to_python());
  } else {
    static_assert(kNoPythonForm<V>, "no Python form for this result type");
  }
}

// to_py for tuple parts: a failure leaves the error set and yields NULL.
template <class T>
PyObject* to_py_or_null(T&& value) {
  try {
    return to_py(std::forward<T>(value));
  } catch (const PythonErrorSet&) {
    return nullptr;
  }
}

}  // namespace vorp
