/*
 * Turns an Arrow stream, an Arrow array or a one-dimensional NumPy string buffer into a list of
 * runs whose cells are then read as bytes or as hashes. load() tries the Arrow protocols first,
 * then the buffer protocol, and returns false for a type it does not read, so that the object can
 * be iterated instead. Nulls and unsuitable element types raise during load(), while dictionary
 * indices are checked separately and must be checked before cells are read through them. Runs
 * point into the exporter's memory, so the imported structs and the buffer stay held until
 * release().
 */
#include "module/column.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "utils/errors.h"
#include "utils/utf8.h"

namespace vorp {
namespace {

// The element type of a column, from its Arrow format string.
struct CellType {
  CellKind kind = CellKind::kInt;
  uint8_t width = 0;
  bool is_signed = false;
  int64_t fixed_width = 0;
  const char* python_name = "str";  // what to_pylist() would give, for TopK's error
  const ArrowSchema* dictionary = nullptr;
  CellKind value_kind = CellKind::kInt;  // of the dictionary values
  int64_t value_width = 0;
  uint8_t value_int_width = 0;
  bool value_signed = false;
};

bool int_format(const char* f, uint8_t& width, bool& is_signed) {
  if (f[0] == '\0' || f[1] != '\0') return false;
  switch (f[0]) {
    case 'c':
      width = 1;
      is_signed = true;
      return true;
    case 'C':
      width = 1;
      is_signed = false;
      return true;
    case 's':
      width = 2;
      is_signed = true;
      return true;
    case 'S':
      width = 2;
      is_signed = false;
      return true;
    case 'i':
      width = 4;
      is_signed = true;
      return true;
    case 'I':
      width = 4;
      is_signed = false;
      return true;
    case 'l':
      width = 8;
      is_signed = true;
      return true;
    case 'L':
      width = 8;
      is_signed = false;
      return true;
    default:
      return false;
  }
}

// Types we read; anything else (floats, dates, nested, ...) is left to the
// element path.
bool classify_plain(const char* f, CellType& t) {
  std::string_view format(f);
  if (format == "u" || format == "z") {
    t.kind = CellKind::kOffsets32;
  } else if (format == "U" || format == "Z") {
    t.kind = CellKind::kOffsets64;
  } else if (format == "vu" || format == "vz") {
    t.kind = CellKind::kView;
  } else if (format.starts_with("w:")) {
    t.kind = CellKind::kFixed;
    t.fixed_width = std::atoll(f + 2);
    if (t.fixed_width < 0) return false;
    t.python_name = "bytes";
    return true;
  } else if (format == "b") {
    t.kind = CellKind::kBool;
    t.python_name = "bool";
    return true;
  } else if (int_format(f, t.width, t.is_signed)) {
    t.kind = CellKind::kInt;
    t.python_name = "int";
    return true;
  } else {
    return false;
  }
  if (format.back() == 'z' || format == "Z") t.python_name = "bytes";
  return true;
}

// Whether the field is an extension type (a UUID, JSON text, ...): its
// elements become other Python objects than its storage's, so it takes the
// element path. Metadata is an int32 count, then length-prefixed key/value
// pairs, in native byte order.
bool is_extension(const ArrowSchema& schema) noexcept {
  const char* p = schema.metadata;
  if (p == nullptr) return false;
  auto read_int = [&p] {
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  };
  for (int32_t pairs = read_int(); pairs > 0; --pairs) {
    int32_t key_len = read_int();
    std::string_view key(p, static_cast<size_t>(key_len));
    p += key_len;
    if (key == "ARROW:extension:name") return true;
    // C++17 evaluates the right side first, so p is already past the four-byte length when that
    // length is added, which lands it on the next key.
    p += read_int();
  }
  return false;
}

// Returns false for what must take the element path. t may be partly filled by then, so a caller
// uses it only after true.
bool classify(const ArrowSchema& schema, ColumnUse use, CellType& t) {
  if (schema.format == nullptr || is_extension(schema)) return false;
  if (schema.dictionary != nullptr && is_extension(*schema.dictionary)) return false;
  if (schema.dictionary == nullptr) {
    if (!classify_plain(schema.format, t)) return false;
    return use != ColumnUse::kHashes || t.kind == CellKind::kInt;
  }
  // Refusing a dictionary of dictionaries keeps the recursion in other_bytes() one level deep.
  if (use == ColumnUse::kHashes || schema.dictionary->dictionary != nullptr) return false;
  CellType values;
  if (!int_format(schema.format, t.width, t.is_signed) ||
      !classify_plain(schema.dictionary->format, values)) {
    return false;
  }
  t.kind = CellKind::kDict;
  t.python_name = values.python_name;
  t.dictionary = schema.dictionary;
  t.value_kind = values.kind;
  t.value_width = values.fixed_width;
  t.value_int_width = values.width;
  t.value_signed = values.is_signed;
  return true;
}

int64_t buffers_needed(CellKind kind) {
  switch (kind) {
    case CellKind::kOffsets32:
    case CellKind::kOffsets64:
      return 3;
    case CellKind::kView:
      return 3;  // validity, views, variadic sizes (plus the data buffers)
    default:
      return 2;
  }
}

// Bits are numbered from the lowest of each byte: i = 10 reads byte 1, bit 2.
bool bit_at(const void* bits, int64_t i) noexcept {
  return (static_cast<const uint8_t*>(bits)[i >> 3] >> (i & 7)) & 1;
}

// Nulls among elements [offset, offset + length) of an array.
int64_t count_nulls(const ArrowArray& a, int64_t offset, int64_t length) {
  // A missing bitmap or a stated count of 0 means no nulls. A negative count means the exporter
  // did not compute it, so it falls through to counting bits.
  if (a.n_buffers < 1 || a.buffers[0] == nullptr || a.null_count == 0) return 0;
  // The stated count covers the array's own range, so it answers only for exactly that range; a
  // window set by an enclosing struct is counted bit by bit.
  if (offset == a.offset && length == a.length && a.null_count > 0) return a.null_count;
  int64_t valid = 0;
  for (int64_t i = offset; i < offset + length; ++i) valid += bit_at(a.buffers[0], i);
  return length - valid;
}

template <class T>
int64_t load_int(const uint8_t* values, int64_t j) noexcept {
  T v;
  std::memcpy(&v, values + j * static_cast<int64_t>(sizeof(T)), sizeof v);
  return static_cast<int64_t>(v);
}

// An integer cell widened to 64 bits (uint64 values reinterpreted).
int64_t int_at(const uint8_t* values, uint8_t width, bool is_signed, int64_t j) noexcept {
  switch (width) {
    case 1:
      return is_signed ? load_int<int8_t>(values, j) : load_int<uint8_t>(values, j);
    case 2:
      return is_signed ? load_int<int16_t>(values, j) : load_int<uint16_t>(values, j);
    case 4:
      return is_signed ? load_int<int32_t>(values, j) : load_int<uint32_t>(values, j);
    default:
      return load_int<int64_t>(values, j);
  }
}

// Nulls among the elements of a dictionary run whose index points at a null
// dictionary value (the indices themselves are counted separately).
int64_t count_null_values(const ArrowArray& indices, const ColumnRun& run, const ArrowArray& dict) {
  // Without nulls in the dictionary the indices need not be walked. Past this line the
  // dictionary's bitmap is known to exist, which the last bit_at() below relies on.
  if (count_nulls(dict, dict.offset, dict.length) == 0) return 0;
  int64_t nulls = 0;
  for (size_t i = 0; i < run.length; ++i) {
    int64_t j = run.offset + static_cast<int64_t>(i);
    if (indices.buffers[0] != nullptr && !bit_at(indices.buffers[0], j)) continue;
    int64_t index = int_at(run.values, run.width, run.is_signed, j);
    // An index outside the dictionary is passed over so that no bit past the bitmap is read;
    // check_dictionary_indices() refuses it.
    if (index >= 0 && index < dict.length && !bit_at(dict.buffers[0], dict.offset + index)) ++nulls;
  }
  return nulls;
}

// A one-column table or record batch stands for its column.
const ArrowSchema* column_schema_of(const ArrowSchema& schema) {
  if (schema.format != nullptr && std::string_view(schema.format) == "+s" && schema.n_children == 1) {
    return schema.children[0];
  }
  return &schema;
}

[[noreturn]] void raise_malformed() {
  PyErr_SetString(PyExc_ValueError, "malformed Arrow array");
  throw PythonErrorSet{};
}

// Fills the buffer pointers of a run of a non-dictionary kind.
void fill_run(ColumnRun& run, CellKind kind, const ArrowArray& a) {
  // run.length must be set before the call, since the last check uses it. The buffer count is
  // tested first because the lines below index a.buffers by kind.
  if (a.n_buffers < buffers_needed(kind)) raise_malformed();
  run.kind = kind;
  run.values = static_cast<const uint8_t*>(a.buffers[1]);
  if (kind == CellKind::kOffsets32 || kind == CellKind::kOffsets64) {
    run.data = static_cast<const char*>(a.buffers[2]);
  } else if (kind == CellKind::kView) {
    // View arrays hold validity, views, the data buffers, then the sizes: 5 buffers mean 2 data
    // buffers, starting at index 2.
    run.variadic = a.buffers + 2;
    run.variadic_count = static_cast<size_t>(a.n_buffers - 3);
  }
  if (run.values == nullptr && run.length != 0) raise_malformed();
}

// Whether two runs read the very same cells.
bool same_cells(const ColumnRun& a, const ColumnRun& b) noexcept {
  // Addresses are compared, not contents, so this is cheap but misses equal dictionaries stored
  // twice. The variadic counts are compared before std::equal walks both lists, which keeps it
  // within b's.
  return a.kind == b.kind && a.length == b.length && a.offset == b.offset && a.values == b.values &&
         a.data == b.data && a.width == b.width && a.is_signed == b.is_signed && a.stride == b.stride &&
         a.variadic_count == b.variadic_count &&
         std::equal(a.variadic, a.variadic + a.variadic_count, b.variadic);
}

// Moves a capsule's struct out, leaving the capsule with a released one so
// its destructor does nothing.
template <class T>
T take_from_capsule(PyObject* capsule, const char* name) {
  auto* source = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
  if (source == nullptr) throw PythonErrorSet{};
  if (source->release == nullptr) {
    PyErr_SetString(PyExc_ValueError, "Arrow capsule was already consumed");
    throw PythonErrorSet{};
  }
  // The struct is copied by bits, then the source is marked released: from here the caller alone
  // must call release on the copy.
  T taken = *source;
  source->release = nullptr;
  return taken;
}

// The attribute, or nullptr when obj has none.
PyObject* optional_attr(PyObject* obj, const char* name) {
  PyObject* attr = PyObject_GetAttrString(obj, name);
  if (attr == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PythonErrorSet{};
    PyErr_Clear();
  }
  return attr;
}

// An object that cannot export itself as Arrow (a pandas object column of
// mixed types, say) is iterated as it always was.
bool not_exported() noexcept {
  PyErr_Clear();
  return false;
}

// Writes the decimal text of v; returns its length.
size_t write_decimal(char* out, int64_t v, bool is_unsigned) noexcept {
  // Subtracting in unsigned arithmetic also covers the smallest int64, whose negation would
  // overflow: it gives 9223372036854775808.
  uint64_t magnitude = is_unsigned || v >= 0 ? static_cast<uint64_t>(v) : 0 - static_cast<uint64_t>(v);
  // 20 digits hold the largest uint64, 18446744073709551615. They come out lowest first and are
  // reversed below; the do-while makes 0 write one digit.
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t len = 0;
  if (!is_unsigned && v < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

// UTF-8 of UCS4 code points, each lone surrogate (and anything that is no
// code point) becoming three U+FFFD, as the UTF-8 of a str item does.
size_t write_utf8(char* out, const uint8_t* cells, size_t count) noexcept {
  // out must have room for count * kUtf8MaxPerSurrogate bytes; import_numpy() sizes the ring slots
  // for that.
  char* o = out;
  for (size_t k = 0; k < count; ++k) {
    uint32_t c;
    std::memcpy(&c, cells + 4 * k, 4);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else {
      if (c > 0x10FFFF) c = 0xD800;  // written as a surrogate is
      o = utf8_detail::put_wide(c, o, o + kUtf8MaxPerSurrogate, 0, Surrogates::replace);
    }
  }
  return static_cast<size_t>(o - out);
}

}  // namespace

Column::~Column() { release(); }

// Runs on a refused load() as well as in the destructor, so it must cope with a half-filled
// Column; the fields are reset so that a second call releases nothing twice. The GIL must be held
// for PyBuffer_Release().
void Column::release() noexcept {
  for (ArrowArray& a : arrays_) {
    if (a.release != nullptr) a.release(&a);
  }
  arrays_.clear();
  if (schema_.release != nullptr) schema_.release(&schema_);
  schema_ = ArrowSchema{};
  if (has_buffer_) PyBuffer_Release(&buffer_);
  has_buffer_ = false;
  runs_.clear();
  dictionaries_.clear();
  active_ = false;
  size_ = 0;
  current_ = 0;
}

// False means obj should be iterated as ordinary elements; an exception refuses it outright. An
// import that fails either way has what it took released here.
bool Column::load(PyObject* obj, ColumnUse use) {
  // The usual batch containers are never columns: skip the attribute look-ups.
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj) ||
      PyDict_CheckExact(obj) || PyAnySet_CheckExact(obj) || PyByteArray_Check(obj)) {
    return false;
  }
  try {
    // import_arrow() can return false with the schema held but no runs added, so import_numpy()
    // starts with an empty run list, and release() later frees both. The NumPy import yields only
    // text and bytes, so it is skipped for hashes.
    bool taken = import_arrow(obj, use) || (use != ColumnUse::kHashes && import_numpy(obj, use));
    if (!taken) {
      release();
      return false;
    }
  } catch (...) {
    release();
    throw;
  }
  if (runs_.empty()) runs_.push_back(ColumnRun{});  // so run_for() always has a run to look at
  ring_.reset(ring_slot_bytes_ == 0 ? nullptr : new char[ring_slot_bytes_ * kRingSlots]);
  active_ = true;
  return true;
}

// Takes ownership of an imported array, releasing it if it cannot be kept.
void Column::keep(ArrowArray array) {
  try {
    arrays_.push_back(array);
  } catch (...) {
    array.release(&array);
    throw;
  }
}

bool Column::import_arrow(PyObject* obj, ColumnUse use) {
  // Each exported structure is owned here as soon as it is taken, so every
  // later failure releases it (release() in load()).
  if (PyObject* method = optional_attr(obj, "__arrow_c_stream__")) {
    PyObject* capsule = PyObject_CallNoArgs(method);
    Py_DECREF(method);
    if (capsule == nullptr) return not_exported();
    ArrowArrayStream stream;
    try {
      stream = take_from_capsule<ArrowArrayStream>(capsule, kStreamCapsule);
    } catch (...) {
      Py_DECREF(capsule);
      throw;
    }
    Py_DECREF(capsule);
    // Releases the stream however this block is left. Arrays and schema already taken have their
    // own release and outlive it.
    struct StreamGuard {
      ArrowArrayStream* s;
      ~StreamGuard() { s->release(s); }
    } guard{&stream};
    auto fail = [&](int code) {
      const char* why = stream.get_last_error(&stream);
      PyErr_Format(PyExc_ValueError, "reading the Arrow stream failed: %s",
                   why != nullptr ? why : std::strerror(code));
      throw PythonErrorSet{};
    };
    if (int code = stream.get_schema(&stream, &schema_)) fail(code);
    CellType probe;  // a type we do not read leaves the stream unread
    if (!classify(*column_schema_of(schema_), use, probe)) return false;
    while (true) {
      ArrowArray next{};
      if (int code = stream.get_next(&stream, &next)) fail(code);
      // The stream marks its end with an array that is already released, which must not be kept.
      if (next.release == nullptr) break;
      keep(next);
    }
  } else if (PyObject* method = optional_attr(obj, "__arrow_c_array__")) {
    PyObject* pair = PyObject_CallNoArgs(method);
    Py_DECREF(method);
    if (pair == nullptr) return not_exported();
    try {
      if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) {
        PyErr_SetString(PyExc_TypeError, "__arrow_c_array__ must return a (schema, array) pair of capsules");
        throw PythonErrorSet{};
      }
      // The capsules are borrowed from pair, but the structs are moved out of them, so dropping
      // pair below does not free them. If the second take fails, schema_ is already held and
      // load() releases it.
      schema_ = take_from_capsule<ArrowSchema>(PyTuple_GetItem(pair, 0), kSchemaCapsule);
      keep(take_from_capsule<ArrowArray>(PyTuple_GetItem(pair, 1), kArrayCapsule));
    } catch (...) {
      Py_DECREF(pair);
      throw;
    }
    Py_DECREF(pair);
  } else {
    return false;
  }

