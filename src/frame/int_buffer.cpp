#include "frame/int_buffer.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace vorp {
namespace {

// The element types a buffer format can name that we read as integers.
enum class IntKind { kNone, kSigned, kUnsigned };

// Classifies a struct-module format such as "Q", "<l" or "=B". Only native
// byte order is taken; '>'/'!' (and '<' on a big-endian machine) would need
// swapping and go the element path instead.
IntKind int_kind(const char* format, Py_ssize_t itemsize) {
  if (format == nullptr) return itemsize == 1 ? IntKind::kUnsigned : IntKind::kNone;  // plain bytes
  char order = '@';
  if (*format != '\0' && std::strchr("@=<>!", *format) != nullptr) order = *format++;
  constexpr bool kLittle = std::endian::native == std::endian::little;
  if (order == '>' || order == '!' || (order == '<' && !kLittle)) return IntKind::kNone;
  if (format[0] == '\0' || format[1] != '\0') return IntKind::kNone;  // one element type, no count
  if (itemsize != 1 && itemsize != 2 && itemsize != 4 && itemsize != 8) return IntKind::kNone;
  switch (format[0]) {
    case 'b':
    case 'h':
    case 'i':
    case 'l':
    case 'q':
    case 'n':
      return IntKind::kSigned;
    case 'B':
    case 'H':
    case 'I':
    case 'L':
    case 'Q':
    case 'N':
      return IntKind::kUnsigned;
    default:
      return IntKind::kNone;
  }
}

template <class T>
T load_at(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Converts n elements at base (stride bytes apart) into out[0 .. n), or
// returns false at the first value outside 0 ... max_value.
template <class T, class Out>
bool convert(const char* base, Py_ssize_t stride, size_t n, uint64_t max_value, Out* out) {
  for (size_t i = 0; i < n; ++i, base += stride) {
    T value = load_at<T>(base);
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) return false;
    }
    if (static_cast<uint64_t>(value) > max_value) return false;
    out[i] = static_cast<Out>(static_cast<uint64_t>(value));
  }
  return true;
}

template <class Out>
bool dispatch(const Py_buffer& view, IntKind kind, size_t n, uint64_t max_value, Out* out) {
  const char* base = static_cast<const char*>(view.buf);
  Py_ssize_t stride = view.strides != nullptr ? view.strides[0] : view.itemsize;
  bool is_signed = kind == IntKind::kSigned;
  switch (view.itemsize) {
    case 1:
      return is_signed ? convert<int8_t>(base, stride, n, max_value, out)
                       : convert<uint8_t>(base, stride, n, max_value, out);
    case 2:
      return is_signed ? convert<int16_t>(base, stride, n, max_value, out)
                       : convert<uint16_t>(base, stride, n, max_value, out);
    case 4:
      return is_signed ? convert<int32_t>(base, stride, n, max_value, out)
                       : convert<uint32_t>(base, stride, n, max_value, out);
    default:
      return is_signed ? convert<int64_t>(base, stride, n, max_value, out)
                       : convert<uint64_t>(base, stride, n, max_value, out);
  }
}

// Runs read(view, kind, n) on obj's 1-D integer buffer. A failed export is
// not an error here: the element path will meet (and report) the same
// problem if there is one.
template <class Read>
bool with_int_buffer(PyObject* obj, Read&& read) {
  if (!PyObject_CheckBuffer(obj)) return false;
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return false;
  }
  bool ok = false;
  IntKind kind = int_kind(view.format, view.itemsize);
  if (kind != IntKind::kNone && view.ndim == 1 && view.shape != nullptr && view.suboffsets == nullptr) {
    ok = read(view, kind, static_cast<size_t>(view.shape[0]));
  }
  PyBuffer_Release(&view);
  return ok;
}

}  // namespace

bool read_int_buffer(PyObject* obj, uint64_t max_value, std::vector<uint64_t>& out) {
  return with_int_buffer(obj, [&](const Py_buffer& view, IntKind kind, size_t n) {
    // The common case, a contiguous uint64 array, is a plain copy (and no
    // zero-fill first).
    if (kind == IntKind::kUnsigned && view.itemsize == 8 &&
        (view.strides == nullptr || view.strides[0] == 8) &&
        reinterpret_cast<uintptr_t>(view.buf) % alignof(uint64_t) == 0) {
      const auto* first = static_cast<const uint64_t*>(view.buf);
      out.insert(out.end(), first, first + n);
      return true;
    }
    size_t start = out.size();
    out.resize(start + n);
    if (dispatch(view, kind, n, max_value, out.data() + start)) return true;
    out.resize(start);
    return false;
  });
}

bool read_byte_buffer(PyObject* obj, std::string& out) {
  return with_int_buffer(obj, [&](const Py_buffer& view, IntKind kind, size_t n) {
    if (view.itemsize == 1 && kind == IntKind::kUnsigned &&
        (view.strides == nullptr || view.strides[0] == 1)) {
      out.assign(static_cast<const char*>(view.buf), n);
      return true;
    }
    out.resize(n);
    if (dispatch(view, kind, n, 255, out.data())) return true;
    out.clear();
    return false;
  });
}

}  // namespace vorp
