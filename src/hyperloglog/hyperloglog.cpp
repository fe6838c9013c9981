#include "hyperloglog/hyperloglog.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "utils/confidence.h"
#include "utils/errors.h"
#include "utils/repr.h"

namespace vorp {
namespace {

// 2^-r for every possible rank (at most 65 - 4 = 61); exact powers of two.
constexpr std::array<double, 66> kInversePowers = [] {
  std::array<double, 66> table{};
  double v = 1.0;
  for (double& t : table) {
    t = v;
    v *= 0.5;
  }
  return table;
}();

constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kLargeRangeThreshold = 6.148914691236517e17;  // 2^64 / 30

double alpha_for(double m) {
  if (m == 16.0) return 0.673;
  if (m == 32.0) return 0.697;
  if (m == 64.0) return 0.709;
  return 0.7213 / (1.0 + 1.079 / m);
}

}  // namespace

HyperLogLog::HyperLogLog(uint8_t precision, uint64_t seed) {
  if (precision < kMinPrecision || precision > kMaxPrecision) {
    raise_value("precision must be between 4 and 18");
  }
  data_.registers.assign(size_t{1} << precision, 0);
  data_.precision = precision;
  data_.seed = seed;
}

double HyperLogLog::cardinality() const noexcept {
  const double m = static_cast<double>(data_.registers.size());
  // One pass gathers both the harmonic sum (strictly in register order, so the
  // result is reproducible) and the number of empty registers.
  double sum = 0.0;
  uint64_t zeros = 0;
  for (uint8_t r : data_.registers) {
    sum += kInversePowers[r];
    zeros += (r == 0);
  }
  const double estimate = alpha_for(m) * m * m / sum;
  if (estimate <= 2.5 * m) {
    // Linear counting while empty registers remain.
    return zeros > 0 ? m * std::log(m / static_cast<double>(zeros)) : estimate;
  }
  if (estimate > kLargeRangeThreshold) {
    const double q = estimate / kTwoTo64;
    if (q >= 1.0) return INFINITY;
    return -kTwoTo64 * std::log1p(-q);
  }
  return estimate;
}

double HyperLogLog::standard_error() const noexcept {
  return 1.04 / std::sqrt(static_cast<double>(data_.registers.size()));
}

double HyperLogLog::relative_error() const noexcept { return standard_error() * 100.0; }

std::pair<double, double> HyperLogLog::confidence_interval(double confidence) const {
  const double z = confidence_quantile(confidence);
  const double c = cardinality();
  const double e = standard_error() * z * c;
  const double lower = c - e;
  // An infinite estimate gives inf - inf; report the lower bound as 0.
  return {std::isnan(lower) || lower < 0.0 ? 0.0 : lower, c + e};
}

void HyperLogLog::merge(const HyperLogLog& other) {
  require_same("precision", data_.precision, other.data_.precision);
  require_same("seed", data_.seed, other.data_.seed);
  uint8_t* dst = data_.registers.data();
  const uint8_t* src = other.data_.registers.data();
  const size_t n = data_.registers.size();
  for (size_t i = 0; i < n; ++i) dst[i] = dst[i] < src[i] ? src[i] : dst[i];
  const uint64_t total = data_.count + other.data_.count;
  data_.count = total < data_.count ? UINT64_MAX : total;
}

void HyperLogLog::clear() noexcept {
  std::fill(data_.registers.begin(), data_.registers.end(), uint8_t{0});
  data_.count = 0;
}

uint64_t HyperLogLog::rounded_cardinality() const noexcept {
  const double r = std::round(cardinality());
  if (!(r > 0.0)) return 0;  // negative or NaN
  if (r >= kTwoTo64) return UINT64_MAX;
  return static_cast<uint64_t>(r);
}

std::string HyperLogLog::repr() const {
  // The estimate as printf shows it: exact halves round to even, "inf" stays.
  return format_repr("HyperLogLog", {{"precision", data_.precision},
                                     {"cardinality", fixed(cardinality(), 0)},
                                     {"memory", std::to_string(num_registers()) + "B"}});
}

}  // namespace vorp