  const ArrowSchema* column_schema = column_schema_of(schema_);
  const bool in_struct = column_schema != &schema_;
  CellType type;
  if (!classify(*column_schema, use, type)) return false;

  int64_t nulls = 0;
  for (const ArrowArray& outer : arrays_) {
    const ArrowArray* a = &outer;
    int64_t offset = outer.offset;
    if (in_struct) {
      if (outer.n_children != 1) raise_malformed();
      nulls += count_nulls(outer, outer.offset, outer.length);
      a = outer.children[0];
      // The struct's offset applies on top of the child's: a struct sliced at 5 over a child at 2
      // starts at cell 7.
      offset = a->offset + outer.offset;
    }
    // Leaving out empty chunks keeps the start of each run distinct, which find_run() searches by.
    if (outer.length == 0) continue;
    nulls += count_nulls(*a, offset, outer.length);
    ColumnRun run;
    run.start = size_;
    run.length = static_cast<size_t>(outer.length);
    run.offset = offset;
    run.width = type.width;
    run.is_signed = type.is_signed;
    run.stride = type.fixed_width;
    if (type.kind == CellKind::kDict) {
      if (a->dictionary == nullptr || a->n_buffers < 2) raise_malformed();
      const ArrowArray& dict = *a->dictionary;
      // run.dictionary keeps the address of an element here while later chunks append more, so
      // dictionaries_ must be a container that does not move its elements when it grows.
      ColumnRun& values = dictionaries_.emplace_back();
      values.length = static_cast<size_t>(dict.length);
      values.offset = dict.offset;
      values.width = type.value_int_width;
      values.is_signed = type.value_signed;
      values.stride = type.value_width;
      fill_run(values, type.value_kind, dict);
      // Only the last dictionary kept is compared. On a match the new entry is dropped, and back()
      // below then gives the earlier one, so both runs share its dictionary_id.
      if (dictionaries_.size() > 1 && same_cells(values, dictionaries_[dictionaries_.size() - 2])) {
        dictionaries_.pop_back();  // chunks usually share one dictionary: digest it once
      }
      run.kind = CellKind::kDict;
      run.values = static_cast<const uint8_t*>(a->buffers[1]);
      run.dictionary = &dictionaries_.back();
      run.dictionary_id = dictionaries_.size() - 1;
      nulls += count_null_values(*a, run, dict);
    } else {
      fill_run(run, type.kind, *a);
    }
    runs_.push_back(run);
    size_ += run.length;
  }
  if (nulls != 0) {
    PyErr_Format(PyExc_ValueError, "column has %lld null values; drop or fill them first",
                 static_cast<long long>(nulls));
    throw PythonErrorSet{};
  }
  CellKind text_kind = type.kind == CellKind::kDict ? type.value_kind : type.kind;
  // 24 bytes hold any 64-bit decimal: 20 digits unsigned, or a sign and 19 digits.
  if (text_kind == CellKind::kInt) ring_slot_bytes_ = 24;
  if (use == ColumnUse::kTexts && size_ != 0 && std::string_view(type.python_name) != "str") {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyString'", type.python_name);
    throw PythonErrorSet{};
  }
  return true;
}

