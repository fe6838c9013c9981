// Where an exact list keeps its elements. Outside the stable ABI, like the
// str layout (str_layout.h), so it is read only once seen to hold on the
// running interpreter; otherwise lists are iterated like any iterable.
#pragma once

#include <cstddef>
#include <cstring>

#include "frame/python.h"

namespace vorp {
namespace list_layout {

// CPython's lists hold their length in the variable-size header and, right
// after it, the pointer to their element array.
inline constexpr size_t kElementsOffset = sizeof(PyVarObject);

// Whether a list of known elements reads as above.
bool probe() noexcept;

}  // namespace list_layout

// Whether list_elements() may be used; decided on first use, with the GIL
// held.
inline bool list_layout_known() noexcept {
  static const bool known = list_layout::probe();
  return known;
}

// The element array of an exact list, once list_layout_known(). Valid until
// Python code next runs: that may resize the list.
inline PyObject* const* list_elements(PyObject* list) noexcept {
  PyObject* const* elements = nullptr;
  std::memcpy(&elements, reinterpret_cast<const char*>(list) + list_layout::kElementsOffset, sizeof elements);
  return elements;
}

}  // namespace vorp
