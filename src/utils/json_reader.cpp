/*
 * Scans JSON text front to back with one shared cursor, pos_, and turns the bytes under it into
 * exact integers, doubles, decoded strings and container steps, or raises an error carrying a line
 * and column. The typed readers peek past whitespace, hand the value to a private scanner and then
 * check its kind and range. Container calls must run in order: open, then next_element or next_key
 * before each item, then the matching close, since they share the cursor and the remaining nesting
 * depth. The skip functions walk the same grammar but build nothing. Error positions come straight
 * from the cursor, so when a byte is consumed matters as much as whether it is.
 */
#include "utils/json_reader.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "utils/debug_escape.h"
#include "utils/errors.h"

namespace vorp::json {

namespace {

// Takes an int so that the end marker -1 can be passed in and simply counts as not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends cp in one to four UTF-8 bytes; 0x20AC becomes E2 82 AC. It does not reject surrogates
// itself: parse_unicode_escape rules them out or combines them before calling.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Shortest decimal that reads back to `v`, never in exponent form, with
// ".0" added when it has no fraction: 1e20 -> "100000000000000000000.0".
std::string describe_float(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  // Shortest round-trip digits, then placed without an exponent (digits
  // beyond them are zeros, not the binary value's exact expansion).
  char buf[64];
  // Scientific form gives a fixed layout to take apart: 12.5 prints as "1.25e+01", so the digits
  // are "125" and the exponent is 1. The longest such text for a double is 24 characters, well
  // within the buffer.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(end - buf));
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const int exponent = std::stoi(std::string(sci.substr(e + 1)));
  // signbit rather than v < 0, so that negative zero keeps its sign and prints as "-0.0".
  std::string text = std::signbit(v) ? "-" : "";
  const long point = 1L + exponent;  // digits before the decimal point
  if (point <= 0) {
    // Values below 1 need zeros after the point: 0.05 has digits "5" and exponent -2, so point is
    // -1 and one zero is inserted.
    text += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // The point falls at or after the last digit, so zeros fill the gap. Zero itself also lands
    // here, with digits "0" and point 1, and gives "0.0".
    text += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return text;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::kUnsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::kSigned:
      return "integer `" + std::to_string(n.i) + "`";
    default:
      return "floating point `" + describe_float(n.f) + "`";
  }
}

}  // namespace

// ---- positions and errors ------------------------------------------------

void Parser::fail_at(size_t index, std::string_view description) const {
  const std::string_view before = text_.substr(0, index);
  const size_t last_newline = before.rfind('\n');
  const size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  size_t line = 1;
  for (size_t i = 0; i < line_start; ++i) line += text_[i] == '\n';
  // The column counts characters, not bytes: every byte that does not
  // continue a UTF-8 sequence starts one.
  size_t column = 0;
  for (size_t i = line_start; i < index; ++i) column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  raise_value("Deserialization error: " + std::string(description) + " at line " + std::to_string(line) +
              " column " + std::to_string(column));
}

void Parser::fail(std::string_view description) const { fail_at(pos_, description); }

void Parser::fail_peek(std::string_view description) const {
  // One past the cursor makes the column include the byte that was peeked but not consumed. At the
  // end of the text there is no such byte, so the index stays at the size.
  fail_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), description);
}

// Parses the scalar it finds, so a malformed one raises its own syntax error instead of the type
// error: "nul" ends as an EOF error. For '[' and '{' nothing is consumed, and the reported
// position is just before the bracket.
void Parser::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      eat();
      found = "string " + debug_quote(parse_string_body());
      break;
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (peek() == '-' || is_digit(peek())) {
        found = describe_number(parse_number());
      } else {
        fail_peek("expected value");
      }
  }
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Moves the cursor past the closing bracket first, so an array that is too short is reported at
// the position after its ']'.
void Parser::fail_after_array(const Pending& e) {
  int c = peek();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    peek();
  }
  fail(e.description);
}

