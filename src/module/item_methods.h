// Method bodies over items and batches, the same for every class: adapters
// from a core operation on one input (item bytes, a caller hash, an item
// digest) to the single-item and batch methods.
#pragma once

#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "frame/common_methods.h"
#include "input/source.h"
#include "module/checked_parts.h"
#include "module/item_args.h"
#include "utils/blocks.h"
#include "utils/hash.h"

namespace vorp {

// The batch forms are bound with their input type, e.g.
// on_each<&S::add_hash, Hashes>, and run without the GIL.
template <auto Fn>
decltype(auto) on_item(SelfOf<Fn> s, const Item& item) {
  return std::invoke(Fn, s, item.bytes());
}

template <auto Fn, Source Inputs>
void on_each(SelfOf<Fn> s, const Inputs& inputs) {
  for_each_input(s, inputs, [&](const auto& input) { std::invoke(Fn, s, input); });
}

// For structures where adding an item again changes nothing: a column
// made mostly of repeats of dictionary values adds each value once.
template <auto Fn, ItemSource Inputs>
void on_each_once(SelfOf<Fn> s, const Inputs& inputs) {
  if (!inputs.repeats_dominate()) return on_each<Fn>(s, inputs);
  inputs.for_each_counted([&](const auto& input, uint64_t) { std::invoke(Fn, s, input); });
}

// For structures where n adds of an item, in any order, are one add with
// count n (AddCount(item, n)): a column made mostly of repeats of dictionary
// values adds each value once with its count; anything else goes to Update.
template <auto AddCount, auto Update, ItemSource Inputs>
void update_counted(SelfOf<AddCount> s, const Inputs& inputs) {
  if (!inputs.repeats_dominate()) return std::invoke(Update, s, inputs);
  inputs.for_each_counted([&](const auto& input, uint64_t count) { std::invoke(AddCount, s, input, count); });
}

// Update over batch input of a state cheap to copy: a large column is
// checked a part at a time, each just before Update reads it
// (module/checked_parts.h). For updates that are the same applied to the
// parts in turn.
template <auto Update>
using InputsOf = Plain<std::tuple_element_t<1, typename FnTraits<decltype(Update)>::Params>>;
template <auto Update>
void in_checked_parts(SelfOf<Update> s, const CheckedInParts<InputsOf<Update>>& inputs) {
  inputs.run(s, Update);
}

// For adds that can refuse: how many of the inputs were taken.
template <auto Fn, Source Inputs>
uint64_t count_accepted(SelfOf<Fn> s, const Inputs& inputs) {
  uint64_t accepted = 0;
  for_each_input(s, inputs, [&](const auto& input) { accepted += std::invoke(Fn, s, input) ? 1 : 0; });
  return accepted;
}

// Per-element results, in input order.
template <auto Fn, Source Inputs>
auto map_each(SelfOf<Fn> s, const Inputs& inputs) {
  std::vector<std::decay_t<decltype(std::invoke(Fn, s, inputs[0]))>> out;
  out.reserve(inputs.size());
  for_each_input(s, inputs, [&](const auto& input) { out.push_back(std::invoke(Fn, s, input)); });
  return out;
}

// Batches for the Bloom-type cores whose insert_many/contains_many work on
// hash pairs: item digests are pairs already, caller hashes become theirs.
template <class S>
HashPair pair_of(const S&, const HashPair& pair) noexcept {
  return pair;
}
template <class S>
HashPair pair_of(const S& s, uint64_t hash) noexcept {
  return s.caller_pair(hash);
}

template <class S, Source Inputs>
void insert_pairs(S& s, const Inputs& inputs) {
  s.insert_many(inputs.size(), [&](size_t i) { return pair_of(s, inputs[i]); });
}

template <class S, Source Inputs>
std::vector<bool> query_pairs(const S& s, const Inputs& inputs) {
  std::vector<bool> found(inputs.size());
  s.contains_many(
      inputs.size(), [&](size_t i) { return pair_of(s, inputs[i]); },
      [&](size_t i, bool hit) { found[i] = hit; });
  return found;
}

}  // namespace vorp
