#include "frame/str_layout.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace vorp {
namespace str_layout {

namespace {

bool flag_matches(const char* utf8, bool ascii) noexcept {
  PyObject* text = PyUnicode_FromString(utf8);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool ok = read_field<Py_ssize_t>(text, kLengthOffset) == PyUnicode_GetLength(text) &&
                  ((read_field<uint32_t>(text, kFlagsOffset) & kAsciiFlag) != 0) == ascii;
  Py_DECREF(text);
  return ok;
}

}  // namespace

bool probe_ascii_flag() noexcept {
  if (const char* forced = std::getenv("VORP_STR_FALLBACK");
      forced != nullptr && std::strcmp(forced, "1") == 0) {
    return false;
  }
  return flag_matches("plain text", true) && flag_matches("", true) &&
         flag_matches("caf\xc3\xa9", false) &&      // one byte per character
         flag_matches("\xe2\x82\xac 10", false) &&  // two
         flag_matches("\xf0\x9f\x98\x80!", false);  // four
}

namespace {

// Whether a str made from utf8 has `kind` bytes per unit and its code points,
// with their terminating zero, at `offset`.
bool reads_as_compact(const char* utf8, unsigned kind, size_t offset) noexcept {
  PyObject* text = PyUnicode_FromString(utf8);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  bool ok = false;
  const uint32_t flags = read_field<uint32_t>(text, kFlagsOffset);
  const Py_ssize_t length = PyUnicode_GetLength(text);
  Py_UCS4 points[16];
  if ((flags & kCompactFlag) != 0 && (flags & kAsciiFlag) == 0 && ((flags >> kKindShift) & 7) == kind &&
      length > 0 && length < 16 && PyUnicode_AsUCS4(text, points, 16, 1) != nullptr) {
    const char* units = reinterpret_cast<const char*>(text) + offset;
    ok = true;
    for (Py_ssize_t i = 0; i <= length && ok; ++i) {  // points[length] is the copied zero
      uint32_t unit = 0;
      std::memcpy(&unit, units + kind * static_cast<size_t>(i), kind);  // little-endian only
      ok = unit == points[i];
    }
  }
  PyErr_Clear();
  Py_DECREF(text);
  return ok;
}

}  // namespace

// 0 when no candidate holds (also on big-endian targets, which the byte
// comparison above does not cover).
size_t probe_compact_offset() noexcept {
  if constexpr (std::endian::native != std::endian::little) return 0;
  if (!ascii_flag_known()) return 0;
  const size_t header =
      (kFlagsOffset + sizeof(uint32_t) + alignof(void*) - 1) / alignof(void*) * alignof(void*);
  for (size_t words = 2; words <= 4; ++words) {
    const size_t offset = header + words * sizeof(void*);
    if (reads_as_compact("caf\xc3\xa9 \xc3\xbf", 1, offset) &&                      // one byte each
        reads_as_compact("\xe2\x82\xac 10 \xe6\x97\xa5\xe6\x9c\xac", 2, offset) &&  // two
        reads_as_compact("\xf0\x9f\x98\x80! \xc3\xa9", 4, offset))                  // four
      return offset;
  }
  return 0;
}

}  // namespace str_layout
}  // namespace vorp
