#include "frame/text.h"

#include <utility>

#include "input/utf8_shuffle.h"
#include "utils/errors.h"
#include "utils/scratch.h"

namespace vorp {
namespace {

// A str with a surrogate that must be refused: the interpreter's own
// encoder fails on it with its own error.
std::string_view interpreter_utf8(PyObject* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (utf8 == nullptr) throw PythonErrorSet{};
  return {utf8, static_cast<size_t>(size)};
}

static_assert(sizeof(PyObject) >= kUtf8ShuffleReadBefore);
const bool kShuffle = utf8_shuffle_usable();

struct ScratchBytes {
  std::unique_ptr<char[]> data;
  size_t capacity = 0;
};
ScratchBytes& spare_text_buffer() noexcept {
  thread_local ScratchBytes spare;
  return spare;
}

}  // namespace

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
  // One- and two-byte units in place have the str's header before them,
  // which the shuffling encoder may read; at a surrogate it declines.
  if (!copied && units.kind != 4 && kShuffle) {
    char* utf8 = reserve(units.length * kUtf8MaxPerCodePoint + kUtf8Slack);
    const size_t size = encode_utf8_shuffled(units.units, units.length, units.kind, utf8);
    if (size != kUtf8Failed) return {utf8, size};
  }
  Py_ssize_t len = 0;
  if (copied) {
    len = PyUnicode_GetLength(text);
    if (len < 0) throw PythonErrorSet{};
    units = {nullptr, static_cast<size_t>(len), sizeof(Py_UCS4)};
  }
  const size_t n = units.length;
  const size_t points_bytes = copied ? n * sizeof(Py_UCS4) : 0;
  // 4 bytes of UTF-8 per code point, unless surrogates turn out to need more,
  // and the encoder's slack.
  for (size_t per_point = kUtf8MaxPerCodePoint;; per_point = kUtf8MaxPerSurrogate) {
    const size_t room = n * per_point + kUtf8Slack;
    char* base = reserve(points_bytes + room);
    if (copied) {
      if (n != 0 && PyUnicode_AsUCS4(text, reinterpret_cast<Py_UCS4*>(base), len, 0) == nullptr)
        throw PythonErrorSet{};
      units.units = base;
    }
    char* utf8 = base + points_bytes;
    const size_t size =
        units.kind == 1   ? encode_utf8_units(static_cast<const uint8_t*>(units.units), n, utf8, room, rule)
        : units.kind == 2 ? encode_utf8_units(static_cast<const uint16_t*>(units.units), n, utf8, room, rule)
                          : encode_utf8_units(static_cast<const uint32_t*>(units.units), n, utf8, room, rule);
    if (size != kUtf8Failed) return {utf8, size};
    if (rule == Surrogates::kRefuse) return interpreter_utf8(text);
  }
}

}  // namespace vorp
