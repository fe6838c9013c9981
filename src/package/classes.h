// The classes of vorp._native, in registration order. Its functions and
// tables may also take and return the classes of _vorp (module/classes.h),
// whose types it adopts when it is imported.
#pragma once

#include "frame/class_list.h"
#include "module/classes.h"

namespace vorp {

class BloomFilterView;
class CountingBloomFilterView;
class ScalableBloomFilterView;
class CuckooFilterView;
class CountMinSketchView;

using NativeClasses = ClassList<BloomFilterView, CountingBloomFilterView, ScalableBloomFilterView,
                                CuckooFilterView, CountMinSketchView>;

template <class S>
concept NativeClass = NativeClasses::kHas<S>;

template <NativeClass S>
struct IsBoundClass<S> : std::true_type {};

}  // namespace vorp