void Parser::fail_after_object(const Pending& e) {
  // A missing field is found with '}' next, so the position lands after the brace. A duplicate is
  // found before its colon is read, so in {"a":1,"a":2} the cursor stays after the second key, at
  // column 10.
  if (peek() == '}') eat();
  fail(e.description);
}

// ---- lexing --------------------------------------------------------------

int Parser::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    // The cast keeps bytes from 0x80 up positive; a plain signed char of 0xFF would look the same
    // as the -1 that marks the end.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

// Matches the rest of a literal whose first letter the caller has consumed. It does not look at
// what follows, so in "nullx" the x is left for the next separator or end check to reject. A
// mismatching byte is consumed before the error, so the column includes it.
void Parser::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    const char c = text_[pos_++];
    if (c != expected) fail("expected ident");
  }
}

// Integers that fit stay exact (u64, or i64 when negative); anything else is
// a double. Called with '-' or a digit next.
Number Parser::parse_number() {
  const size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) eat();
  // Reading past the end yields -1, which matches no digit or punctuation, so the tests below need
  // no separate bounds checks.
  auto at = [&](size_t i) -> int { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1; };
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  const int lead = at(pos_++);
  uint64_t significand = 0;
  bool too_long = false;
  bool nonzero = false;
  if (lead == '0') {
    // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
    if (is_digit(at(pos_))) fail_peek("invalid number");
  } else if (is_digit(lead)) {
    significand = static_cast<uint64_t>(lead - '0');
    nonzero = true;
    for (int c; is_digit(c = at(pos_)); ++pos_) {
      const auto digit = static_cast<uint64_t>(c - '0');
      // Tests whether another digit fits before multiplying, so the sum cannot wrap. At
      // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and is kept, while 6 sets
      // too_long. Later digits are then only consumed, and the number is read as a double from its
      // text.
      if (too_long || significand > (UINT64_MAX - digit) / 10) {
        too_long = true;
      } else {
        significand = significand * 10 + digit;
      }
    }
  } else {
    fail("invalid number");
  }
  bool is_float = too_long;
  long written_exponent = 0;  // the number's own "e" part
  if (at(pos_) == '.') {
    eat();
    const size_t digits_start = pos_;
    // The fraction's digits matter to nonzero as well: 0.5 with a huge positive exponent is out of
    // range, but 0.0 with the same exponent is just zero.
    for (int c; is_digit(c = at(pos_)); ++pos_) nonzero = nonzero || c != '0';
    if (pos_ == digits_start) {
      fail_peek(pos_ < text_.size() ? "invalid number" : "EOF while parsing a value");
    }
    is_float = true;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    eat();
    bool negative_exponent = false;
    if (at(pos_) == '+' || at(pos_) == '-') negative_exponent = at(pos_++) == '-';
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(at(pos_++))) fail("invalid number");
    int32_t exponent = at(pos_ - 1) - '0';
    for (int c; is_digit(c = at(pos_));) {
      eat();
      // Checked before the digit is added, so exponent never exceeds INT32_MAX and can be negated
      // further down.
      if (exponent > (INT32_MAX - (c - '0')) / 10) {
        // An exponent beyond 32 bits: a nonzero number grows out of range,
        // everything else is zero.
        if (nonzero && !negative_exponent) fail("number out of range");
        while (is_digit(at(pos_))) eat();
        Number n{Number::kFloat};
        n.f = negative ? -0.0 : 0.0;
        return n;
      }
      exponent = exponent * 10 + (c - '0');
    }
    written_exponent = negative_exponent ? -static_cast<long>(exponent) : exponent;
    is_float = true;
  }
  Number n{Number::kFloat};
  if (!is_float) {
    if (!negative) {
      n.kind = Number::kUnsigned;
      n.u = significand;
    } else if (significand == 0) {
      // An integer cannot hold negative zero, so "-0" becomes a double. The integer readers
      // therefore refuse it as a floating point value.
      n.f = -0.0;
    } else if (significand <= (uint64_t{1} << 63)) {
      n.kind = Number::kSigned;
      // Subtracting in unsigned arithmetic covers the lowest value too: a significand of 2^63
      // becomes INT64_MIN, where negating it as an int64_t would overflow.
      n.i = static_cast<int64_t>(0 - significand);
    } else {
      n.f = -static_cast<double>(significand);
    }
    return n;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // Converts from the original text, sign included, rather than from significand, which is
  // incomplete for long numbers and has no fraction.
  auto [end, ec] = std::from_chars(first, last, n.f);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either overflow (an error) or underflow to zero; the
    // decimal exponent of the leading digit tells which.
    long lead_exponent = written_exponent;
    // Finds the power of ten of the first nonzero digit. In 123e400 the two further integer digits
    // raise 400 to 402, an overflow. In 0.001e-400 the three places after the point lower it to
    // -403, an underflow.
    bool seen_point = false, seen_nonzero = false;
    const char* p = first + (negative ? 1 : 0);
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        seen_point = true;
      } else if (!seen_nonzero && *p != '0') {
        seen_nonzero = true;
        if (seen_point) --lead_exponent;
      } else if (seen_nonzero && !seen_point) {
        ++lead_exponent;
      } else if (!seen_nonzero && seen_point) {
        --lead_exponent;
      }
    }
    if (lead_exponent > 0) fail("number out of range");
    n.f = negative ? -0.0 : 0.0;
  } else if (std::isinf(n.f)) {
    fail("number out of range");
  }
  return n;
}

