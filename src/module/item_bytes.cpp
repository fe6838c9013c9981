#include "module/item_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "module/args.h"
#include "module/int_buffer.h"
#include "utils/blocks.h"
#include "utils/errors.h"
#include "utils/scratch.h"

namespace vorp {
namespace {

// Reads a sequence of ints in 0..255 into out. Any failure (not a
// sequence, a bad element, an exception while iterating) is swallowed and
// reported as false: the caller then falls back to str(item).
// bytearray, memoryview and integer arrays are read from their buffer when
// it holds exactly what iterating them would give.
bool read_byte_sequence(PyObject* obj, std::string& out) {
  if (!PySequence_Check(obj)) return false;
  if (read_byte_buffer(obj, out)) return true;
  PyObject* it = PyObject_GetIter(obj);
  if (it == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.clear();
  bool ok = true;
  while (PyObject* element = PyIter_Next(it)) {
    long value = PyLong_AsLong(element);
    Py_DECREF(element);
    if ((value == -1 && PyErr_Occurred()) || value < 0 || value > 255) {
      ok = false;
      break;
    }
    out.push_back(static_cast<char>(value));
  }
  Py_DECREF(it);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    ok = false;
  }
  return ok;
}

// str(item) of a str subclass whose __str__ raised: reported as
// unraisable, replaced by a fixed placeholder text.
std::string unprintable_placeholder(PyObject* obj) {
  PyErr_WriteUnraisable(obj);
  std::string text = "<unprintable object>";
  if (PyObject* name = PyType_GetName(Py_TYPE(obj))) {
    Py_ssize_t len = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(name, &len)) {
      text = "<unprintable " + std::string(utf8, static_cast<size_t>(len)) + " object>";
    }
    Py_DECREF(name);
  }
  PyErr_Clear();
  return text;
}

}  // namespace

namespace {

// CPython's str objects start with the object header, the length, the
// cached hash and a word of flags whose bit 6 marks text that is all ASCII.
// That layout is outside the stable ABI, so it is only used once seen to
// hold on this interpreter, and only to pick a route: a str it calls ASCII
// is read through PyUnicode_AsUTF8AndSize, any other is encoded by us. A
// wrong answer could cost speed or a cached copy, never wrong bytes.
constexpr size_t kLengthOffset = sizeof(PyObject);
constexpr size_t kFlagsOffset = sizeof(PyObject) + 2 * sizeof(Py_ssize_t);
constexpr uint32_t kAsciiFlag = uint32_t{1} << 6;

template <class T>
T read_field(PyObject* text, size_t offset) noexcept {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(text) + offset, sizeof value);
  return value;
}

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

// Checked once, on first use (with the GIL held, which nothing here drops).
bool ascii_flag_known() noexcept {
  static const bool known = flag_matches("plain text", true) && flag_matches("", true) &&
                            flag_matches("caf\xc3\xa9", false) &&      // one byte per character
                            flag_matches("\xe2\x82\xac 10", false) &&  // two
                            flag_matches("\xf0\x9f\x98\x80!", false);  // four
  return known;
}

// A compact str (what the interpreter's own constructors make) keeps its
// code points right after its header, one, two or four bytes each as the
// kind bits of the flags say. That saves copying them out through
// PyUnicode_AsUCS4 first. Where the header ends differs between interpreter
// versions, so it is found once, by reading known strings both ways: an
// offset is used only if it reads every one of them exactly, with its
// terminating zero; otherwise every str takes PyUnicode_AsUCS4.
constexpr uint32_t kCompactFlag = uint32_t{1} << 5;
constexpr unsigned kKindShift = 2;

struct CompactText {
  const void* units;
  size_t length;
  unsigned kind;  // bytes per code point
};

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

// 0 when no candidate holds (also on big-endian targets, which the byte
// comparison above does not cover).
size_t find_compact_offset() noexcept {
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

bool compact_text(PyObject* text, CompactText& out) noexcept {
  static const size_t offset = find_compact_offset();
  if (offset == 0 || !PyUnicode_CheckExact(text)) return false;
  const uint32_t flags = read_field<uint32_t>(text, kFlagsOffset);
  const unsigned kind = (flags >> kKindShift) & 7;
  if ((flags & kCompactFlag) == 0 || (kind != 1 && kind != 2 && kind != 4)) return false;
  out = {reinterpret_cast<const char*>(text) + offset,
         static_cast<size_t>(read_field<Py_ssize_t>(text, kLengthOffset)), kind};
  return true;
}

// A str with a surrogate that must be refused: the interpreter's own
// encoder fails on it with its own error.
std::string_view interpreter_utf8(PyObject* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) throw PythonErrorSet{};
  return {utf8, static_cast<size_t>(size)};
}

