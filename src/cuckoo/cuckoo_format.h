// Binary, JSON and file forms of CuckooFilter, and its read-only view of a
// file: the record goes out as it is and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "cuckoo/cuckoo.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. The count
// of occupied slots costs a pass over the table; Rules::kConstantTime skips
// it, and only that. The stored count then feeds len, load_factor, health and
// repr as it is; lookups never read it.
template <class Buckets>
void validate_data(const BasicCuckooFilterData<Buckets>& data, Rules rules = Rules::kAll);

// A saved CuckooFilter read in place from its mapped file.
class CuckooFilterView : public MappedView<CuckooReads<InPlaceArray<Bucket>>> {
 public:
  using MappedView::MappedView;
};

struct CuckooFormat {
  using State = CuckooFilter;
  using Data = CuckooFilterData;
  using View = CuckooFilterView;
  static constexpr std::string_view kTag = "VPCF";
  static constexpr uint8_t kVersion = 1;  // envelope version; the record carries its own
  static constexpr FileErrors kFileErrors = FileErrors::kAllAsIo;
  static constexpr RecordVersion kRecordVersion{CuckooFilterData::kVersion,
                                                "Unsupported Cuckoo filter data version"};
};

}  // namespace vorp