// NumPy U and S arrays: one dimension of fixed-width cells.
bool Column::import_numpy(PyObject* obj, ColumnUse use) {
  if (!PyObject_CheckBuffer(obj)) return false;
  if (PyObject_GetBuffer(obj, &buffer_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return false;
  }
  // Set at once, so that release() gives the buffer back on each later return of false or throw.
  has_buffer_ = true;
  const char* f = buffer_.format;
  if (f == nullptr || buffer_.ndim != 1 || buffer_.shape == nullptr || buffer_.suboffsets != nullptr)
    return false;
  // Byte order and count are skipped: "<5w" and "5w" both come down to "w". A ">" is left in place
  // and matches neither type, so such an array is not taken.
  if (*f == '<' || *f == '=' || *f == '@') {
    if (std::endian::native != std::endian::little && *f == '<') return false;
    ++f;
  }
  while (*f >= '0' && *f <= '9') ++f;
  const bool text = std::string_view(f) == "w";
  if (!text && std::string_view(f) != "s") return false;
  if (text && buffer_.itemsize % 4 != 0) return false;
  ColumnRun run;
  run.length = static_cast<size_t>(buffer_.shape[0]);
  run.kind = text ? CellKind::kUcs4 : CellKind::kFixed;
  // NumPy pads short S cells with NULs, which are cut when the cell is read; Arrow's fixed-width
  // cells keep theirs.
  run.strip_nuls = !text;
  run.stride = buffer_.strides != nullptr ? buffer_.strides[0] : buffer_.itemsize;
  run.width = 0;
  run.values = static_cast<const uint8_t*>(buffer_.buf);
  size_ = run.length;
  if (run.length != 0) runs_.push_back(run);
  if (text)
    ring_slot_bytes_ = std::max<size_t>(24, static_cast<size_t>(buffer_.itemsize / 4) * kUtf8MaxPerSurrogate);
  if (use == ColumnUse::kTexts && !text && size_ != 0) {
    PyErr_SetString(PyExc_TypeError, "'bytes' object cannot be converted to 'PyString'");
    throw PythonErrorSet{};
  }
  if (use == ColumnUse::kTexts && text) refuse_surrogate_texts(run);
  return true;
}

// A TopK text cannot hold a lone surrogate: raise the UnicodeEncodeError
// that such a str element raises.
void Column::refuse_surrogate_texts(const ColumnRun& run) const {
  const size_t count = static_cast<size_t>(buffer_.itemsize / 4);
  for (size_t i = 0; i < run.length; ++i) {
    const uint8_t* cells = run.values + static_cast<int64_t>(i) * run.stride;
    for (size_t k = 0; k < count; ++k) {
      uint32_t c;
      std::memcpy(&c, cells + 4 * k, 4);
      if (c < 0xD800 || c > 0xDFFF) continue;
      // NumPy's padding is cut so the error shows the text as Python would. The loop stops at cell
      // k at the latest, which is a surrogate and so not zero.
      size_t used = count;
      while (std::memcmp(cells + 4 * (used - 1), "\0\0\0\0", 4) == 0) --used;
      // surrogatepass lets the decoding succeed; the strict UTF-8 encoding after it is what raises
      // UnicodeEncodeError.
      PyObject* text = PyUnicode_DecodeUTF32(reinterpret_cast<const char*>(cells),
                                             static_cast<Py_ssize_t>(4 * used), "surrogatepass", nullptr);
      if (text == nullptr) throw PythonErrorSet{};
      Py_ssize_t len = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(text, &len);
      Py_DECREF(text);
      if (utf8 == nullptr) throw PythonErrorSet{};
      break;
    }
  }
}

// Finds the last run that starts at or before i, which must be a valid row: with starts 0, 3 and
// 7, i = 5 makes upper_bound give the run at 7, and one step back is the run at 3. current_ is
// left at the run found.
const ColumnRun& Column::find_run(size_t i) const noexcept {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                             [](size_t index, const ColumnRun& run) { return index < run.start; });
  current_ = static_cast<size_t>(it - runs_.begin()) - 1;
  return runs_[current_];
}

