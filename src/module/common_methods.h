// Methods whose body is the same for every class, bound once per state
// record: copies, unions built from a merge, and the six persistence calls
// over a class's format description (see utils/persistence.h).
#pragma once

#include <functional>
#include <string>

#include "module/args.h"
#include "utils/bytes.h"
#include "utils/persistence.h"

namespace vorp {

template <class S>
S copy_of(const S& s) {
  return s;
}

// a | b: a copy of a with b merged in; both operands stay as they were.
template <class S, auto Merge>
S merged_copy(const S& a, const S& b) {
  S result = a;
  std::invoke(Merge, result, b);
  return result;
}

template <class F>
struct Persistence {
  using S = typename F::State;
  static Bytes to_bytes(const S& s) { return persist::to_bytes<F>(s); }
  static S from_bytes(const ByteSeq& data) { return persist::from_bytes<F>(data.view()); }
  static std::string to_json(const S& s) { return persist::to_json<F>(s); }
  static S from_json(const Text& data) { return persist::from_json<F>(data.view()); }
  static void save(const S& s, const Text& path) { persist::save<F>(s, path.str()); }
  static S load(const Text& path) { return persist::load<F>(path.str()); }
};

}  // namespace vorp
