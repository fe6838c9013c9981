// Binary, JSON and file forms of CountMinSketch: the record goes out as a
// copy of the table and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "count_min_sketch/count_min_sketch.h"
#include "utils/persistence.h"

namespace vorp {

struct CountMinSketchFormat {
  using State = CountMinSketch;
  using Data = CountMinSketchData;
  static constexpr std::string_view kTag = "VPCM";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileVariant kFiles = FileVariant::A;
  static Data record(const State& s) { return s.to_data(); }
  static State restore(Data data) {
    CountMinSketch::validate_data(data);
    return CountMinSketch::from_data(data);
  }
};

}  // namespace vorp