// Starts just after the opening quote and consumes the closing one. Runs of ordinary bytes are
// appended in one piece, and only escapes are handled singly; bytes from 0x80 up are copied
// unchanged.
std::string Parser::parse_string_body() {
  std::string out;
  size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char c = text_[pos_];
    out.append(text_.substr(start, pos_ - start));
    // Consumed before it is examined, so an error about a control character reports the position
    // after it.
    ++pos_;
    if (c == '"') return out;
    if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
    parse_escape(out);
    // The next run begins after the escape; without this the raw escape text would be copied as
    // well.
    start = pos_;
  }
}

// Called with the cursor just after the backslash, and appends the decoded character to out.
void Parser::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) fail("EOF while parsing a string");
  switch (text_[pos_++]) {
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case '/':
      out += '/';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      parse_unicode_escape(out);
      break;
    default:
      fail("invalid escape");
  }
}

uint16_t Parser::decode_hex_escape() {
  if (text_.size() - pos_ < 4) {
    // Fewer than four bytes remain, so the cursor moves to the end and the error is reported
    // there.
    pos_ = text_.size();
    fail("EOF while parsing a string");
  }
  int value = 0;
  // A bad digit is only remembered, so that all four bytes are consumed first and the error
  // position is the same whichever digit is wrong.
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(text_[pos_ + k]));
    ok = ok && h >= 0;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!ok) fail("invalid escape");
  return static_cast<uint16_t>(value);
}

// After "\u": a BMP code point, or a surrogate pair written as two escapes.
void Parser::parse_unicode_escape(std::string& out) {
  const uint16_t first = decode_hex_escape();
  if (first >= 0xDC00 && first <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return;
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    if (text_[pos_++] != expected) fail("unexpected end of hex escape");
  }
  const uint16_t second = decode_hex_escape();
  if (second < 0xDC00 || second > 0xDFFF) fail("lone leading surrogate in hex escape");
  // Each half supplies ten bits. For D83D and DE00 they are 0x3D and 0x200, which join to 0xF600,
  // and adding 0x10000 gives 0x1F600.
  append_utf8(out, 0x10000 + ((static_cast<uint32_t>(first) - 0xD800) << 10 |
                              (static_cast<uint32_t>(second) - 0xDC00)));
}

