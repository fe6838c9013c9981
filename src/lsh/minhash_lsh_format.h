// Binary and file forms of MinHashLSH: parameters, keys and signatures; the
// band tables are rebuilt from the signatures on load.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "lsh/minhash_lsh.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const MinHashLSHData& data);

struct MinHashLSHFormat {
  using State = MinHashLSH;
  using Data = MinHashLSHData;
  static constexpr std::string_view kTag = "VPLS";
  static constexpr uint8_t kVersion = 1;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
  static MinHashLSHView to_record(const State& s) { return s.record(); }
  static State from_record(Data data) { return State::from_data(std::move(data)); }
};

}  // namespace vorp
