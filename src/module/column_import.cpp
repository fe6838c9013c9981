#include "module/column_import.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "input/arrow_column.h"
#include "input/readers.h"
#include "utils/errors.h"

namespace vorp {
namespace {

// PyCapsule names of the exported structs.
constexpr const char* kSchemaCapsule = "arrow_schema";
constexpr const char* kArrayCapsule = "arrow_array";
constexpr const char* kStreamCapsule = "arrow_array_stream";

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

}  // namespace

void ImportedColumn::release() noexcept {
  for (ArrowArray& a : arrays_) {
    if (a.release != nullptr) a.release(&a);
  }
  arrays_.clear();
  if (schema_.release != nullptr) schema_.release(&schema_);
  schema_ = ArrowSchema{};
  if (has_buffer_) PyBuffer_Release(&buffer_);
  has_buffer_ = false;
  clear();
  active_ = false;
}

bool ImportedColumn::load(PyObject* obj, ColumnUse use) {
  // The usual batch containers are never columns: skip the attribute look-ups.
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj) ||
      PyDict_CheckExact(obj) || PyAnySet_CheckExact(obj) || PyByteArray_Check(obj)) {
    return false;
  }
  try {
    bool taken = import_arrow(obj, use) || (use != ColumnUse::kHashes && import_numpy(obj, use));
    if (!taken) {
      release();
      return false;
    }
    finish();
  } catch (...) {
    release();
    throw;
  }
  active_ = true;
  return true;
}

// Takes ownership of an imported array, releasing it if it cannot be kept.
void ImportedColumn::keep(ArrowArray array) {
  try {
    arrays_.push_back(array);
  } catch (...) {
    array.release(&array);
    throw;
  }
}

// A column, by the attribute every column type has (pyarrow's type, the
// dtype of Polars and pandas series) and tables lack; anything else that
// exports a struct type is taken for a table.
static ArrowShape shape_of(PyObject* obj) {
  for (const char* name : {"type", "dtype"}) {
    if (PyObject* attr = optional_attr(obj, name)) {
      Py_DECREF(attr);
      return ArrowShape::kColumn;
    }
  }
  return ArrowShape::kTable;
}

bool ImportedColumn::import_arrow(PyObject* obj, ColumnUse use) {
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
    while (true) {
      ArrowArray next{};
      if (int code = stream.get_next(&stream, &next)) fail(code);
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

  ArrowColumnType type;
  const bool in_place = classify_arrow(schema_, use, shape_of(obj), type);
  int64_t nulls = 0;
  for (size_t i = 0; i < arrays_.size(); ++i) {
    const auto chunk = static_cast<uint32_t>(i);
    nulls += in_place ? add_arrow_chunk(*this, type, arrays_[i], chunk)
                      : count_arrow_nulls(schema_, arrays_[i], chunk);
  }
  if (nulls != 0) {
    PyErr_Format(PyExc_ValueError, "column has %lld null values; drop or fill them first",
                 static_cast<long long>(nulls));
    throw PythonErrorSet{};
  }
  if (!in_place) {
    // Iterated as its Python values: a pyarrow column's elements are its
    // own scalar objects, whose text is not that of its values.
    if (PyObject* to_pylist = optional_attr(obj, "to_pylist")) {
      elements_ = PyObject_CallNoArgs(to_pylist);
      Py_DECREF(to_pylist);
      if (elements_ == nullptr) throw PythonErrorSet{};
    }
    return false;
  }
  if (use == ColumnUse::kTexts && size() != 0 && std::string_view(type.cells.python_name) != "str") {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyString'", type.cells.python_name);
    throw PythonErrorSet{};
  }
  return true;
}

// NumPy U and S arrays: one dimension of fixed-width cells.
bool ImportedColumn::import_numpy(PyObject* obj, ColumnUse use) {
  if (!PyObject_CheckBuffer(obj)) return false;
  if (PyObject_GetBuffer(obj, &buffer_, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return false;
  }
  has_buffer_ = true;
  const char* f = buffer_.format;
  if (buffer_.ndim > 1) {
    PyErr_Format(PyExc_ValueError,
                 "expected one column, got an array of %d dimensions: pass a 1-dimensional one",
                 buffer_.ndim);
    throw PythonErrorSet{};
  }
  if (f == nullptr || buffer_.ndim != 1 || buffer_.shape == nullptr || buffer_.suboffsets != nullptr)
    return false;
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
  run.reader = text ? kReaderId<Ucs4Reader> : kReaderId<FixedReader>;
  run.strip_nuls = !text;
  run.cell_bytes = buffer_.itemsize;
  run.stride = buffer_.strides != nullptr ? buffer_.strides[0] : buffer_.itemsize;
  run.values = static_cast<const uint8_t*>(buffer_.buf);
  if (run.length != 0) add_run(run);
  if (use == ColumnUse::kTexts && !text && run.length != 0) {
    PyErr_SetString(PyExc_TypeError, "'bytes' object cannot be converted to 'PyString'");
    throw PythonErrorSet{};
  }
  if (use == ColumnUse::kTexts && text) refuse_surrogate_texts(run);
  return true;
}

// A TopK text cannot hold a lone surrogate: raise the UnicodeEncodeError
// that such a str element raises.
void ImportedColumn::refuse_surrogate_texts(const ColumnRun& run) const {
  for (size_t i = 0; i < run.length; ++i) {
    const int64_t j = static_cast<int64_t>(i);
    const uint8_t* cells = run.values + j * run.stride;
    const size_t used = Ucs4Reader::code_points(run, j);
    for (size_t k = 0; k < used; ++k) {
      uint32_t c;
      std::memcpy(&c, cells + 4 * k, 4);
      if (c < 0xD800 || c > 0xDFFF) continue;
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

}  // namespace vorp