// ---- skipping unknown values ---------------------------------------------
// Syntax is checked as strictly as for known values, with the same
// nesting limit; the values themselves are not kept.

void Parser::skip_number() {
  auto at = [&](size_t i) -> int { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1; };
  if (at(pos_) == '-') eat();
  const int lead = at(pos_);
  // The byte is consumed even when it is not a digit, so the error below is positioned after it.
  if (lead >= 0) eat();
  if (lead == '0') {
    if (is_digit(at(pos_))) fail_peek("invalid number");
  } else if (is_digit(lead)) {
    while (is_digit(at(pos_))) eat();
  } else {
    fail("invalid number");
  }
  if (at(pos_) == '.') {
    eat();
    if (!is_digit(at(pos_))) fail_peek("invalid number");
    while (is_digit(at(pos_))) eat();
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    eat();
    if (at(pos_) == '+' || at(pos_) == '-') eat();
    const int c = at(pos_);
    if (c >= 0) eat();
    if (!is_digit(c)) fail("invalid number");
    while (is_digit(at(pos_))) eat();
  }
}

void Parser::skip_string_body() {
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    switch (text_[pos_++]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u':
        // The result is dropped, but the call still requires four hex digits and moves past them.
        decode_hex_escape();
        break;  // lone surrogates pass: the value is unused
      default:
        fail("invalid escape");
    }
  }
}

// Calls itself for nested values; open() counts each level, which bounds the recursion. Every
// successful way out of a container adds the level back, or later siblings would run out of depth.
void Parser::skip_value() {
  const int c = peek();
  switch (c) {
    case -1:
      fail_peek("EOF while parsing a value");
    case 'n':
      eat();
      parse_ident("ull");
      return;
    case 't':
      eat();
      parse_ident("rue");
      return;
    case 'f':
      eat();
      parse_ident("alse");
      return;
    case '"':
      eat();
      skip_string_body();
      return;
    case '[': {
      open();
      int next = peek();
      if (next < 0) fail_peek("EOF while parsing a list");
      if (next != ']') {
        for (;;) {
          // After a comma this runs again without checking for ']', so "[1,]" is refused here as
          // "expected value".
          skip_value();
          next = peek();
          if (next == ',') {
            eat();
            continue;
          }
          if (next == ']') break;
          fail_peek(next < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
        }
      }
      eat();
      ++remaining_depth_;
      return;
    }
    case '{': {
      open();
      int next = peek();
      if (next == '}') {
        eat();
        ++remaining_depth_;
        return;
      }
      for (;;) {
        next = peek();
        if (next < 0) fail_peek("EOF while parsing an object");
        // Also catches a '}' right after a comma, since the empty object has been dealt with
        // above.
        if (next != '"') fail_peek("key must be a string");
        eat();
        skip_string_body();
        read_colon();
        skip_value();
        next = peek();
        if (next == ',') {
          eat();
          continue;
        }
        if (next == '}') break;
        fail_peek(next < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
      }
      eat();
      ++remaining_depth_;
      return;
    }
    default:
      if (c == '-' || is_digit(c)) {
        skip_number();
        return;
      }
      fail_peek("expected value");
  }
}

// ---- typed scalars -------------------------------------------------------

uint64_t Parser::read_unsigned(uint64_t max, std::string_view expected) {
  const int c = peek();
  if (c < 0) fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) fail_invalid_type(expected);
  const Number n = parse_number();
  const std::string tail = ", expected " + std::string(expected);
  if (n.kind == Number::kFloat) fail("invalid type: " + describe_number(n) + tail);
  if (n.kind == Number::kSigned || n.u > max) fail("invalid value: " + describe_number(n) + tail);
  return n.u;
}

int64_t Parser::read_signed(std::string_view expected) {
  const int c = peek();
  if (c < 0) fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) fail_invalid_type(expected);
  const Number n = parse_number();
  const std::string tail = ", expected " + std::string(expected);
  if (n.kind == Number::kFloat) fail("invalid type: " + describe_number(n) + tail);
  if (n.kind == Number::kUnsigned) {
    // parse_number marks nonnegative integers as unsigned, so they need this check before the
    // cast; those marked signed already fit.
    if (n.u > static_cast<uint64_t>(INT64_MAX)) fail("invalid value: " + describe_number(n) + tail);
    return static_cast<int64_t>(n.u);
  }
  return n.i;
}

