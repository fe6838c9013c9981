// Normal quantiles for the confidence levels the interval methods accept.
#pragma once

#include <cmath>

#include "utils/errors.h"

namespace vorp {

// A level matches when it lies strictly within one machine epsilon of a
// listed one; anything else (NaN included) is refused.
inline double confidence_quantile(double confidence) {
  constexpr double kEpsilon = 2.220446049250313e-16;
  constexpr struct {
    double level, z;
  } kLevels[] = {{0.80, 1.281552}, {0.90, 1.644854}, {0.95, 1.959964}, {0.99, 2.575829}};
  for (const auto& l : kLevels) {
    if (std::fabs(confidence - l.level) < kEpsilon) return l.z;
  }
  raise_value("confidence must be one of 0.80, 0.90, 0.95, or 0.99");
}

}  // namespace vorp
