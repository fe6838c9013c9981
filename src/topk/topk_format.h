// Binary, JSON and file forms of TopK: the counters in list order and k;
// a loaded record is validated and the item index rebuilt from it.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "topk/topk.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const TopKData& data);

struct TopKFormat {
  using State = TopK;
  using Data = TopKData;
  static constexpr std::string_view kTag = "VPTK";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
  static constexpr RecordVersion kRecordVersion{TopKData::kVersion, "Unsupported TopK data version"};
  static Data to_record(const State& t) { return t.to_data(); }
  static State from_record(Data data) { return State::from_data(std::move(data)); }
};

}  // namespace vorp
