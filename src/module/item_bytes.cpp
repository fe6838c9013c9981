#include "module/item_bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "frame/args.h"
#include "frame/int_buffer.h"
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
