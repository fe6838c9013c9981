// Converters for the batch and item arguments (see frame/args.h for the
// converter interface): one item, the items of a batch (as bytes, as
// digests, as TopK texts) and caller hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/args.h"
#include "frame/python.h"
#include "input/source.h"
#include "module/batch.h"
#include "module/item_bytes.h"
#include "module/item_digests.h"
#include "utils/scratch.h"

namespace vorp {

// A sequence of unsigned 64-bit hashes, or an integer column.
class Hashes : public Batch<uint64_t> {
 public:
  void load(PyObject* obj);
  // Checks and reads an integer column's buffers (OverflowError for a
  // negative value); needs no GIL.
  void complete() {
    if (!column_.active()) return;
    column_.check();
    column_.read_hashes(values_);
  }
  uint64_t operator[](size_t i) const noexcept { return values_[i]; }
};

static_assert(ItemSource<Items> && ItemSource<Texts> && HashSource<Hashes>);

// Items are converted after the other arguments and their errors (an
// item's own __str__, a non-iterable) pass through unchanged.
template <>
struct Arg<Item> : LoadArg<Item, ArgKind::kItem, false, true> {};
template <>
struct Arg<Items> : LoadArg<Items, ArgKind::kItems, false, true>, CompletedUnlocked<Items> {};
template <auto Digest>
struct Arg<ItemDigests<Digest>> : LoadArg<ItemDigests<Digest>, ArgKind::kItems, false, true>,
                                  CompletedUnlocked<ItemDigests<Digest>> {
  using State = typename ItemDigests<Digest>::State;
  static void convert(PyObject* obj, ItemDigests<Digest>& out, const State& state) { out.load(obj, state); }
};
// TopK texts: a TypeError names the argument.
template <>
struct Arg<Texts> : LoadArg<Texts, ArgKind::kItems, true, false>, CompletedUnlocked<Texts> {};
template <>
struct Arg<Hashes> : LoadArg<Hashes, ArgKind::kHashes, true, false>, CompletedUnlocked<Hashes> {};

}  // namespace vorp
