// What this interpreter's str objects look like inside. The layout is outside
// the stable ABI, so each fact is used only once seen to hold on the running
// interpreter (str_layout.cpp reads known strings both ways, once per
// process), and only to pick a route: a wrong answer could cost speed or a
// cached copy, never wrong bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/python.h"

namespace vorp {
namespace str_layout {

// CPython's str objects start with the object header, the length, the
// cached hash and a word of flags whose bit 6 marks text that is all ASCII.
inline constexpr size_t kLengthOffset = sizeof(PyObject);
inline constexpr size_t kFlagsOffset = sizeof(PyObject) + 2 * sizeof(Py_ssize_t);
inline constexpr uint32_t kAsciiFlag = uint32_t{1} << 6;

template <class T>
T read_field(PyObject* text, size_t offset) noexcept {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(text) + offset, sizeof value);
  return value;
}

// Whether the length and the ASCII flag read as the layout above says.
bool probe_ascii_flag() noexcept;

}  // namespace str_layout

// Whether the ASCII flag can be read; decided on first use (with the GIL
// held, which nothing here drops), at the import of _vorp. The environment
// variable VORP_STR_FALLBACK=1 makes it false, so that every str takes the
// path of an interpreter whose layout differs (for the tests).
inline bool ascii_flag_known() noexcept {
  static const bool known = str_layout::probe_ascii_flag();
  return known;
}

// Whether a str is flagged all ASCII. Only meaningful once
// ascii_flag_known() is true.
inline bool flagged_ascii(PyObject* text) noexcept {
  return (str_layout::read_field<uint32_t>(text, str_layout::kFlagsOffset) & str_layout::kAsciiFlag) != 0;
}

// The code units of a compact str (what the interpreter's own constructors
// make): one, two or four bytes per code point, right after its header.
struct CompactText {
  const void* units;
  size_t length;
  unsigned kind;  // bytes per code point
};

namespace str_layout {

// A compact str keeps its code points right after its header, one, two or
// four bytes each as the kind bits of the flags say. Where the header ends
// differs between interpreter versions, so it is found once, by reading
// known strings both ways: 0 when no candidate reads every one of them
// exactly (str_layout.cpp).
inline constexpr uint32_t kCompactFlag = uint32_t{1} << 5;
inline constexpr unsigned kKindShift = 2;
size_t probe_compact_offset() noexcept;

}  // namespace str_layout

// True and `out` set for an exact, compact str when the end of the header
// is known on this interpreter; false otherwise (the code points must then
// be copied out through PyUnicode_AsUCS4).
inline bool compact_text(PyObject* text, CompactText& out) noexcept {
  using namespace str_layout;
  static const size_t offset = probe_compact_offset();
  if (offset == 0 || !PyUnicode_CheckExact(text)) return false;
  const uint32_t flags = read_field<uint32_t>(text, kFlagsOffset);
  const unsigned kind = (flags >> kKindShift) & 7;
  if ((flags & kCompactFlag) == 0 || (kind != 1 && kind != 2 && kind != 4)) return false;
  out = {reinterpret_cast<const char*>(text) + offset,
         static_cast<size_t>(read_field<Py_ssize_t>(text, kLengthOffset)), kind};
  return true;
}

}  // namespace vorp
