// Schema-driven JSON reader: the record's `describe` says what each value
// must be, and the text is parsed straight into the record without building
// a document tree.
//
// Design. `Parser` owns the text and the position and knows JSON syntax:
// whitespace, scalars, strings, separators, skipping unknown values, and the
// nesting limit. The templates below walk the record and ask the parser for
// exactly the value each field needs. Error texts and the position they
// carry are part of the file format's promises:
//  * syntax errors found by peeking at a byte count that byte in the column;
//    errors found after consuming input (a bad scalar, a wrong type or range)
//    report the position after it;
//  * errors about a whole object or array (missing or duplicate field, too
//    few elements) are thrown as `Pending` and positioned by the record or
//    array that owns them, after its closing bracket has been looked for.
// Every error ends up as ValueError
// "Deserialization error: {description} at line {L} column {C}".
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "utils/record.h"
#include "utils/word_rows.h"

namespace vorp::json {

// A data error whose position its enclosing record or array supplies.
struct Pending {
  std::string description;
};

struct Number {
  enum Kind { kUnsigned, kSigned, kFloat } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Raise at the current position, or counting the next (peeked) byte.
  [[noreturn]] void fail(std::string_view description) const;
  [[noreturn]] void fail_peek(std::string_view description) const;
  // Raise "invalid type: {what is next}, expected {expected}"; consumes a
  // scalar to describe it.
  [[noreturn]] void fail_invalid_type(std::string_view expected);
  // Position a Pending error after looking for the closing bracket.
  [[noreturn]] void fail_after_array(const Pending& e);
  [[noreturn]] void fail_after_object(const Pending& e);

  // Skips whitespace; returns the next byte, or -1 at the end of the text.
  int peek();
  void eat() { ++pos_; }

  // Values, each starting at the next non-whitespace byte.
  uint64_t read_unsigned(uint64_t max, std::string_view expected);
  int64_t read_signed(std::string_view expected);
  double read_double();
  bool read_bool();
  std::string read_string();
  bool read_null();  // consumes `null` when it comes next
  void skip_value();

  // Containers. `open` checks the nesting limit and consumes the bracket;
  // `close_*` gives the level back and consumes the closing bracket.
  void open();
  bool next_element(bool& first);
  void close_array();
  bool next_key(bool& first);
  std::string read_key();
  void read_colon();
  void close_object();

  void finish();  // only whitespace may follow the top-level value

 private:
  Number parse_number();
  std::string parse_string_body();
  void parse_escape(std::string& out);
  void parse_unicode_escape(std::string& out);
  uint16_t decode_hex_escape();
  void parse_ident(std::string_view rest);
  void skip_number();
  void skip_string_body();
  [[noreturn]] void fail_at(size_t index, std::string_view description) const;

  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = 128;
};

// ---- typed reading -------------------------------------------------------

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>)
    return "u64";
  else
    return "i64";
}

template <class T>
void read_value(Parser& p, T& value, const FieldOptions& options = {});

template <Record R>
void read_record(Parser& p, R& r);

template <class T, size_t N>
void read_fixed_array(Parser& p, std::array<T, N>& a) {
  const int c = p.peek();
  if (c < 0) p.fail_peek("EOF while parsing a value");
  const std::string expected = "an array of length " + std::to_string(N);
  if (c != '[') p.fail_invalid_type(expected);
  p.open();
  try {
    bool first = true;
    for (size_t i = 0; i < N; ++i) {
      if (!p.next_element(first)) {
        throw Pending{"invalid length " + std::to_string(i) + ", expected " + expected};
      }
      read_value(p, a[i]);
    }
  } catch (const Pending& e) {
    p.fail_after_array(e);
  }
  p.close_array();
}

