// Binary, JSON and file forms of CuckooFilter: the table goes out as it is
// and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "cuckoo/cuckoo.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const CuckooFilterData& data);

CuckooFilterData to_data(const CuckooFilter& cf);
// Validates, then adopts the table; an absent capacity means every slot.
CuckooFilter from_data(CuckooFilterData data);

struct CuckooFormat {
  using State = CuckooFilter;
  using Data = CuckooFilterData;
  static constexpr std::string_view kTag = "VPCF";
  static constexpr uint8_t kVersion = 1;  // envelope version; the record carries its own
  static constexpr FileVariant kFiles = FileVariant::B;
  static Data record(const State& cf) { return to_data(cf); }
  static State restore(Data data) { return from_data(std::move(data)); }
};

}  // namespace vorp
