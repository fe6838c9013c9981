/*
 * Appends single JSON tokens to the caller's string and keeps no state between calls; the
 * templated Writer in the header adds the commas, brackets and indentation around them.
 */
#include "utils/json_writer.h"

#include <charconv>
#include <cmath>

namespace vorp::json {

void append_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass the c < 0x20 test;
    // unsigned, it is copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so ec
  // needs no check.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  out += text;
  // Keep integral values recognisable as floating point.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_unsigned(std::string& out, uint64_t v) {
  // The largest value has 20 digits, so the conversion always fits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void append_signed(std::string& out, int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace vorp::json
