// Converters for the batch and item arguments (see frame/args.h for the
// converter interface): one item, the items of a batch (as bytes, as
// digests, as TopK texts) and caller hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/args.h"
#include "frame/python.h"
#include "module/column.h"
#include "module/item_bytes.h"
#include "module/item_digests.h"
#include "utils/scratch.h"

namespace vorp {

// A sequence of unsigned 64-bit hashes, or an integer column.
// The values live in the thread's batch scratch memory (utils/scratch.h).
class Hashes {
 public:
  Hashes() = default;
  Hashes(const Hashes&) = delete;
  Hashes& operator=(const Hashes&) = delete;
  ~Hashes() { give_scratch(values_); }

  void load(PyObject* obj);
  // Reads an integer column's buffers (OverflowError for a negative value);
  // needs no GIL.
  void complete() {
    if (column_.active()) column_.read_hashes(values_);
  }
  size_t size() const noexcept { return values_.size(); }
  uint64_t operator[](size_t i) const noexcept { return values_[i]; }

 private:
  std::vector<uint64_t> values_;
  Column column_;
};

// Items are converted after the other arguments and their errors (an
// item's own __str__, a non-iterable) pass through unchanged.
template <>
struct Arg<Item> : LoadArg<Item, ArgKind::Item, false, true> {};
template <>
struct Arg<Items> : LoadArg<Items, ArgKind::Items, false, true>, CompletedUnlocked<Items> {};
template <auto Digest>
struct Arg<ItemDigests<Digest>> : LoadArg<ItemDigests<Digest>, ArgKind::Items, false, true>,
                                  CompletedUnlocked<ItemDigests<Digest>> {
  using State = typename ItemDigests<Digest>::State;
  static void convert(PyObject* obj, ItemDigests<Digest>& out, const State& state) { out.load(obj, state); }
};
// TopK texts: a TypeError names the argument.
template <>
struct Arg<Texts> : LoadArg<Texts, ArgKind::Items, true, false>, CompletedUnlocked<Texts> {};
template <>
struct Arg<Hashes> : LoadArg<Hashes, ArgKind::Hashes, true, false>, CompletedUnlocked<Hashes> {};

}  // namespace vorp
