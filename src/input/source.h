// What the batch loops read, whatever the input came from: a source of
// items or of hashes. A source knows its count and gives element i; one
// whose elements are mostly repeats of a few values (a dictionary-encoded
// column) can give each distinct element once with its count instead.
// Column (input/column.h) is the source of a column read in place; the
// adapters of module/ make the others (lists of items, their digests,
// caller hashes) with the same interface.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/column.h"

namespace vorp {

template <class S>
concept Source = requires(const S& s, size_t i) {
  { s.size() } -> std::same_as<size_t>;
  s[i];
};

// Item bytes, or what a structure makes of them (a digest).
template <class S>
concept ItemSource = Source<S> && requires(const S& s) {
  { s.repeats_dominate() } -> std::same_as<bool>;
  s.for_each_counted([](const auto&, uint64_t) {});
};

template <class S>
concept HashSource = Source<S> && requires(const S& s, size_t i) {
  { s[i] } -> std::same_as<uint64_t>;
};

static_assert(ItemSource<Column>);

}  // namespace vorp
