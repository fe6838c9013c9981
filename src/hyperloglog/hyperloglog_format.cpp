#include "hyperloglog/hyperloglog_format.h"

#include "utils/errors.h"

namespace vorp {

void validate_data(const HyperLogLogData& data) {
  if (data.precision < HyperLogLog::kMinPrecision || data.precision > HyperLogLog::kMaxPrecision) {
    raise_value("Invalid HyperLogLog: precision must be between 4 and 18");
  }
  if (data.registers.size() != (size_t{1} << data.precision)) {
    raise_value("Invalid HyperLogLog: register count does not match precision");
  }
  // The estimator relies on every rank being one an insert can produce.
  // The highest rank first, without an early exit and in 64 independent
  // lanes (the register count is a multiple of 16), so the loop vectorizes
  // into several running maxima instead of one long dependency chain.
  const unsigned max_rank = 65u - data.precision;
  constexpr size_t kLanes = 64;
  uint8_t lanes[kLanes] = {};
  const uint8_t* regs = data.registers.data();
  const size_t n = data.registers.size();
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) lanes[j] = regs[i + j] > lanes[j] ? regs[i + j] : lanes[j];
  }
  uint8_t highest = 0;
  for (; i < n; ++i) highest = regs[i] > highest ? regs[i] : highest;
  for (uint8_t lane : lanes) highest = lane > highest ? lane : highest;
  if (highest > max_rank) raise_value("Invalid HyperLogLog: register contains an impossible rank");
}

}  // namespace vorp
