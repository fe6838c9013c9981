// Serialized bytes returned to Python as a `bytes` object.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vorp {

struct Bytes {
  std::string data;
};

// Serialized bytes written straight into a buffer that the caller provides:
// the frame hands over the inside of a new Python bytes object, so a large
// binary form is produced in one pass instead of built and then copied.
struct BytesWriter {
  size_t size = 0;
  std::function<void(char*)> write;  // fills exactly `size` bytes
};

}  // namespace vorp
