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

// A large result written without the GIL: the frame makes a Python
// bytearray of `size` bytes, releases the GIL and has `fill` write all of
// it, which must touch native memory only. A bytearray, so that a NumPy
// array over it (numpy.frombuffer) is writable without a copy.
struct ByteArrayFill {
  size_t size = 0;
  std::function<void(char*)> fill;
};

}  // namespace vorp
