// Binary, JSON and file forms of CountMinSketch, and its read-only view of a
// file: the record goes out as it is and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "count_min_sketch/count_min_sketch.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record; count and
// seed are taken as they are. Every rule costs the same for any size of
// sketch.
template <class Table>
void validate_data(const BasicCountMinSketchData<Table>& data);

// A saved CountMinSketch read in place from its mapped file.
class CountMinSketchView : public MappedView<CountMinReads<InPlaceRows>> {
 public:
  using MappedView::MappedView;
};

struct CountMinSketchFormat {
  using State = CountMinSketch;
  using Data = CountMinSketchData;
  using View = CountMinSketchView;
  static constexpr std::string_view kTag = "VPCM";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
  static constexpr RecordVersion kRecordVersion{CountMinSketchData::kVersion,
                                                "Unsupported Count-Min Sketch data version"};
};

}  // namespace vorp
