// Binary, JSON and file forms of MinHash: the record goes out as it is and
// comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "minhash/minhash.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const MinHashData& data);

struct MinHashFormat {
  using State = MinHash;
  using Data = MinHashData;
  static constexpr std::string_view kTag = "VPMH";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
  static constexpr RecordVersion kRecordVersion{MinHashData::kVersion, "Unsupported MinHash data version"};
};

}  // namespace vorp
