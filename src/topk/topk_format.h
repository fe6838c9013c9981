// Binary, JSON and file forms of TopK: the counters in list order and k;
// a loaded record is validated and the item index rebuilt from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "topk/topk.h"
#include "utils/persistence.h"

namespace vorp {

struct TopKFormat {
  using State = TopK;
  using Data = TopKData;
  static constexpr std::string_view kTag = "VPTK";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileVariant kFiles = FileVariant::A;
  static Data record(const State& t) { return t.to_data(); }
  static State restore(Data data) {
    TopK::validate_data(data);
    return TopK::from_data(std::move(data));
  }
};

}  // namespace vorp
