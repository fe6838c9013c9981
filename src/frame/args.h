// Argument converters. Arg<T> turns one Python argument into the native
// parameter type T of a bound function:
//   Holder             storage living for the whole call
//   convert(obj, h)    fills h; obj is nullptr for an omitted optional
//   get(h)             what the bound function receives
//   kWrapTypeError     whether a TypeError gets the "argument 'x': " prefix
//   kDeferred          converted after all other arguments (items)
//   kKind              what the parameter is, checked against its name in
//                      the member's declaration (frame/checked.h)
// Two optional members: a converter that declares `State` is given the
// instance too, as convert(obj, h, state); one with unlocked(h) has it run
// once the GIL is released, before the bound function (reading a column's
// buffers); it may still refuse the input by throwing an Error, before
// anything has changed.
// Converters report failures by setting the Python error and throwing
// PythonErrorSet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/instance.h"
#include "frame/iterate.h"
#include "frame/python.h"
#include "frame/text.h"
#include "utils/errors.h"

namespace vorp {

// A byte sequence argument (from_bytes data). bytes are read in place.
class ByteSeq {
 public:
  void load(PyObject* obj);
  std::string_view view() const noexcept { return view_; }

 private:
  std::string_view view_;
  std::string copy_;
};

// A str argument, as UTF-8.
class Text {
 public:
  void load(PyObject* obj);
  std::string_view view() const noexcept { return view_; }
  std::string str() const { return std::string(view_); }

 private:
  std::string_view view_;
  Utf8Text text_;
};

// A file path: a str, or an os.PathLike whose fspath is a str (pathlib
// paths), taken as that str. Anything else is refused like a str argument.
class FilePath {
 public:
  void load(PyObject* obj);
  const std::string& str() const noexcept { return path_; }

 private:
  std::string path_;
};

// Shared helpers for converters.
uint64_t to_u64(PyObject* obj);
uint32_t to_u32(PyObject* obj);
uint8_t to_u8(PyObject* obj);
double to_f64(PyObject* obj);
bool is_true(PyObject* obj);
[[noreturn]] void raise_cannot_convert(PyObject* obj, const char* target);
// TypeError "expected a sequence of {n} numbers, got one of another length".
[[noreturn]] void raise_wrong_length(size_t n);
// Refuses str and non-sequences as a sequence argument.
void require_sequence(PyObject* obj);
// The element iterator of a sequence argument, refusing str and non-sequences.
PyObject* sequence_iter(PyObject* obj);
// Calls fn(element) for every element of a sequence argument.
template <class Fn>
void for_each_element(PyObject* obj, Fn&& fn) {
  drain_elements(sequence_iter(obj), obj, std::forward<Fn>(fn));
}

enum class ArgKind {
  kNumber,      // unsigned integers, floats and truth values
  kItem,        // one item
  kItems,       // the items of a batch
  kDocuments,   // batches of items, one per document
  kHashes,      // a sequence of caller hashes
  kBytes,       // a byte sequence
  kText,        // a str
  kPath,        // a file path
  kInstance,    // another instance of a bound class
  kKey,         // one key of an index
  kKeys,        // a sequence of keys
  kSignature,   // one signature
  kSignatures,  // several signatures
};

template <class T>
inline constexpr bool kNoConverter = false;

// Only the types below can be parameters; anything else stops the build here.
template <class T>
struct Arg {
  static_assert(kNoConverter<T>, "no converter for this parameter type");
};

// Another instance of a bound class, held with shared access.
template <class S>
struct OtherRef {
  Borrow borrow;
  const S* state = nullptr;
};

template <BoundClass S>
struct Arg<S> {
  using Holder = OtherRef<S>;
  static constexpr ArgKind kKind = ArgKind::kInstance;
  static constexpr bool kWrapTypeError = true;
  static constexpr bool kDeferred = false;
  static void convert(PyObject* obj, Holder& out) {
    if (!is_instance<S>(obj)) raise_cannot_convert(obj, PyClass<S>::name);
    out.state = &shared_state(as_instance<S>(obj), out.borrow);
  }
  static const S& get(const Holder& h) { return *h.state; }
};

template <class T>
struct SimpleArg {
  using Holder = T;
  static constexpr ArgKind kKind = ArgKind::kNumber;
  static constexpr bool kWrapTypeError = true;
  static constexpr bool kDeferred = false;
  static const T& get(const Holder& h) { return h; }
};

template <>
struct Arg<uint64_t> : SimpleArg<uint64_t> {
  static void convert(PyObject* obj, uint64_t& out) { out = to_u64(obj); }
};
template <>
struct Arg<uint32_t> : SimpleArg<uint32_t> {
  static void convert(PyObject* obj, uint32_t& out) { out = to_u32(obj); }
};
template <>
struct Arg<uint8_t> : SimpleArg<uint8_t> {
  static void convert(PyObject* obj, uint8_t& out) { out = to_u8(obj); }
};
template <>
struct Arg<double> : SimpleArg<double> {
  static void convert(PyObject* obj, double& out) { out = to_f64(obj); }
};
// Any object, by its truth value (as `if obj:`).
template <>
struct Arg<bool> : SimpleArg<bool> {
  static void convert(PyObject* obj, bool& out) { out = is_true(obj); }
};

// A sequence of exactly N floats (a tuple of weights); TypeError otherwise.
template <size_t N>
struct Arg<std::array<double, N>> : SimpleArg<std::array<double, N>> {
  static void convert(PyObject* obj, std::array<double, N>& out) {
    size_t i = 0;
    for_each_element(obj, [&](PyObject* element) {
      if (i == N) raise_wrong_length(N);
      out[i++] = to_f64(element);
    });
    if (i != N) raise_wrong_length(N);
  }
};

// Loadable holders: the class itself is the holder and has load(obj).
template <class T, ArgKind Kind, bool Wrap, bool Deferred>
struct LoadArg {
  using Holder = T;
  static constexpr ArgKind kKind = Kind;
  static constexpr bool kWrapTypeError = Wrap;
  static constexpr bool kDeferred = Deferred;
  static void convert(PyObject* obj, T& out) { out.load(obj); }
  static const T& get(const Holder& h) { return h; }
};

// Holders that finish their conversion without the GIL (columns).
template <class T>
struct CompletedUnlocked {
  static void unlocked(T& out) { out.complete(); }
};

template <>
struct Arg<ByteSeq> : LoadArg<ByteSeq, ArgKind::kBytes, true, false> {};
template <>
struct Arg<Text> : LoadArg<Text, ArgKind::kText, true, false> {};
template <>
struct Arg<FilePath> : LoadArg<FilePath, ArgKind::kPath, true, false> {};

// None or omitted means "not given".
template <class T>
struct Arg<std::optional<T>> {
  using Holder = std::optional<typename Arg<T>::Holder>;
  static constexpr ArgKind kKind = Arg<T>::kKind;
  static constexpr bool kWrapTypeError = Arg<T>::kWrapTypeError;
  static constexpr bool kDeferred = Arg<T>::kDeferred;
  static void convert(PyObject* obj, Holder& out) {
    if (obj == nullptr || obj == Py_None) return;
    Arg<T>::convert(obj, out.emplace());
  }
  static std::optional<T> get(const Holder& h) {
    if (!h) return std::nullopt;
    return Arg<T>::get(*h);
  }
};

}  // namespace vorp