template <class T>
void read_value(Parser& p, T& value, const FieldOptions& options) {
  if constexpr (std::is_same_v<T, bool>) {
    value = p.read_bool();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    value = p.read_signed("i64");
  } else if constexpr (kIsInteger<T>) {
    value = static_cast<T>(
        p.read_unsigned(std::numeric_limits<T>::max(), options.is_size ? "usize" : integer_name<T>()));
  } else if constexpr (std::is_same_v<T, double>) {
    value = p.read_double();
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = p.read_string();
  } else if constexpr (OptionalField<T>::value) {
    if (p.read_null()) {
      value.reset();
    } else {
      read_value(p, value.emplace(), options);
    }
  } else if constexpr (VectorField<T>::value) {
    const int c = p.peek();
    if (c < 0) p.fail_peek("EOF while parsing a value");
    if (c != '[') p.fail_invalid_type("a sequence");
    p.open();
    value.clear();
    bool first = true;
    while (p.next_element(first)) read_value(p, value.emplace_back());
    p.close_array();
  } else if constexpr (std::is_same_v<T, WordRows>) {
    // Read as the vector of vectors it stands for, one row at a time.
    const int c = p.peek();
    if (c < 0) p.fail_peek("EOF while parsing a value");
    if (c != '[') p.fail_invalid_type("a sequence");
    p.open();
    value.clear();
    std::vector<uint64_t> row;
    bool first = true;
    while (p.next_element(first)) {
      read_value(p, row);
      uint64_t* out = value.append_row(row.size());
      if (out != nullptr && !row.empty()) std::memcpy(out, row.data(), row.size() * 8);
    }
    p.close_array();
  } else if constexpr (ArrayField<T>::value) {
    read_fixed_array(p, value);
  } else {
    static_assert(Record<T>, "unsupported field type");
    read_record(p, value);
  }
}

template <class T>
void apply_default(T& value, const FieldOptions& options) {
  if constexpr (std::is_integral_v<T>) value = static_cast<T>(options.default_value);
}

// Array form: the field values in declared order.
template <Record R>
void read_fields_in_order(Parser& p, R& r) {
  size_t index = 0;
  bool first = true;
  for_each_field(r, [&](const char*, auto& v, const FieldOptions& o) {
    if (p.next_element(first)) {
      read_value(p, v, o);
    } else if (o.has_default) {
      apply_default(v, o);
    } else {
      const size_t n = field_count<R>();
      throw Pending{"invalid length " + std::to_string(index) + ", expected struct " + R::kName + " with " +
                    std::to_string(n) + (n == 1 ? " element" : " elements")};
    }
    ++index;
  });
}

// Object form: keys in any order, unknown keys skipped, each field at most once.
template <Record R>
void read_fields_by_key(Parser& p, R& r) {
  std::vector<bool> seen(field_count<R>());
  bool first = true;
  while (p.next_key(first)) {
    const std::string key = p.read_key();
    size_t index = 0;
    bool matched = false;
    for_each_field(r, [&](const char* name, auto& v, const FieldOptions& o) {
      if (!matched && key == name) {
        matched = true;
        if (seen[index]) throw Pending{"duplicate field `" + key + "`"};
        seen[index] = true;
        p.read_colon();
        read_value(p, v, o);
      }
      ++index;
    });
    if (!matched) {
      p.read_colon();
      p.skip_value();
    }
  }
  size_t index = 0;
  for_each_field(r, [&](const char* name, auto& v, const FieldOptions& o) {
    if (!seen[index]) {
      if (o.has_default) {
        apply_default(v, o);
      } else if constexpr (OptionalField<std::remove_cvref_t<decltype(v)>>::value) {
        v.reset();
      } else {
        throw Pending{std::string("missing field `") + name + "`"};
      }
    }
    ++index;
  });
}

template <Record R>
void read_record(Parser& p, R& r) {
  const int c = p.peek();
  if (c < 0) p.fail_peek("EOF while parsing a value");
  if (c == '[') {
    p.open();
    try {
      read_fields_in_order(p, r);
    } catch (const Pending& e) {
      p.fail_after_array(e);
    }
    p.close_array();
  } else if (c == '{') {
    p.open();
    try {
      read_fields_by_key(p, r);
    } catch (const Pending& e) {
      p.fail_after_object(e);
    }
    p.close_object();
  } else {
    p.fail_invalid_type(std::string("struct ") + R::kName);
  }
}

}  // namespace vorp::json

namespace vorp {

// Parses `text` into a record; raises ValueError
// "Deserialization error: {} at line {} column {}". The caller validates.
template <Record R>
R record_from_json(std::string_view text) {
  json::Parser p(text);
  R r{};
  json::read_record(p, r);
  p.finish();
  return r;
}

}  // namespace vorp
