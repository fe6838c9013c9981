// The classes of _vorp, in registration order (also the order of __all__).
#pragma once

#include "frame/class_list.h"

namespace vorp {

class BloomFilter;
class CountingBloomFilter;
class ScalableBloomFilter;
class CuckooFilter;
class HyperLogLog;
class CountMinSketch;
class MinHash;
class TopK;

using VorpClasses = ClassList<BloomFilter, CountingBloomFilter, ScalableBloomFilter, CuckooFilter,
                              HyperLogLog, CountMinSketch, MinHash, TopK>;

template <class S>
concept VorpClass = VorpClasses::kHas<S>;

template <VorpClass S>
struct IsBoundClass<S> : std::true_type {};

}  // namespace vorp