struct ScratchBytes {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
};
ScratchBytes& spare_text_buffer() noexcept {
  thread_local ScratchBytes spare;
  return spare;
}

}  // namespace

bool ascii_in_place(PyObject* text, std::string_view& out) noexcept {
  if (!ascii_flag_known() || (read_field<uint32_t>(text, kFlagsOffset) & kAsciiFlag) == 0) {
    return false;
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &len);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return false;
  }
  out = {utf8, static_cast<size_t>(len)};
  return true;
}

Utf8Text::Utf8Text() noexcept {
  ScratchBytes& spare = spare_text_buffer();
  buffer_ = std::move(spare.data);
  capacity_ = std::exchange(spare.capacity, 0);
}

Utf8Text::~Utf8Text() {
  ScratchBytes& spare = spare_text_buffer();
  if (capacity_ <= kScratchKeepBytes && capacity_ > spare.capacity) {
    spare.data = std::move(buffer_);
    spare.capacity = capacity_;
  }
}

char* Utf8Text::reserve(size_t bytes) {
  if (bytes > capacity_) {
    buffer_.reset(new char[bytes]);  // uninitialised on purpose
    capacity_ = bytes;
  }
  return buffer_.get();
}

std::string_view Utf8Text::load(PyObject* text, Surrogates rule) {
  std::string_view ascii;
  if (ascii_in_place(text, ascii)) return ascii;
  return encode(text, rule);
}

std::string_view Utf8Text::encode(PyObject* text, Surrogates rule) {
  // A str whose code units cannot be read in place is copied out as code
  // points first, into the front of the same scratch.
  CompactText units;
  const bool copied = !compact_text(text, units);
  Py_ssize_t len = 0;
  if (copied) {
    len = PyUnicode_GetLength(text);
    if (len < 0) throw PythonErrorSet{};
    units = {nullptr, static_cast<size_t>(len), sizeof(Py_UCS4)};
  }
  const size_t n = units.length;
  const size_t points_bytes = copied ? n * sizeof(Py_UCS4) : 0;
  // 4 bytes of UTF-8 per code point, unless surrogates turn out to need more.
  for (size_t per_point = kUtf8MaxPerCodePoint;; per_point = kUtf8MaxPerSurrogate) {
    char* base = reserve(points_bytes + n * per_point);
    if (copied) {
      if (n != 0 && PyUnicode_AsUCS4(text, reinterpret_cast<Py_UCS4*>(base), len, 0) == nullptr)
        throw PythonErrorSet{};
      units.units = base;
    }
    char* utf8 = base + points_bytes;
    const size_t room = n * per_point;
    const size_t size =
        units.kind == 1   ? encode_utf8_units(static_cast<const uint8_t*>(units.units), n, utf8, room, rule)
        : units.kind == 2 ? encode_utf8_units(static_cast<const uint16_t*>(units.units), n, utf8, room, rule)
                          : encode_utf8_units(static_cast<const uint32_t*>(units.units), n, utf8, room, rule);
    if (size != kUtf8Failed) return {utf8, size};
    if (rule == Surrogates::refuse) return interpreter_utf8(text);
  }
}

void Item::load(PyObject* obj) {
  if (PyUnicode_CheckExact(obj)) {
    view_ = text_.load(obj, Surrogates::replace);
    return;
  }
  if (PyUnicode_Check(obj)) {
    PyObject* text = PyObject_Str(obj);
    if (text == nullptr) {
      copy_ = unprintable_placeholder(obj);
      view_ = copy_;
      return;
    }
    use_text(text);
    return;
  }
  if (PyBytes_Check(obj)) {
    view_ = {PyBytes_AsString(obj), static_cast<size_t>(PyBytes_Size(obj))};
    return;
  }
  if (read_byte_sequence(obj, copy_)) {
    view_ = copy_;
    return;
  }
  PyObject* text = PyObject_Str(obj);
  if (text == nullptr) throw PythonErrorSet{};
  use_text(text);
}

void Item::use_text(PyObject* text) {
  owner_ = text;
  view_ = text_.load(text, Surrogates::replace);
}

namespace {
using Block = std::unique_ptr<char[]>;
std::vector<Block>& spare_blocks() noexcept {
  thread_local std::vector<Block> spare;
  return spare;
}
}  // namespace

char* ByteArena::new_block() {
  std::vector<Block>& spare = spare_blocks();
  if (spare.empty()) {
    blocks_.emplace_back(new char[kBlock]);  // uninitialised on purpose
  } else {
    blocks_.push_back(std::move(spare.back()));
    spare.pop_back();
  }
  return blocks_.back().get();
}