// Accepts integers as well as fractions. Integers beyond 2^53 may be rounded by the conversion.
double Parser::read_double() {
  const int c = peek();
  if (c < 0) fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) fail_invalid_type("f64");
  const Number n = parse_number();
  switch (n.kind) {
    case Number::kUnsigned:
      return static_cast<double>(n.u);
    case Number::kSigned:
      return static_cast<double>(n.i);
    default:
      return n.f;
  }
}

bool Parser::read_bool() {
  const int c = peek();
  if (c < 0) fail_peek("EOF while parsing a value");
  if (c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  fail_invalid_type("a boolean");
}

std::string Parser::read_string() {
  const int c = peek();
  if (c < 0) fail_peek("EOF while parsing a value");
  if (c != '"') fail_invalid_type("a string");
  eat();
  return parse_string_body();
}

// On false only whitespace has been consumed, so the caller can go on to read the value. An 'n'
// commits to the literal: anything but "null" then raises an error.
bool Parser::read_null() {
  if (peek() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

// ---- containers ----------------------------------------------------------

void Parser::open() {
  // Counting down from 128, the opening that reaches zero fails, so 127 levels may be open at
  // once. The check comes before the bracket is consumed, and fail_peek counts that bracket in the
  // column.
  if (--remaining_depth_ == 0) fail_peek("recursion limit exceeded");
  eat();
}

// The caller starts with first set to true, which is what lets the first element come without a
// comma. On true the cursor is at the element's first byte; on false the ']' is left for
// close_array or fail_after_array.
bool Parser::next_element(bool& first) {
  int c = peek();
  if (c < 0) fail_peek("EOF while parsing a list");
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') fail_peek("expected `,` or `]`");
  eat();
  c = peek();
  if (c == ']') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  return true;
}

// Also catches extra elements when the caller stopped at a fixed count. Reading two elements from
// [1,2,3] leaves ",3]": the comma is consumed and the 3 is reported as trailing characters at
// column 6.
void Parser::close_array() {
  ++remaining_depth_;
  int c = peek();
  if (c == ']') {
    eat();
    return;
  }
  if (c < 0) fail_peek("EOF while parsing a list");
  if (c == ',') {
    eat();
    if (peek() == ']') fail_peek("trailing comma");
  }
  fail_peek("trailing characters");
}

// Follows the same first-flag protocol as next_element, but also ensures that a quote comes next,
// which read_key relies on. The '}' is left unconsumed on false.
bool Parser::next_key(bool& first) {
  int c = peek();
  if (c < 0) fail_peek("EOF while parsing an object");
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') fail_peek("key must be a string");
    return true;
  }
  if (c != ',') fail_peek("expected `,` or `}`");
  eat();
  c = peek();
  if (c == '"') return true;
  if (c == '}') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

std::string Parser::read_key() {
  eat();  // the opening quote, already checked by next_key
  return parse_string_body();
}

void Parser::read_colon() {
  const int c = peek();
  if (c == ':') {
    eat();
    return;
  }
  fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

void Parser::close_object() {
  // Undoes the decrement made by open(), so that depth measures nesting and not the total number
  // of containers.
  ++remaining_depth_;
  const int c = peek();
  if (c == '}') {
    eat();
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing an object");
  fail_peek("trailing characters");
}

// Call it once the top-level value is complete; the readers stop right after their value and do
// not look at what follows.
void Parser::finish() {
  if (peek() >= 0) fail_peek("trailing characters");
}

}  // namespace vorp::json
