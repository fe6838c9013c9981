// Serialized bytes returned to Python as a `bytes` object.
#pragma once

#include <string>

namespace vorp {

struct Bytes {
  std::string data;
};

}  // namespace vorp
