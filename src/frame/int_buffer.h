// Reading a 1-D buffer of integers (numpy arrays, array.array, memoryview,
// bytes) without a Python call per element. Used where a sequence of
// integers is converted element by element otherwise; the buffer read must
// give the very same values, so it only takes buffers it can read exactly
// and leaves everything else, including every value the element path would
// refuse, to that path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/python.h"

namespace vorp {

// Appends every element of obj's buffer to out, each as uint64_t, when obj
// exports a 1-D buffer of native-order integers (any width up to 64 bits,
// signed or unsigned) whose values all lie in 0 ... max_value. Returns false
// and leaves out and the Python error state as they were otherwise: no
// buffer, another format (float, bool, char, big-endian, ...), several
// dimensions, or a value out of range (negative or above max_value).
bool read_int_buffer(PyObject* obj, uint64_t max_value, std::vector<uint64_t>& out);
// The same for values 0 ... 255, replacing the contents of out; out holds
// nothing useful after false.
bool read_byte_buffer(PyObject* obj, std::string& out);

}  // namespace vorp
