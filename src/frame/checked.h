// Compile-time checks of a member's declaration (its docstring's text
// signature) against the parameter list of the bound C++ function.
//
// Count: the text signature names exactly as many parameters as the function
// takes after the instance, so binding never fills more or fewer argument
// slots than there are converters.
//
// Order: each parameter name is tied to the kind of converter it may take,
// and every position is checked:
//   item    one item (Item; Text where items are str; Key where they are
//           keys of an index)
//   key     one key of an index (str, bytes or int)
//   keys    a sequence of keys
//   minhash    one signature (a MinHash or a row of words)
//   signatures signatures (rows of words, or MinHash instances)
//   items   the items of a batch (Items, ItemDigests, CheckedInParts, a
//           sequence of str)
//   documents  batches of items, one per document (Documents)
//   hash    uint64_t
//   hashes  Hashes
//   other   another instance of a bound class
//   data    bytes (ByteSeq) or text (Text)
//   path    FilePath
//   other names: a number
// So reordered names fail to build, except two numbers swapped for one
// another, which types cannot tell apart.
//
// Defaults: "=None" goes with a std::optional parameter and only with it
// (an omitted argument reaches the converter as "not given"); a numeric
// default needs a number, a decimal one a float, True or False a bool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frame/args.h"
#include "frame/declaration.h"
#include "frame/results.h"

namespace vorp {

template <class T>
using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
struct Unoptional {
  using Type = T;
};
template <class T>
struct Unoptional<std::optional<T>> {
  using Type = T;
};

constexpr bool name_fits(std::string_view name, ArgKind kind) {
  if (name == "item") return kind == ArgKind::kItem || kind == ArgKind::kText || kind == ArgKind::kKey;
  if (name == "key") return kind == ArgKind::kKey;
  if (name == "keys") return kind == ArgKind::kKeys;
  if (name == "minhash") return kind == ArgKind::kSignature;
  if (name == "signatures") return kind == ArgKind::kSignatures;
  if (name == "items") return kind == ArgKind::kItems;
  if (name == "documents") return kind == ArgKind::kDocuments;
  if (name == "hashes") return kind == ArgKind::kHashes;
  if (name == "other") return kind == ArgKind::kInstance;
  if (name == "data") return kind == ArgKind::kBytes || kind == ArgKind::kText;
  if (name == "path") return kind == ArgKind::kPath;
  return kind == ArgKind::kNumber;
}

template <FixedString Doc, size_t I, class P>
consteval void check_parameter() {
  using T = Plain<P>;
  using Value = typename Unoptional<T>::Type;
  constexpr ParamDecl p = declaration_of<Doc>.params[I];
  constexpr ArgKind kind = Arg<T>::kKind;
  static_assert(name_fits(p.name, kind), "parameter name and converter kind disagree (see frame/checked.h)");
  static_assert(p.name != "hash" || std::is_same_v<Value, uint64_t>, "a hash parameter is a uint64_t");
  static_assert((p.kind == DefaultKind::kNone) == IsOptional<T>::value,
                "a default of None goes with a std::optional parameter, and only with one");
  static_assert(p.kind != DefaultKind::kInteger || kind == ArgKind::kNumber,
                "an integer default needs a number");
  static_assert(p.kind != DefaultKind::kDecimal || std::is_floating_point_v<Value>,
                "a decimal default needs a float");
  static_assert((p.kind == DefaultKind::kTruth) <= std::is_same_v<Value, bool>,
                "a True/False default needs a bool");
  static_assert(
      p.kind != DefaultKind::kDecimals || std::is_same_v<Value, std::array<double, p.decimal_count>>,
      "a tuple default of n decimals needs a std::array<double, n>");
}

// Params: the bound function's parameters after the instance, if any.
// HasName: a method ("name(...)") rather than a constructor ("(...)").
// HasSelf: an instance method ("name($self, ...)").
template <FixedString Doc, bool HasName, bool HasSelf, class Params>
consteval void check_declaration() {
  constexpr Declaration d = declaration_of<Doc>;
  static_assert(!HasName || !d.name.empty(), "a method's text signature starts with its name");
  static_assert(HasName || d.name.empty(), "a constructor's text signature has no name");
  static_assert(!HasSelf || d.has_self, "an instance method's text signature starts with $self");
  static_assert(HasSelf || !d.has_self, "only instance methods take $self");
  static_assert(d.count == std::tuple_size_v<Params>,
                "the text signature and the bound function differ in their number of parameters");
  if constexpr (d.count == std::tuple_size_v<Params>) {
    []<size_t... I>(std::index_sequence<I...>) {
      (check_parameter<Doc, I, std::tuple_element_t<I, Params>>(), ...);
    }
    (std::make_index_sequence<d.count>{});
  }
}

}  // namespace vorp
