// Methods whose body is the same for every class, bound once per state
// record: plain constructors, copies, unions built from a merge, and the six
// persistence calls over a class's format description (see utils/persistence.h).
// The bodies over items and batches are in module/item_methods.h.
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>

#include "frame/args.h"
#include "frame/frame.h"
#include "utils/bytes.h"
#include "utils/persistence.h"

namespace vorp {

// The state parameter of a bound member or function (S& or const S&).
template <auto Fn>
using SelfOf = std::tuple_element_t<0, typename FnTraits<decltype(Fn)>::Params>;

// A constructor whose Python arguments are those of S's own, in order.
template <class S, class... A>
S construct_with(A... args) {
  return S(args...);
}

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
  static BytesWriter to_bytes(const S& s) { return persist::bytes_writer<F>(s); }
  static S from_bytes(const ByteSeq& data) { return persist::from_bytes<F>(data.view()); }
  static std::string to_json(const S& s) { return persist::to_json<F>(s); }
  static S from_json(const Text& data) { return persist::from_json<F>(data.view()); }
  static void save(const S& s, const FilePath& path) { persist::save<F>(s, path.str()); }
  static S load(const FilePath& path) { return persist::load<F>(path.str()); }
};

template <BoundClass S>
template <class F>
void ClassDef<S>::persistence(const char* to_bytes, const char* from_bytes, const char* to_json,
                              const char* from_json, const char* save, const char* load) {
  using P = Persistence<F>;
  byte_persistence<F>(to_bytes, from_bytes, save, load);
  method<"to_json($self)", &P::to_json>(to_json);
  static_method<"from_json(data)", &P::from_json>(from_json);
}

template <BoundClass S>
template <class F>
void ClassDef<S>::byte_persistence(const char* to_bytes, const char* from_bytes, const char* save,
                                   const char* load) {
  using P = Persistence<F>;
  method<"to_bytes($self)", &P::to_bytes>(to_bytes);
  static_method<"from_bytes(data)", &P::from_bytes>(from_bytes);
  method<"save($self, path)", &P::save>(save);
  static_method<"load(path)", &P::load>(load);
}

}  // namespace vorp
