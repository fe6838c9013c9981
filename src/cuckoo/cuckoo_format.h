// Binary, JSON and file forms of CuckooFilter: the record goes out as it is
// and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "cuckoo/cuckoo.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const CuckooFilterData& data);

struct CuckooFormat {
  using State = CuckooFilter;
  using Data = CuckooFilterData;
  static constexpr std::string_view kTag = "VPCF";
  static constexpr uint8_t kVersion = 1;  // envelope version; the record carries its own
  static constexpr FileErrors kFileErrors = FileErrors::kAllAsIo;
  static constexpr RecordVersion kRecordVersion{CuckooFilterData::kVersion,
                                                "Unsupported Cuckoo filter data version"};
};

}  // namespace vorp
