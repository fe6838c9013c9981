/*
 * Renders a UTF-8 string as quoted, escaped text in one left-to-right pass. Each round decodes one
 * code point, then picks a short backslash escape, a hex escape if the range table lists it, or
 * the original bytes. The decoder moves the loop's index, so the loop has no increment of its own.
 */
#include "utils/debug_escape.h"

#include <algorithm>
#include <cstdint>

#include "utils/debug_escape_table.h"

namespace vorp {

namespace {

bool shown_escaped(char32_t cp) {
  using debug_escape::CodeRange;
  const auto& ranges = debug_escape::kEscapedRanges;
  // Needs the ranges sorted by first and not overlapping: only the range just before the first one
  // starting after cp can hold it. last is inclusive.
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                      [](char32_t c, const CodeRange& r) { return c < r.first; });
  return after != ranges.begin() && cp <= std::prev(after)->last;
}

// Decodes the UTF-8 sequence at text[i] and moves i past it. The reader only
// hands over valid UTF-8; anything malformed reads as U+FFFD, so the text
// built from it stays valid UTF-8.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || text.size() - i < static_cast<size_t>(extra)) return U'\uFFFD';
  // The mask keeps the lead's payload bits: for E2 82 AC extra is 2, the mask is 0x0F, and the
  // result is 0x20AC.
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    // i is still just past the lead here, so the bytes after it are decoded afresh.
    if ((c & 0xC0) != 0x80) return U'\uFFFD';
    cp = cp << 6 | (c & 0x3F);
  }
  i += extra;
  return cp <= 0x10FFFF ? cp : U'\uFFFD';
}

void append_hex_escape(std::string& out, char32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  // Digits come out lowest first and are written back in reverse, so 0x1F ends as 1f; do-while
  // gives zero one digit.
  do {
    digits[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (shown_escaped(cp)) {
      append_hex_escape(out, cp);
    } else if (cp == U'\uFFFD') {
      out += "\xEF\xBF\xBD";  // also stands for malformed input
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace vorp
