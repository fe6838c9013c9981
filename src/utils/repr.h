// The "Name(key=value, ...)" text every class shows as its repr and str.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorp {

// One key=value part: an unsigned count, or text already formatted.
struct ReprField {
  // Unsigned integers only: a double goes through fixed() first.
  template <class T, std::enable_if_t<std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
  ReprField(std::string_view k, T v) : key(k), value(std::to_string(static_cast<uint64_t>(v))) {}
  ReprField(std::string_view k, std::string v) : key(k), value(std::move(v)) {}
  ReprField(std::string_view k, const char* v) : key(k), value(v) {}
  std::string_view key;
  std::string value;
};

inline std::string format_repr(std::string_view name, std::initializer_list<ReprField> fields) {
  std::string out(name);
  out += '(';
  const char* sep = "";
  for (const ReprField& f : fields) {
    out.append(sep).append(f.key).append("=").append(f.value);
    sep = ", ";
  }
  out += ')';
  return out;
}

// printf's "%.Nf": exact halves round to even ("2.5" -> "2"), "inf", "nan".
inline std::string fixed(double value, int decimals) {
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, value);
  return out;
}

}  // namespace vorp
