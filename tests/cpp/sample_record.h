// A record using every field kind the codecs support, for the core tests
// and the fuzzer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/record.h"

namespace vorp::sample {

// Describes three records to the codecs: SampleData holds vectors of Slots and Entry and adds the
// plain field kinds. Each describe template hands its members to a visitor, and the order of those
// calls is the order in the payload, in JSON objects and in the JSON array form.
struct Slots {
  static constexpr const char* kName = "Slots";
  std::array<uint16_t, 4> slots{};
  template <class V>
  void describe(V& v) {
    v.field("slots", slots);
  }
};

struct Entry {
  static constexpr const char* kName = "Entry";
  std::string item;
  uint64_t count = 0;
  std::optional<double> weight;
  template <class V>
  void describe(V& v) {
    v.field("item", item);
    v.field("count", count);
    v.field("weight", weight);
  }
};

struct SampleData {
  static constexpr const char* kName = "SampleData";
  uint8_t version = 3;
  std::vector<Slots> buckets;
  std::optional<uint64_t> capacity;
  std::vector<Entry> entries;
  std::vector<std::vector<uint64_t>> table;
  bool flag = false;
  int64_t delta = 0;
  double ratio = 0;
  uint64_t size = 0;
  uint16_t small = 0;
  std::vector<uint8_t> bytes;
  template <class V>
  void describe(V& v) {
    // This default serves JSON input without a version; the initializer 3 above applies to records
    // built in code.
    v.field("version", version, Default{0});
    v.field("buckets", buckets);
    v.field("capacity", capacity);
    v.field("entries", entries);
    v.field("table", table);
    v.field("flag", flag);
    v.field("delta", delta);
    v.field("ratio", ratio);
    // With kSize, JSON errors name the type usize instead of u64.
    v.field("size", size, kSize);
    v.field("small", small);
    v.field("bytes", bytes);
  }
};

}  // namespace vorp::sample