void ByteArena::clear() noexcept {
  std::vector<Block>& spare = spare_blocks();
  for (Block& block : blocks_) {
    if ((spare.size() + 1) * kBlock > kScratchKeepBytes) break;
    spare.push_back(std::move(block));  // no allocation: reserved below
  }
  blocks_.clear();
  long_.clear();
  current_ = nullptr;
  used_ = kBlock;
}

namespace {
// Copies len <= 128 bytes with a few fixed-size moves (overlapping at the
// end) instead of a library call, which costs more than these copies.
inline void copy_short(char* dest, const char* src, size_t len) noexcept {
  if (len >= 16) {
    size_t i = 0;
    for (; i + 16 < len; i += 16) std::memcpy(dest + i, src + i, 16);
    std::memcpy(dest + len - 16, src + len - 16, 16);
  } else if (len >= 8) {
    std::memcpy(dest, src, 8);
    std::memcpy(dest + len - 8, src + len - 8, 8);
  } else if (len >= 4) {
    std::memcpy(dest, src, 4);
    std::memcpy(dest + len - 4, src + len - 4, 4);
  } else {
    for (size_t i = 0; i < len; ++i) dest[i] = src[i];
  }
}
}  // namespace

std::string_view ByteArena::store(const char* data, size_t len) {
  char* dest;
  if (len > kBlock / 4) {  // a long item gets a block of its own
    long_.emplace_back(new char[len]);
    dest = long_.back().get();
  } else {
    if (len > kBlock - used_) {
      if (spare_blocks().capacity() < kScratchKeepBytes / kBlock) {
        spare_blocks().reserve(kScratchKeepBytes / kBlock);  // so clear() never allocates
      }
      current_ = new_block();
      used_ = 0;
    }
    dest = current_ + used_;
    used_ += len;
    if (len <= 128) {
      copy_short(dest, data, len);
      return {dest, len};
    }
  }
  if (len != 0) std::memcpy(dest, data, len);
  return {dest, len};
}

void release_refs(std::vector<PyObject*>& refs) noexcept {
  const size_t n = refs.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kLookahead < n) prefetch_write(refs[i + kLookahead]);
    Py_DECREF(refs[i]);
  }
  refs.clear();
}

bool read_in_place(PyObject* obj, std::string_view& out) noexcept {
  Py_ssize_t len = 0;
  const char* data = nullptr;
  if (PyUnicode_CheckExact(obj)) {
    return ascii_in_place(obj, out);
  } else if (PyBytes_CheckExact(obj)) {
    data = PyBytes_AsString(obj);
    len = PyBytes_Size(obj);
  }
  if (data == nullptr) return false;
  out = {data, static_cast<size_t>(len)};
  return true;
}

size_t size_hint(PyObject* iterable) noexcept {
  Py_ssize_t hint = PyObject_Size(iterable);
  if (hint < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<size_t>(hint);
}

template <ItemRule Rule>
ItemViews<Rule>::~ItemViews() {
  release();
}

template <ItemRule Rule>
void ItemViews<Rule>::release() noexcept {
  release_refs(refs_);
  give_scratch(refs_);
  give_scratch(views_);
  arena_.clear();
}

template <ItemRule Rule>
void ItemViews<Rule>::load(PyObject* obj) {
  constexpr ColumnUse kUse = Rule == ItemRule::kText ? ColumnUse::kTexts : ColumnUse::kItems;
  if (column_.load(obj, kUse)) return;
  try {
    views_ = take_scratch<std::string_view>();
    refs_ = take_scratch<PyObject*>();
    auto reserve = [this](size_t hint) {
      views_.reserve(hint);
      refs_.reserve(hint);
    };
    auto keep = [this](std::string_view bytes, PyObject* owner) {
      if (owner != nullptr) {
        refs_.push_back(owner);
        Py_INCREF(owner);  // keeps the buffer valid until release()
        views_.push_back(bytes);
      } else {
        views_.push_back(arena_.store(bytes.data(), bytes.size()));
      }
    };
    if constexpr (Rule == ItemRule::kText) {
      // Only str, and no lone surrogates; ASCII text is read in place, other
      // text encoded and copied.
      Utf8Text text;
      drain_reserved(sequence_iter(obj), obj, reserve, [&](PyObject* element) {
        if (!PyUnicode_Check(element)) raise_cannot_convert(element, "PyString");
        std::string_view utf8;
        if (ascii_in_place(element, utf8)) {
          keep(utf8, element);
        } else {
          keep(text.encode(element, Surrogates::refuse), nullptr);
        }
      });
    } else {
      for_each_item_bytes(obj, reserve, keep);
    }
  } catch (...) {
    release();
    throw;
  }
}

template class ItemViews<ItemRule::kAny>;
template class ItemViews<ItemRule::kText>;

}  // namespace vorp
