// A member's declaration is its docstring: "add($self, item, count=1)\n--\n\n
// Summary." The text signature is read at compile time into parameter names,
// the number of required parameters and the defaults, so the frame can check
// it against the C++ parameter list of the bound function (see checked.h) and
// the interpreter sees the very text the arguments are bound by.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorp {

// A string usable as a template argument: a member's docstring, or a name
// that gives each registered member its own trampoline.
template <size_t N>
struct FixedString {
  char text[N] = {};
  constexpr FixedString() = default;
  constexpr FixedString(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class DefaultKind : uint8_t {
  kRequired,  // no default
  kNone,      // "=None": optional, omitting it and passing None mean the same
  kInteger,   // "=14"
  kDecimal,   // "=0.01"
  kTruth,     // "=True" or "=False"; the value is in `integer` (1 or 0)
  kDecimals,  // "=(0.5, 0.5)": a tuple of decimal numbers
};

inline constexpr size_t kMaxDecimals = 4;

struct ParamDecl {
  std::string_view name;
  DefaultKind kind = DefaultKind::kRequired;
  uint64_t integer = 0;                         // DefaultKind::kInteger
  double decimal = 0;                           // DefaultKind::kDecimal
  std::array<double, kMaxDecimals> decimals{};  // DefaultKind::kDecimals
  size_t decimal_count = 0;
};

inline constexpr size_t kMaxParams = 8;

struct Declaration {
  std::string_view name;  // before "("; empty for a constructor
  bool has_self = false;  // "$self" first: an instance method
  size_t count = 0;       // parameters without $self
  size_t positional = 0;  // the leading ones that may be given by position (before a bare "*")
  size_t required = 0;    // the leading ones without a default
  std::array<ParamDecl, kMaxParams> params{};
};

namespace declaration_detail {

// Not constexpr: reaching it during constant evaluation stops the build at
// the call, whose argument says what is wrong with the declaration.
inline void malformed(const char*) {}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_name_char(char c) {
  return c == '_' || is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// string_view::find compares pointers, which GCC cannot evaluate at
// compile time under -fsanitize=null; an index loop can always be.
constexpr size_t find_char(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

// The first c outside parentheses (a tuple default holds commas).
constexpr size_t find_outside(std::string_view s, char c) {
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c && depth == 0) return i;
    if (s[i] == '(') ++depth;
    if (s[i] == ')') --depth;
  }
  return std::string_view::npos;
}

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

constexpr bool is_name(std::string_view s) {
  if (s.empty() || is_digit(s.front())) return false;
  for (char c : s) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Digits with at most one '.' and at most 15 significant digits: the
// mantissa and the power of ten are then exact doubles, so their quotient is
// the correctly rounded value, as the interpreter's float("...") gives.
constexpr void read_number(std::string_view text, ParamDecl& p) {
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction_digits = -1;  // -1 until the '.'
  bool number = true;
  for (char c : text) {
    if (c == '.' && fraction_digits < 0) {
      fraction_digits = 0;
    } else if (is_digit(c) && digits < 15) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
      if (fraction_digits >= 0) ++fraction_digits;
    } else {
      number = false;
    }
  }
  // On one line: clang's diagnostic shows the line of the call, not its argument.
  if (!number || digits == 0) malformed("a default must be None, True, False, a decimal number, or a tuple");
  if (fraction_digits < 0) {
    p.kind = DefaultKind::kInteger;
    p.integer = mantissa;
    return;
  }
  double scale = 1;
  for (int i = 0; i < fraction_digits; ++i) scale *= 10;
  p.kind = DefaultKind::kDecimal;
  p.decimal = static_cast<double>(mantissa) / scale;
}

constexpr void read_default(std::string_view text, ParamDecl& p) {
  if (text == "None") {
    p.kind = DefaultKind::kNone;
    return;
  }
  if (text == "True" || text == "False") {
    p.kind = DefaultKind::kTruth;
    p.integer = text == "True" ? 1 : 0;
    return;
  }
  if (text.empty() || text.front() != '(') {
    read_number(text, p);
    return;
  }
  // "(0.5, 0.5)": decimals only, at most kMaxDecimals of them.
  if (text.back() != ')') malformed("a tuple default ends with ')'");
  std::string_view rest = text.substr(1, text.size() - 2);
  while (!trim(rest).empty()) {
    const size_t comma = find_char(rest, ',');
    ParamDecl element;
    read_number(trim(rest.substr(0, comma)), element);
    if (element.kind != DefaultKind::kDecimal) malformed("a tuple default holds decimal numbers only");
    if (p.decimal_count == kMaxDecimals) malformed("a tuple default holds at most kMaxDecimals numbers");
    if (p.decimal_count < kMaxDecimals) p.decimals[p.decimal_count++] = element.decimal;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  p.kind = DefaultKind::kDecimals;
}

}  // namespace declaration_detail

// Reads "name($self, a, b=1)..." (a method), "name(a)..." (a static method
// or a function) or "(a, b=None)" (a constructor's text signature). A bare
// "*" makes the parameters after it keyword-only; among those, one without
// a default may follow one with a default.
constexpr Declaration parse_declaration(std::string_view doc) {
  using namespace declaration_detail;
  Declaration d;
  const size_t open = find_char(doc, '(');
  const size_t inner = open == std::string_view::npos ? open : find_outside(doc.substr(open + 1), ')');
  const size_t close = inner == std::string_view::npos ? inner : open + 1 + inner;
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    malformed("a declaration starts with a text signature: name(parameters)");
    return d;
  }
  d.name = doc.substr(0, open);
  if (!d.name.empty() && !is_name(d.name)) malformed("the member name is not an identifier");
  if (close + 1 < doc.size() && doc.substr(close + 1, 5) != "\n--\n\n") {
    malformed("the text signature must be followed by \"\\n--\\n\\n\"");
  }
  std::string_view rest = doc.substr(open + 1, close - open - 1);
  bool first = true;
  bool keyword_only = false;
  while (!trim(rest).empty()) {
    const size_t comma = find_outside(rest, ',');
    const std::string_view part = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (part == "$self") {
      if (!first) malformed("$self must be the first parameter");
      d.has_self = true;
      first = false;
      continue;
    }
    first = false;
    if (part == "*") {
      if (keyword_only) malformed("a bare * appears twice");
      keyword_only = true;
      continue;
    }
    if (d.count == kMaxParams) {
      malformed("too many parameters; raise kMaxParams");
      return d;
    }
    ParamDecl& p = d.params[d.count];
    const size_t eq = find_char(part, '=');
    p.name = trim(part.substr(0, eq));
    if (!is_name(p.name)) malformed("a parameter name is not an identifier");
    for (size_t i = 0; i < d.count; ++i) {
      if (d.params[i].name == p.name) malformed("a parameter name appears twice");
    }
    if (eq != std::string_view::npos) {
      read_default(trim(part.substr(eq + 1)), p);
    } else if (keyword_only) {
      // required wherever it stands
    } else if (d.required != d.count) {
      malformed("a parameter without a default follows one with a default");
    } else {
      ++d.required;
    }
    ++d.count;
    if (!keyword_only) d.positional = d.count;
  }
  if (keyword_only && d.positional == d.count) malformed("named parameters must follow a bare *");
  return d;
}

// The declaration of a docstring given as a template argument. The names
// point into the template argument object, which lives for the program.
template <FixedString Doc>
inline constexpr Declaration declaration_of = parse_declaration(Doc.view());

// The member name of a declaration as a short template argument of its own,
// so trampolines are told apart by name rather than by the whole docstring.
template <FixedString Doc>
consteval auto name_of() {
  constexpr std::string_view name = declaration_of<Doc>.name;
  FixedString<name.size() + 1> out;
  std::copy_n(name.data(), name.size(), out.text);
  return out;
}

// The text of a template argument string, for the tables the interpreter
// keeps: the template argument object lives for the program.
template <FixedString S>
inline constexpr const char* text_of = S.text;

}  // namespace vorp
