// Methods whose body is the same for every class, bound once per state
// record: plain constructors, copies, unions built from a merge, and the six
// persistence calls over a class's format description (see utils/persistence.h).
// The bodies over items and batches are in module/item_methods.h.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>

#include "frame/args.h"
#include "frame/frame.h"
#include "utils/bytes.h"
#include "utils/file_io.h"
#include "utils/json_writer.h"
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
  static S copy(const S& s) { return s; }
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
  method<"to_bytes($self)", &P::to_bytes>(to_bytes);
  static_method<"from_bytes(data)", &P::from_bytes>(from_bytes);
  method<"to_json($self)", &P::to_json>(to_json);
  static_method<"from_json(data)", &P::from_json>(from_json);
  method<"save($self, path)", &P::save>(save);
  static_method<"load(path)", &P::load>(load);
}

// The calls of a view of a mapped file (F::View, utils/mapped_view.h) that
// are not reads of its structure: opened by its constructor
// `(path, *, verify=True)` (see persist::open_view), its binary form is the
// file's own bytes, a copy is the instance load gives, and it closes.
template <class F>
struct ViewPersistence {
  using V = typename F::View;
  static V open(const FilePath& path, bool verify) { return persist::open_view<F>(path.str(), verify); }
  static BytesWriter to_bytes(const V& v) {
    const std::string_view bytes = v.bytes();
    return {bytes.size(), [bytes](char* out) { std::memcpy(out, bytes.data(), bytes.size()); }};
  }
  static std::string to_json(const V& v) { return record_to_json(v.data()); }
  static void save(const V& v, const FilePath& path) {
    // The file itself already holds these bytes; writing them through a
    // truncation of the mapped file would pull the pages from under the
    // write.
    if (v.maps(path.str())) return;
    write_file(path.str(), v.bytes(), F::kFileErrors);
  }
  static typename F::State copy(const V& v) { return persist::copy_of_view<F>(v); }
  // The header, which names the bytes (their checksum): a view pickled to
  // another process opens its path again and checks it is the same file.
  static Bytes header(const V& v) { return {std::string(v.bytes().substr(0, kEnvelopeHeaderSize))}; }
  static bool closed(const V& v) { return v.closed(); }
  static std::string path(const V& v) { return v.path(); }
  static void close(V& v) { v.close(); }
};

// The persistence calls of S, an instance (F::State) or a view (F::View),
// and whether S is the instance, with every mutation.
template <class F, class S>
using PersistenceOf =
    std::conditional_t<std::is_same_v<S, typename F::State>, Persistence<F>, ViewPersistence<F>>;
template <class F, class S>
inline constexpr bool kWritable = std::is_same_v<S, typename F::State>;

// The persistence lines of S: all six for an instance, the three that read
// for a view, with the instance's summaries.
template <class F, class S>
void add_persistence(ClassDef<S>& c, const char* to_bytes, const char* from_bytes, const char* to_json,
                     const char* from_json, const char* save, const char* load) {
  if constexpr (kWritable<F, S>) {
    c.template persistence<F>(to_bytes, from_bytes, to_json, from_json, save, load);
  } else {
    using P = ViewPersistence<F>;
    c.template method<"to_bytes($self)", &P::to_bytes>(to_bytes);
    c.template method<"to_json($self)", &P::to_json>(to_json);
    c.template method<"save($self, path)", &P::save>(save);
  }
}

// The members of a view besides the reads of its structure.
template <class F>
void add_view_members(ClassDef<typename F::View>& c) {
  using P = ViewPersistence<F>;
  c.template constructor<"(path, *, verify=True)", &P::open>();
  c.template method<
      "close($self)\n--\n\nClose the view: its file is unmapped at once. Every later call on it but close "
      "raises ValueError; `with` closes it on leaving the block.",
      &P::close>();
  c.template method<"_header($self)\n--\n\nThe first bytes of the file, which name its contents.",
                    &P::header>();
  c.template status_getter<"closed", &P::closed>("Whether the view is closed.");
  c.template status_getter<"path", &P::path>("The path the file was opened by.");
  c.template context_manager<&P::close>();
}

}  // namespace vorp