// Slots are reused in a circle, so text returned from one stays valid only until kRingSlots
// further calls have been made. Though const, it moves ring_next_, so threads reading one Column
// at once would race.
char* Column::ring_slot() const noexcept {
  char* slot = ring_.get() + ring_next_ * ring_slot_bytes_;
  ring_next_ = (ring_next_ + 1) % kRingSlots;
  return slot;
}

std::string_view Column::other_bytes(const ColumnRun& run, int64_t j) const noexcept {
  switch (run.kind) {
    case CellKind::kOffsets64: {
      // A cell lies between its offset and the next: with offsets 0, 3, 8, j = 1 gives 5 bytes
      // from position 3.
      int64_t bounds[2];
      std::memcpy(bounds, run.values + 8 * j, sizeof bounds);
      return {run.data + bounds[0], static_cast<size_t>(bounds[1] - bounds[0])};
    }
    case CellKind::kFixed: {
      const char* cell = reinterpret_cast<const char*>(run.values) + j * run.stride;
      size_t len = static_cast<size_t>(run.stride);
      if (run.strip_nuls) {
        while (len > 0 && cell[len - 1] == '\0') --len;
      }
      return {cell, len};
    }
    case CellKind::kInt: {
      char* out = ring_slot();
      const bool is_unsigned = !run.is_signed;
      return {out, write_decimal(out, int_at(run.values, run.width, run.is_signed, j), is_unsigned)};
    }
    case CellKind::kBool:
      return bit_at(run.values, j) ? std::string_view("True") : std::string_view("False");
    case CellKind::kUcs4: {
      const uint8_t* cells = run.values + j * run.stride;
      // Trailing NULs are NumPy's padding: a four-character cell holding "ab" is written as two
      // characters.
      size_t count = static_cast<size_t>(buffer_.itemsize / 4);
      while (count > 0 && std::memcmp(cells + 4 * (count - 1), "\0\0\0\0", 4) == 0) --count;
      char* out = ring_slot();
      return {out, write_utf8(out, cells, count)};
    }
    case CellKind::kDict:
      // No bounds check here: check_dictionary_indices() must have passed first. The dictionary's
      // own cells may use a ring slot, but are never of kind kDict, so this recurses once.
      return bytes_in(*run.dictionary, static_cast<size_t>(int_at(run.values, run.width, run.is_signed, j)));
    case CellKind::kOffsets32:  // read inline by bytes_in()
    case CellKind::kView:
      break;
  }
  return {};
}

