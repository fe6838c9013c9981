// Result type of the calls that return Python `bytes` (the binding frame
// converts it); kept apart from `str` results, which are std::string.
#pragma once

#include <string>

namespace vorp {

struct Bytes {
  std::string data;
};

}  // namespace vorp
