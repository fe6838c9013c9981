// The classes of the module, in registration order (also the order of
// __all__). The list is also what makes a type a bound state record: only
// these convert from an `other` argument and to a new instance as a result.
#pragma once

#include <type_traits>

#include "module/python.h"

namespace vorp {

class BloomFilter;
class CountingBloomFilter;
class ScalableBloomFilter;
class CuckooFilter;
class HyperLogLog;
class CountMinSketch;
class MinHash;
class TopK;

template <class... S>
struct ClassList {
  template <class T>
  static constexpr bool kHas = (std::is_same_v<T, S> || ...);
};

using Classes = ClassList<BloomFilter, CountingBloomFilter, ScalableBloomFilter, CuckooFilter, HyperLogLog,
                          CountMinSketch, MinHash, TopK>;

template <class S>
concept BoundClass = Classes::kHas<S>;

// Builds S's type and adds it to the module; each lives beside its structure.
template <BoundClass S>
void register_class(PyObject* module);

}  // namespace vorp
