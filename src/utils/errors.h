// Errors raised by the native core. The binding frame turns each kind into
// the matching Python exception with the message unchanged; the core itself
// never touches Python.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorp {

enum class ErrorKind { kValue, kOverflow, kRuntime };

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

[[noreturn]] inline void raise_value(std::string message) {
  throw Error(ErrorKind::kValue, std::move(message));
}
[[noreturn]] inline void raise_overflow(std::string message) {
  throw Error(ErrorKind::kOverflow, std::move(message));
}

// Operations on two instances need matching configurations. Raises
// "{action}: {field} mismatch ({mine} vs {theirs})", the receiving
// instance's value first, when the two values differ.
inline void require_same(const char* field, uint64_t mine, uint64_t theirs,
                         const char* action = "Cannot merge") {
  if (mine != theirs) {
    raise_value(std::string(action) + ": " + field + " mismatch (" + std::to_string(mine) + " vs " +
                std::to_string(theirs) + ")");
  }
}

// Thrown after a Python API call failed and left the error indicator set;
// the frame returns NULL without touching the indicator.
struct PythonErrorSet {};

}  // namespace vorp
