// HyperLogLog distinct counter: 2^p one-byte registers, each holding the
// largest rank seen for its bucket. Plain C++; the Python face lives in
// hyperloglog_py.cpp.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/hash.h"
#include "utils/record.h"
#include "utils/saturating.h"

namespace vorp {

// The persistent record, in serialized field order.
struct HyperLogLogData {
  static constexpr const char* kName = "HyperLogLogData";
  static constexpr uint8_t kVersion = 2;
  uint8_t version = kVersion;
  std::vector<uint8_t> registers;
  uint8_t precision = 0;
  uint64_t count = 0;  // insert operations, saturating
  uint64_t seed = 0;

  template <class V>
  void describe(V& v) {
    v.field("version", version, Default{0});  // a document without it is refused as version 0
    v.field("registers", registers);
    v.field("precision", precision);
    v.field("count", count, kSize);
    v.field("seed", seed);
  }
};

class HyperLogLog {
 public:
  static constexpr uint8_t kMinPrecision = 4;
  static constexpr uint8_t kMaxPrecision = 18;

  // Throws ValueError for a precision outside 4 ... 18.
  HyperLogLog(uint8_t precision, uint64_t seed);
  // Takes over a record that has passed validation.
  explicit HyperLogLog(HyperLogLogData data) : data_(std::move(data)) {}

  // One 64-bit value: the top p bits pick the register, the rest give the rank.
  void insert(uint64_t x) noexcept {
    const unsigned p = data_.precision;
    const uint64_t j = x >> (64 - p);
    const uint64_t w = x << p;
    unsigned r = static_cast<unsigned>(std::countl_zero(w)) + 1;  // w == 0 counts 64 zeros
    if (r > 65 - p) r = 65 - p;
    uint8_t& reg = data_.registers[j];
    if (reg < r) reg = static_cast<uint8_t>(r);
    if (data_.count != UINT64_MAX) ++data_.count;
  }
  // n inserts of one value at once: the same register, the count raised by n.
  void insert_repeated(uint64_t x, uint64_t n) noexcept {
    insert(x);
    data_.count = saturating_add(data_.count, n - 1);
  }
  uint64_t item_hash(std::string_view bytes) const noexcept { return hash_with_seed(bytes, data_.seed); }
  void add_item(std::string_view bytes) noexcept { insert(item_hash(bytes)); }
  void add_hash(uint64_t hash) noexcept { insert(mixed_caller_hash(hash, data_.seed)); }

  double cardinality() const noexcept;
  double standard_error() const noexcept;
  double relative_error() const noexcept;
  // Throws ValueError unless confidence is one of 0.80, 0.90, 0.95, 0.99.
  std::pair<double, double> confidence_interval(double confidence) const;

  // Throws ValueError on a precision or seed mismatch, before changing anything.
  void merge(const HyperLogLog& other);
  void clear() noexcept;

  // The estimate rounded half away from zero, saturated into 0 ... 2^64 - 1.
  uint64_t rounded_cardinality() const noexcept;
  std::string repr() const;

  const HyperLogLogData& data() const noexcept { return data_; }
  uint8_t precision() const noexcept { return data_.precision; }
  uint64_t seed() const noexcept { return data_.seed; }
  uint64_t count() const noexcept { return data_.count; }
  uint64_t num_registers() const noexcept { return data_.registers.size(); }
  uint64_t size_in_bytes() const noexcept { return num_registers(); }  // one byte per register

 private:
  HyperLogLogData data_;
};

}  // namespace vorp
