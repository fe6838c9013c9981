// Binary, JSON and file forms of CountingBloomFilter, and its read-only view
// of a file: the record goes out as it is and comes back only after
// validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "counting_bloom/counting_bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. Counter
// values and count are taken as they are. Every rule costs the same for any
// size of filter.
template <class Counters>
void validate_data(const BasicCountingBloomFilterData<Counters>& data);

// A saved CountingBloomFilter read in place from its mapped file.
class CountingBloomFilterView : public MappedView<CountingBloomReads<InPlaceArray<uint8_t>>> {
 public:
  using MappedView::MappedView;
};

struct CountingBloomFormat {
  using State = CountingBloomFilter;
  using Data = CountingBloomFilterData;
  using View = CountingBloomFilterView;
  static constexpr std::string_view kTag = "VPCB";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
