// Binary, JSON and file forms of HyperLogLog: the record goes out as it is
// and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "hyperloglog/hyperloglog.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const HyperLogLogData& data);

struct HyperLogLogFormat {
  using State = HyperLogLog;
  using Data = HyperLogLogData;
  static constexpr std::string_view kTag = "VPHL";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileErrors kFileErrors = FileErrors::kAllAsIo;
  static constexpr RecordVersion kRecordVersion{HyperLogLogData::kVersion,
                                                "Unsupported HyperLogLog data version"};
};

}  // namespace vorp
