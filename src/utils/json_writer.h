// Pretty JSON text of a state record: two-space indentation, one member or
// element per line, "[]" for empty arrays, no final line feed. Doubles are
// the shortest text that reads back to the same value; NaN and infinities
// become null.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/in_place.h"
#include "utils/record.h"
#include "utils/word_rows.h"

namespace vorp {

namespace json {

void append_string(std::string& out, std::string_view s);  // quoted and escaped
void append_double(std::string& out, double v);
void append_unsigned(std::string& out, uint64_t v);
void append_signed(std::string& out, int64_t v);

class Writer {
 public:
  template <class T>
  void write(const T& value);

  std::string take() { return std::move(out_); }

 private:
  void newline() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }

  template <class Seq>
  void write_sequence(const Seq& seq) {
    if (seq.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    ++depth_;
    for (size_t i = 0; i < seq.size(); ++i) {
      if (i != 0) out_ += ',';
      newline();
      decltype(auto) element = seq[i];  // a copy from an array in place
      write(element);
    }
    --depth_;
    newline();
    out_ += ']';
  }

  std::string out_;
  size_t depth_ = 0;
};

template <class T>
void Writer::write(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out_ += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    append_signed(out_, value);
  } else if constexpr (kIsInteger<T>) {
    append_unsigned(out_, value);
  } else if constexpr (std::is_same_v<T, double>) {
    append_double(out_, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    append_string(out_, value);
  } else if constexpr (VectorField<T>::value || ArrayField<T>::value || InPlaceField<T>::value ||
                       std::is_same_v<T, std::span<const uint64_t>>) {
    write_sequence(value);
  } else if constexpr (std::is_same_v<T, WordRows> || std::is_same_v<T, InPlaceRows>) {
    std::vector<decltype(value.row(0))> rows;
    rows.reserve(value.rows());
    for (uint64_t r = 0; r < value.rows(); ++r) rows.push_back(value.row(r));
    write_sequence(rows);
  } else if constexpr (OptionalField<T>::value) {
    if (value) {
      write(*value);
    } else {
      out_ += "null";
    }
  } else {
    static_assert(Record<T>, "unsupported field type");
    out_ += '{';
    ++depth_;
    bool first = true;
    for_each_field(value, [&](const char* name, const auto& v, const FieldOptions&) {
      if (!first) out_ += ',';
      first = false;
      newline();
      append_string(out_, name);
      out_ += ": ";
      write(v);
    });
    --depth_;
    newline();
    out_ += '}';
  }
}

}  // namespace json

template <Record R>
std::string record_to_json(const R& record) {
  json::Writer w;
  w.write(record);
  return w.take();
}

}  // namespace vorp
