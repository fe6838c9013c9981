/*
 * Builds the decoder's error texts and throws them as DecodeError, out of line from the Reader
 * templates that call them.
 */
#include "utils/payload_codec.h"

#include "utils/utf8_valid.h"

namespace vorp::payload {

// Reader::read takes an empty result as success, so every fault must yield some text.
std::string utf8_error(std::string_view s) {
  const Utf8Fault fault = find_utf8_fault(s);
  if (fault.index == Utf8Fault::kNone) return {};
  if (fault.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.index);
  return "invalid utf-8 sequence of " + std::to_string(fault.good) + " bytes from index " +
         std::to_string(fault.index);
}

// DecodeError is a plain struct, so a handler for std::exception does not catch it.
void Reader::fail_eof() { throw DecodeError{"io error: unexpected end of file"}; }

void Reader::fail_bool(unsigned found) {
  throw DecodeError{"invalid u8 while decoding bool, expected 0 or 1, found " + std::to_string(found)};
}

void Reader::fail_tag(unsigned found) {
  throw DecodeError{"tag for enum is not valid, found " + std::to_string(found)};
}

void Reader::fail_utf8(std::string description) {
  throw DecodeError{"string is not valid utf8: " + description};
}

}  // namespace vorp::payload
