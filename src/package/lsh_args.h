// Python forms of an LSH index's keys and signatures: the converters of its
// key, keys, minhash and signatures arguments, and its results that hold
// keys (see frame/args.h for the converter interface).
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "frame/args.h"
#include "frame/python.h"
#include "frame/text.h"
#include "lsh/minhash_lsh.h"

namespace vorp {

// One key: a str (its UTF-8 text), bytes, or an int (any object with
// __index__, so NumPy integers too). TypeError for anything else.
class KeyArg {
 public:
  void load(PyObject* obj);
  Key key() const noexcept { return {kind_, bytes_}; }
  PyObject* object() const noexcept { return obj_; }  // borrowed from the call

 private:
  KeyKind kind_ = KeyKind::kStr;
  std::string_view bytes_;
  Utf8Text text_;
  std::string int_bytes_;
  PyObject* obj_ = nullptr;
};

// A sequence of keys. Holds a reference to every str and bytes key, whose
// bytes are read in place while the GIL is released.
class KeysArg {
 public:
  KeysArg() = default;
  KeysArg(const KeysArg&) = delete;
  KeysArg& operator=(const KeysArg&) = delete;
  ~KeysArg();

  void load(PyObject* obj);
  std::span<const Key> keys() const noexcept { return keys_; }

 private:
  std::vector<Key> keys_;
  std::vector<PyObject*> held_;  // the str and bytes keys read in place
  std::string owned_;            // the bytes of the other keys
};

// Signatures: a MinHash (held with shared access), a buffer of unsigned
// 64-bit words read in place (a NumPy uint64 array, strided or not), or a
// sequence of such rows or of MinHash instances. One signature is a MinHash
// or a row; several are a 2-D array or a sequence.
class SignaturesArg {
 public:
  SignaturesArg() = default;
  SignaturesArg(const SignaturesArg&) = delete;
  SignaturesArg& operator=(const SignaturesArg&) = delete;
  ~SignaturesArg();

  void load_one(PyObject* obj);
  void load_many(PyObject* obj);
  const SignatureRows& rows() const noexcept { return rows_; }

 private:
  // A row given as a 1-D buffer or a sequence of ints, appended to words_.
  void append_row(PyObject* obj);
  // Rows given one by one, copied back to back.
  void load_rows(PyObject* obj);

  SignatureRows rows_;
  Py_buffer view_{};
  bool has_view_ = false;
  std::deque<Borrow> borrows_;
  std::vector<const MinHash*> minhashes_;
  std::vector<uint64_t> words_;
};

struct SignatureArg : SignaturesArg {
  void load(PyObject* obj) { load_one(obj); }
};
struct SignatureBatchArg : SignaturesArg {
  void load(PyObject* obj) { load_many(obj); }
};

template <>
struct Arg<KeyArg> : LoadArg<KeyArg, ArgKind::kKey, true, false> {};
template <>
struct Arg<KeysArg> : LoadArg<KeysArg, ArgKind::kKeys, true, false> {};
template <>
struct Arg<SignatureArg> : LoadArg<SignatureArg, ArgKind::kSignature, true, false> {};
template <>
struct Arg<SignatureBatchArg> : LoadArg<SignatureBatchArg, ArgKind::kSignatures, true, false> {};

// A new Python object for a key: str, bytes or int, as it was given.
PyObject* key_to_python(Key key);

// Results: the keys of entry ids of an index, which the call still holds.
struct KeyList {
  const MinHashLSH* index;
  std::vector<uint32_t> ids;
  PyObject* to_python() const;
};
struct KeyLists {
  const MinHashLSH* index;
  MinHashLSH::QueryResults results;
  PyObject* to_python() const;
};
struct KeyPairs {
  const MinHashLSH* index;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  PyObject* to_python() const;
};

}  // namespace vorp
