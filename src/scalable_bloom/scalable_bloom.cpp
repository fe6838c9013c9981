#include "scalable_bloom/scalable_bloom.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "utils/errors.h"
#include "utils/probe.h"

namespace vorp {

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr double kLn2 = 0.6931471805599453;
constexpr double kNegLn2Squared = -0.4804530139182014;

uint64_t saturate_u64(double x) noexcept {
  if (!(x > 0)) return 0;  // negative and NaN
  if (x >= 18446744073709551616.0) return kU64Max;
  return static_cast<uint64_t>(x);  // truncates toward zero
}

uint64_t sizing_positions(uint64_t n, double p) noexcept {
  return saturate_u64(std::ceil(std::log(p) * static_cast<double>(n) / kNegLn2Squared));
}

uint32_t sizing_probes(uint64_t m, uint64_t n) noexcept {
  double k = std::round(static_cast<double>(m) / static_cast<double>(n) * kLn2);
  if (!(k >= 1)) return 1;
  if (k >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(k);
}

uint64_t words_for(uint64_t bits) noexcept { return bits / 64 + (bits % 64 != 0); }

uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
  uint64_t s = a + b;
  return s < a ? kU64Max : s;
}

bool rate_in_range(double p) noexcept { return p > 0.0 && p < 1.0; }

}  // namespace

BloomFilterSlice ScalableBloomFilter::make_slice(uint64_t capacity, double fpr) {
  BloomFilterSlice s;
  s.num_bits = sizing_positions(capacity, fpr);
  s.num_hashes = sizing_probes(s.num_bits, capacity);
  s.capacity = capacity;
  s.fpr = fpr;
  uint64_t words = words_for(s.num_bits);
  // A rate that underflowed to 0 saturates num_bits; such a slice can never
  // be allocated, and must not be half-built either.
  if (words > s.bits.max_size()) throw std::bad_alloc();
  s.bits.assign(static_cast<size_t>(words), 0);
  return s;
}

BloomFilterSlice ScalableBloomFilter::next_slice() const {
  if (data_.slices.empty())
    return make_slice(data_.initial_capacity, (1.0 - data_.fpr_ratio) * data_.initial_fpr);
  const BloomFilterSlice& last = data_.slices.back();
  return make_slice(saturate_u64(static_cast<double>(last.capacity) * data_.growth_ratio),
                    last.fpr * data_.fpr_ratio);
}

ScalableBloomFilter::ScalableBloomFilter(uint64_t initial_capacity, double false_positive_rate,
                                         double growth_ratio, double fpr_ratio, uint64_t seed) {
  if (initial_capacity == 0) raise_value("initial_capacity must be positive");
  if (!rate_in_range(false_positive_rate))
    raise_value("false_positive_rate must be between 0 and 1 (exclusive)");
  if (!(std::isfinite(growth_ratio) && growth_ratio > 1.0))
    raise_value("growth_ratio must be greater than 1");
  if (!rate_in_range(fpr_ratio)) raise_value("fpr_ratio must be between 0 and 1 (exclusive)");
  data_.initial_capacity = initial_capacity;
  data_.initial_fpr = false_positive_rate;
  data_.growth_ratio = growth_ratio;
  data_.fpr_ratio = fpr_ratio;
  data_.seed = seed;
  data_.slices.push_back(next_slice());
  moduli_.emplace_back(data_.slices.back().num_bits);
}

void ScalableBloomFilter::validate_data(const ScalableBloomFilterData& data) {
  if (data.initial_capacity == 0)
    raise_value("Invalid Scalable Bloom filter: initial capacity must be positive");
  if (!rate_in_range(data.initial_fpr))
    raise_value("Invalid Scalable Bloom filter: false-positive rate is out of range");
  if (!(std::isfinite(data.growth_ratio) && data.growth_ratio > 1.0 &&
        rate_in_range(data.fpr_ratio)))
    raise_value("Invalid Scalable Bloom filter: growth parameters are out of range");
  for (const BloomFilterSlice& s : data.slices) {
    if (s.capacity == 0 || s.num_bits == 0 || s.num_hashes == 0 || s.count > s.capacity ||
        s.bits.size() != words_for(s.num_bits) || !rate_in_range(s.fpr))
      raise_value("Invalid Scalable Bloom filter: malformed slice metadata");
  }
}

ScalableBloomFilter::ScalableBloomFilter(ScalableBloomFilterData data) : data_(std::move(data)) {
  moduli_.reserve(data_.slices.size());
  for (const BloomFilterSlice& s : data_.slices) moduli_.emplace_back(s.num_bits);
}

bool ScalableBloomFilter::slice_holds(size_t index, HashPair pair) const {
  const BloomFilterSlice& s = data_.slices[index];
  const uint64_t* w = s.bits.data();
  return all_probes(moduli_[index], s.num_hashes, pair,
                    [w](uint64_t j) { return (w[j >> 6] >> (j & 63)) & 1; });
}

bool ScalableBloomFilter::contains(HashPair pair) const {
  for (size_t i = 0; i < data_.slices.size(); ++i)
    if (slice_holds(i, pair)) return true;
  return false;
}

void ScalableBloomFilter::insert(HashPair pair) {
  if (contains(pair)) return;
  if (data_.slices.empty() || data_.slices.back().count >= data_.slices.back().capacity) {
    // Build and reserve everything that can fail before appending, so a
    // failed growth leaves the filter untouched.
    BloomFilterSlice fresh = next_slice();
    data_.slices.reserve(data_.slices.size() + 1);
    moduli_.reserve(moduli_.size() + 1);
    moduli_.emplace_back(fresh.num_bits);
    data_.slices.push_back(std::move(fresh));
  }
  BloomFilterSlice& s = data_.slices.back();
  uint64_t* w = s.bits.data();
  for_each_probe(moduli_.back(), s.num_hashes, pair,
                 [w](uint64_t j) { w[j >> 6] |= uint64_t{1} << (j & 63); });
  ++s.count;  // count < capacity here, so it cannot wrap
}

void ScalableBloomFilter::clear() {
  std::vector<BloomFilterSlice> fresh(1);
  fresh[0] = make_slice(data_.initial_capacity, (1.0 - data_.fpr_ratio) * data_.initial_fpr);
  std::vector<Modulus> moduli(1, Modulus(fresh[0].num_bits));
  data_.slices.swap(fresh);
  moduli_.swap(moduli);
}

uint64_t ScalableBloomFilter::count() const noexcept {
  uint64_t total = 0;
  for (const BloomFilterSlice& s : data_.slices) total = saturating_add(total, s.count);
  return total;
}

uint64_t ScalableBloomFilter::capacity() const noexcept {
  uint64_t total = 0;
  for (const BloomFilterSlice& s : data_.slices) total = saturating_add(total, s.capacity);
  return total;
}

uint64_t ScalableBloomFilter::size_in_bytes() const noexcept {
  uint64_t total = 0;
  for (const BloomFilterSlice& s : data_.slices)
    total = saturating_add(total, 8 * static_cast<uint64_t>(s.bits.size()));
  return total;
}

double ScalableBloomFilter::false_positive_rate() const noexcept {
  if (data_.slices.empty()) return 0.0;
  double keep = 1.0;
  for (const BloomFilterSlice& s : data_.slices) keep *= 1.0 - s.fpr;
  return 1.0 - keep;
}

const char* ScalableBloomFilter::health() const noexcept {
  return false_positive_rate() > data_.initial_fpr ? "warning" : "healthy";
}

}  // namespace vorp
