// Which state records are bound classes. Each native module lists its
// classes once (module/classes.h for _vorp, package/classes.h for
// vorp._native); the list is the registration order, and it marks its
// classes as bound, so that only these convert from an `other` argument and
// to a new instance as a result.
#pragma once

#include <cstddef>
#include <type_traits>

#include "frame/python.h"

namespace vorp {

template <class... S>
struct ClassList {
  template <class T>
  static constexpr bool kHas = (std::is_same_v<T, S> || ...);
  static constexpr size_t kSize = sizeof...(S);
};

// Specialised for the classes of each list, by that list:
//   template <class S>
//   concept ExampleClass = ExampleClasses::kHas<S>;
//   template <ExampleClass S>
//   struct IsBoundClass<S> : std::true_type {};
// A class in two lists makes the specialisations ambiguous, which stops
// the build.
template <class S>
struct IsBoundClass : std::false_type {};

template <class S>
concept BoundClass = IsBoundClass<S>::value;

// Builds S's type and adds it to the module; each lives beside its
// structure, in <name>_py.cpp.
template <BoundClass S>
void register_class(PyObject* module);

}  // namespace vorp
