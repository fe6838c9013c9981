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
  // The highest rank first, in one loop without an early exit (it vectorizes).
  const unsigned max_rank = 65u - data.precision;
  uint8_t highest = 0;
  for (uint8_t r : data.registers) highest = r > highest ? r : highest;
  if (highest > max_rank) raise_value("Invalid HyperLogLog: register contains an impossible rank");
}

}  // namespace vorp
