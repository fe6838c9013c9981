/*
 * Turns Python keys and MinHash signatures into the native forms an index works on, and turns the
 * ids an index finds back into Python keys. A key becomes a kind plus bytes: UTF-8 text, raw
 * bytes, or a little-endian two's-complement integer. key_to_python() reverses this, so both
 * directions must change together. Signatures end up as one SignatureRows, over either MinHash
 * states or a strided block of words. Loaders fail by throwing PythonErrorSet with the Python
 * error already set, while the to_python() side returns null.
 */
#include "package/lsh_args.h"

#include <bit>
#include <cstring>

#include "frame/int_buffer.h"
#include "frame/iterate.h"
#include "frame/text.h"
#include "input/utf8.h"
#include "module/classes.h"

namespace vorp {
namespace {

[[noreturn]] void raise_type_error(const char* message) {
  PyErr_SetString(PyExc_TypeError, message);
  throw PythonErrorSet{};
}

[[noreturn]] void raise_bad_key(PyObject* obj) {
  PyObject* name = PyType_GetQualName(Py_TYPE(obj));
  // If even the name cannot be had, the error from that lookup is the one reported.
  if (name == nullptr) throw PythonErrorSet{};
  PyErr_Format(PyExc_TypeError, "a key is a str, bytes or int, not '%U'", name);
  Py_DECREF(name);
  throw PythonErrorSet{};
}

// A new reference to the result of calling `method` of `obj` with `args`
// and the keyword signed=True.
PyObject* call_signed(PyObject* obj, const char* method, PyObject* args) {
  // Each step runs only if the one before it succeeded, so a null result leaves the first
  // failure's Python error set. args remains the caller's reference.
  PyObject* fn = PyObject_GetAttrString(obj, method);
  PyObject* kwargs = fn != nullptr ? PyDict_New() : nullptr;
  PyObject* result = nullptr;
  if (kwargs != nullptr && PyDict_SetItemString(kwargs, "signed", Py_True) == 0) {
    result = PyObject_Call(fn, args, kwargs);
  }
  Py_XDECREF(kwargs);
  Py_XDECREF(fn);
  return result;
}

// Appends the shortest two's-complement little-endian bytes of the integer
// `obj` stands for (its __index__) to out.
void append_int_bytes(PyObject* obj, std::string& out) {
  PyObject* index = PyNumber_Index(obj);
  if (index == nullptr) throw PythonErrorSet{};
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
  // -1 is also a legitimate value, and is what an overflow returns, so only a pending exception
  // marks a failure here.
  if (value == -1 && PyErr_Occurred()) {
    Py_DECREF(index);
    throw PythonErrorSet{};
  }
  if (overflow == 0) {
    Py_DECREF(index);
    // Finds the fewest bytes whose signed range holds value: 127 and -128 take one, 128 takes two
    // (80 00) so that its top bit does not read as a sign. Zero still gets one byte. Stopping at 8
    // keeps the shift within 55 bits.
    size_t n = 1;
    while (n < 8 && (value < -(1LL << (8 * n - 1)) || value >= (1LL << (8 * n - 1)))) ++n;
    const auto bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    return;
  }
  // Beyond 64 bits: int.to_bytes((bit_length() + 8) // 8, "little", signed=True).
  PyObject* bit_length = PyObject_CallMethod(index, "bit_length", nullptr);
  // A failed bit_length() becomes -1, which skips the remaining calls. Adding 8 before dividing
  // leaves room for the sign bit: 2**63 has 64 bits and gets 72 / 8 = 9 bytes.
  const Py_ssize_t bits = bit_length != nullptr ? PyLong_AsSsize_t(bit_length) : -1;
  Py_XDECREF(bit_length);
  PyObject* args = bits >= 0 ? Py_BuildValue("(ns)", (bits + 8) / 8, "little") : nullptr;
  PyObject* bytes = args != nullptr ? call_signed(index, "to_bytes", args) : nullptr;
  Py_XDECREF(args);
  Py_DECREF(index);
  if (bytes == nullptr) throw PythonErrorSet{};
  out.append(PyBytes_AsString(bytes), static_cast<size_t>(PyBytes_Size(bytes)));
  Py_DECREF(bytes);
}

// The kind of a key object; raises TypeError for one of no kind.
KeyKind kind_of(PyObject* obj) {
  // Subclasses count as their base, so True is an integer key and comes back as 1. The kind must
  // travel with the bytes, because "a" and b"a" have the same bytes.
  if (PyUnicode_Check(obj)) return KeyKind::kStr;
  if (PyBytes_Check(obj)) return KeyKind::kBytes;
  if (PyLong_Check(obj) || PyIndex_Check(obj)) return KeyKind::kInt;
  raise_bad_key(obj);
}

// The view points into obj's own storage and is valid only while obj is alive.
std::string_view bytes_of(PyObject* obj) {
  return {PyBytes_AsString(obj), static_cast<size_t>(PyBytes_Size(obj))};
}

// A buffer of unsigned 64-bit words in native byte order.
bool holds_words(const Py_buffer& view) {
  // In the buffer protocol a null format means unsigned bytes. One byte-order prefix is skipped if
  // it means native order; '>' is left in place and so fails the comparison below.
  const char* format = view.format == nullptr ? "B" : view.format;
  if (*format == '@' || *format == '=' || (*format == '<' && std::endian::native == std::endian::little)) {
    ++format;
  }
  // "L" is 4 bytes in standard sizes and on some platforms, so the item size is checked as well as
  // the letter.
  return view.itemsize == 8 && (std::strcmp(format, "Q") == 0 || std::strcmp(format, "L") == 0);
}

// Inverse of append_int_bytes(). Needs at least one byte, which that function always writes, since
// an empty key would shift by 64.
PyObject* int_key_to_python(std::string_view bytes) {
  if (bytes.size() <= 8) {
    uint64_t bits = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      bits |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    // Moves the key's top bit to bit 63, then shifts back arithmetically to copy the sign down:
    // the single byte FE is shifted by 56 each way and gives -2.
    const unsigned shift = static_cast<unsigned>(64 - 8 * bytes.size());
    const auto value = static_cast<int64_t>(bits << shift) >> shift;  // sign-extended
    return PyLong_FromLongLong(value);
  }
  PyObject* data = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  PyObject* args = data != nullptr ? Py_BuildValue("(Os)", data, "little") : nullptr;
  PyObject* value =
      args != nullptr ? call_signed(reinterpret_cast<PyObject*>(&PyLong_Type), "from_bytes", args) : nullptr;
  Py_XDECREF(args);
  Py_XDECREF(data);
  return value;
}

}  // namespace

// ---- keys -----------------------------------------------------------------

void KeyArg::load(PyObject* obj) {
  // No reference is taken here, so the caller must keep the object alive as long as this argument
  // is used.
  obj_ = obj;
  kind_ = kind_of(obj);
  if (kind_ == KeyKind::kStr) {
    // Lone surrogates are refused, as key_to_python() decodes strictly and could not give such a
    // key back.
    bytes_ = text_.load(obj, Surrogates::kRefuse);
  } else if (kind_ == KeyKind::kBytes) {
    bytes_ = bytes_of(obj);
  } else {
    // This appends without clearing, so an instance is meant to be loaded once.
    append_int_bytes(obj, int_bytes_);
    bytes_ = int_bytes_;
  }
}

// Dropping references needs the GIL, so the destructor must run with it held.
KeysArg::~KeysArg() {
  for (PyObject* obj : held_) Py_DECREF(obj);
}

void KeysArg::load(PyObject* obj) {
  // Bytes read in place stay where they are; the others (text that is not
  // ASCII, integers) are copied into owned_, and their views are made once
  // owned_ has stopped growing.
  struct Pending {
    KeyKind kind;
    bool owned;
    std::string_view in_place;  // unless owned: then owned_[at, at + size)
    size_t at;
    size_t size;
  };
  std::vector<Pending> pending;
  Utf8Text text;
  drain_reserved(
      sequence_iter(obj), obj, [&](size_t n) { pending.reserve(n); },
      [&](PyObject* element) {
        const KeyKind kind = kind_of(element);
        std::string_view in_place;
        if (kind == KeyKind::kBytes || (kind == KeyKind::kStr && ascii_in_place(element, in_place))) {
          if (kind == KeyKind::kBytes) in_place = bytes_of(element);
          // The iterable may be a generator that drops its element after this step; the reference
          // keeps the bytes behind in_place alive.
          held_.push_back(Py_NewRef(element));
          pending.push_back({kind, false, in_place, 0, 0});
          return;
        }
        // An offset survives reallocation of owned_, where a view would dangle. For the keys "é"
        // and 5, owned_ holds C3 A9 05 and the entries are (0, 2) and (2, 1).
        const size_t at = owned_.size();
        if (kind == KeyKind::kStr) {
          owned_.append(text.encode(element, Surrogates::kRefuse));
        } else {
          append_int_bytes(element, owned_);
        }
        pending.push_back({kind, true, std::string_view(), at, owned_.size() - at});
      });
  keys_.reserve(pending.size());
  // One pending list for both sorts keeps the keys in input order. From here on owned_ must not
  // change, or the views made from it would break.
  for (const Pending& p : pending) {
    keys_.push_back({p.kind, p.owned ? std::string_view(owned_).substr(p.at, p.size) : p.in_place});
  }
}

PyObject* key_to_python(Key key) {
  const auto size = static_cast<Py_ssize_t>(key.bytes.size());
  switch (key.kind) {
    case KeyKind::kStr:
      return PyUnicode_DecodeUTF8(key.bytes.data(), size, "strict");
    case KeyKind::kBytes:
      return PyBytes_FromStringAndSize(key.bytes.data(), size);
    case KeyKind::kInt:
      return int_key_to_python(key.bytes);
  }
  return nullptr;
}

// ---- signatures -----------------------------------------------------------

SignaturesArg::~SignaturesArg() {
  if (has_view_) PyBuffer_Release(&view_);
}

void SignaturesArg::append_row(PyObject* obj) {
  if (read_int_buffer(obj, UINT64_MAX, words_)) return;
  for_each_element(obj, [&](PyObject* element) { words_.push_back(to_u64(element)); });
}

void SignaturesArg::load_one(PyObject* obj) {
  if (is_instance<MinHash>(obj)) {
    // The shared borrow is stored in the argument, so it lasts as long as the state pointer taken
    // next.
    borrows_.emplace_back().shared(as_instance<MinHash>(obj)->borrow);
    minhashes_.push_back(&as_instance<MinHash>(obj)->state);
    rows_ = SignatureRows::minhashes(minhashes_);
    return;
  }
  append_row(obj);
  // Built only after append_row(), which can move words_ as it grows. With a single row the row
  // stride is never needed, hence 0.
  rows_ = SignatureRows::block(words_.data(), 1, words_.size(), 0, sizeof(uint64_t));
}

void SignaturesArg::load_many(PyObject* obj) {
  if (PyObject_CheckBuffer(obj)) {
    // Asks for format and strides and accepts read-only memory, so sliced or transposed arrays can
    // be read without a copy.
    if (PyObject_GetBuffer(obj, &view_, PyBUF_RECORDS_RO) != 0) throw PythonErrorSet{};
    // Set before the checks below, so that the destructor releases the buffer if one of them
    // throws.
    has_view_ = true;
    if (view_.ndim != 2) raise_type_error("signatures must be a 2-D array, one row per signature");
    if (holds_words(view_)) {
      // The words are read where they lie, so view_ stays held until the destructor. Strides are
      // in bytes: a contiguous array of 128 columns has 1024 and 8.
      rows_ = SignatureRows::block(view_.buf, static_cast<size_t>(view_.shape[0]),
                                   static_cast<size_t>(view_.shape[1]), view_.strides[0], view_.strides[1]);
      return;
    }
    // Other integer types go row by row, each value checked.
    PyBuffer_Release(&view_);
    has_view_ = false;
  }
  load_rows(obj);
}

void SignaturesArg::load_rows(PyObject* obj) {
  size_t count = 0;
  size_t width = 0;
  for_each_element(obj, [&](PyObject* element) {
    const bool is_minhash = is_instance<MinHash>(element);
    // The first element decides the form: once one has been seen, minhashes_ is non-empty exactly
    // when it was a MinHash. A row followed by a MinHash compares true with false and is refused.
    if (count > 0 && is_minhash != !minhashes_.empty()) {
      raise_type_error("signatures are either all MinHash instances or all rows");
    }
    if (is_minhash) {
      borrows_.emplace_back().shared(as_instance<MinHash>(element)->borrow);
      minhashes_.push_back(&as_instance<MinHash>(element)->state);
    } else {
      // Rows lie end to end in words_, so a row's length is how much words_ grew. The first row
      // sets the width the others must match.
      const size_t before = words_.size();
      append_row(element);
      const size_t row = words_.size() - before;
      if (count > 0 && row != width) {
        PyErr_SetString(PyExc_ValueError, "signature rows differ in length");
        throw PythonErrorSet{};
      }
      width = row;
    }
    ++count;
  });
  // An empty iterable has no row width, so it becomes zero MinHash rows rather than a block.
  if (!minhashes_.empty() || count == 0) {
    rows_ = SignatureRows::minhashes(minhashes_);
  } else {
    const auto stride = static_cast<ptrdiff_t>(width * sizeof(uint64_t));
    rows_ = SignatureRows::block(words_.data(), count, width, stride, sizeof(uint64_t));
  }
}

// ---- results --------------------------------------------------------------

namespace {

// A list of the keys of ids[0, n).
PyObject* key_list(const MinHashLSH& index, const uint32_t* ids, size_t n) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  for (size_t i = 0; list != nullptr && i < n; ++i) {
    // PyList_SetItem() takes over the key's reference. If a key fails, clearing the list frees
    // those already stored, ends the loop and makes the result null.
    PyObject* key = key_to_python(index.key(ids[i]));
    if (key == nullptr) {
      Py_CLEAR(list);
    } else {
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), key);
    }
  }
  return list;
}

}  // namespace