namespace {

// Whether every index of a run lies in 0 .. limit - 1: one branch-free pass
// over the indices (min and max), which the compiler vectorises.
template <class T>
bool indices_in_range(const ColumnRun& run, int64_t limit) noexcept {
  const uint8_t* first = run.values + run.offset * static_cast<int64_t>(sizeof(T));
  T low = std::numeric_limits<T>::max();
  T high = std::numeric_limits<T>::min();
  for (size_t i = 0; i < run.length; ++i) {
    T v;
    std::memcpy(&v, first + i * sizeof(T), sizeof v);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Without indices low and high still hold their starting points, and signed types would then
  // fail the test below.
  if (run.length == 0) return true;
  // A negative index shows in low. Comparing as unsigned keeps a uint64 index above the int64
  // range from turning negative and passing: with limit 3, 2 passes and 3 does not.
  return low >= 0 && static_cast<uint64_t>(high) < static_cast<uint64_t>(limit);
}

bool run_indices_in_range(const ColumnRun& run, int64_t limit) noexcept {
  switch (run.width) {
    case 1:
      return run.is_signed ? indices_in_range<int8_t>(run, limit) : indices_in_range<uint8_t>(run, limit);
    case 2:
      return run.is_signed ? indices_in_range<int16_t>(run, limit) : indices_in_range<uint16_t>(run, limit);
    case 4:
      return run.is_signed ? indices_in_range<int32_t>(run, limit) : indices_in_range<uint32_t>(run, limit);
    default:
      return run.is_signed ? indices_in_range<int64_t>(run, limit) : indices_in_range<uint64_t>(run, limit);
  }
}

}  // namespace

void Column::check_dictionary_indices() const {
  for (const ColumnRun& run : runs_) {
    if (run.kind != CellKind::kDict) continue;
    if (!run_indices_in_range(run, static_cast<int64_t>(run.dictionary->length))) {
      raise_value("dictionary index out of range");
    }
  }
}

// Meant for columns loaded with kHashes, which holds them to plain integers; cells are taken as
// integers without looking at run.kind. If it throws, out is left partly filled.
void Column::read_hashes(std::vector<uint64_t>& out) const {
  out.resize(size_);
  uint64_t* dest = out.data();
  for (const ColumnRun& run : runs_) {
    if (run.length == 0) continue;
    if (run.width == 8) {
      std::memcpy(dest, run.values + 8 * run.offset, 8 * run.length);
      if (run.is_signed) {
        for (size_t i = 0; i < run.length; ++i) {
          if (static_cast<int64_t>(dest[i]) < 0) raise_overflow("can't convert negative int to unsigned");
        }
      }
    } else {
      for (size_t i = 0; i < run.length; ++i) {
        int64_t v = int_at(run.values, run.width, run.is_signed, run.offset + static_cast<int64_t>(i));
        // Narrow unsigned cells are zero-extended by int_at(), so only signed ones can be negative
        // here: int8 -1 is refused, uint8 255 becomes 255.
        if (v < 0) raise_overflow("can't convert negative int to unsigned");
        dest[i] = static_cast<uint64_t>(v);
      }
    }
    dest += run.length;
  }
}

}  // namespace vorp