PyObject* KeyList::to_python() const { return key_list(*index, ids.data(), ids.size()); }

PyObject* KeyLists::to_python() const {
  // offsets has one entry more than there are lists, so it must not be empty. Offsets 0, 2, 2, 5
  // give three lists of 2, 0 and 3 keys.
  const size_t n = results.offsets.size() - 1;
  PyObject* lists = PyList_New(static_cast<Py_ssize_t>(n));
  for (size_t i = 0; lists != nullptr && i < n; ++i) {
    const size_t start = results.offsets[i];
    PyObject* list = key_list(*index, results.ids.data() + start, results.offsets[i + 1] - start);
    if (list == nullptr) {
      Py_CLEAR(lists);
    } else {
      PyList_SetItem(lists, static_cast<Py_ssize_t>(i), list);
    }
  }
  return lists;
}

PyObject* KeyPairs::to_python() const {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs.size()));
  for (size_t i = 0; list != nullptr && i < pairs.size(); ++i) {
    PyObject* a = key_to_python(index->key(pairs[i].first));
    PyObject* b = a != nullptr ? key_to_python(index->key(pairs[i].second)) : nullptr;
    // The tuple takes its own references, so a and b are released whether or not it was made. A
    // failure in either key leaves pair null.
    PyObject* pair = b != nullptr ? PyTuple_Pack(2, a, b) : nullptr;
    Py_XDECREF(a);
    Py_XDECREF(b);
    if (pair == nullptr) {
      Py_CLEAR(list);
    } else {
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), pair);
    }
  }
  return list;
}

}  // namespace vorp
