// Batch input whose column, when it is large, is checked a part at a time,
// each part just before the batch function reads it, instead of in a pass
// of its own ahead of the batch: the part's offsets and bytes are then read
// from cache by the batch, and a large column crosses memory once, not
// twice. For states that are cheap to copy next to such a column: the state
// is copied first and put back when a part fails its check, so a refused
// column leaves the instance as it was, with the error a check of the whole
// column up front gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

#include "frame/args.h"
#include "frame/python.h"
#include "input/column.h"
#include "module/item_args.h"
#include "utils/blocks.h"

namespace vorp {

// The bytes right after a part's, where the next part most likely lies
// (buffers are filled in row order), fetched into cache a share at a time
// while the part is read: the next check finds them there, and the misses
// overlap the reading instead of queuing up all at once. Addresses, not
// pointers into the buffers: a fetch past a buffer's end does no harm.
class FetchAfter {
 public:
  explicit FetchAfter(const RowBytes& part) noexcept {
    for (size_t k = 0; k < part.size(); ++k) {
      start_[k] = next_[k] = reinterpret_cast<uintptr_t>(part[k].end);
      size_[k] = part[k].size();
    }
  }
  // Fetches the first done/total of the bytes.
  void fetch(size_t done, size_t total) noexcept {
    for (size_t k = 0; k < start_.size(); ++k) {
      const uintptr_t stop = start_[k] + size_[k] * done / total;
      for (; next_[k] < stop; next_[k] += kLine) prefetch_read(reinterpret_cast<const void*>(next_[k]));
    }
  }

 private:
  static constexpr size_t kLine = 64;
  std::array<uintptr_t, std::tuple_size_v<RowBytes>> start_{}, next_{}, size_{};
};

// Inputs: ItemDigests (module/item_digests.h), or any batch with the same
// load(obj, state), complete(ColumnCheck), check_part(), narrow(),
// check_whole() and part_checked_bytes().
template <class Inputs>
class CheckedInParts {
 public:
  using State = typename Inputs::State;
  // Below this the column stays in cache between two passes anyway.
  static constexpr size_t kMinBytes = size_t{1} << 20;
  // The state copied, and copied back on a refusal, at most this share of
  // the column.
  static constexpr size_t kStateShare = 4;
  // A part is read this many rows at a time, each slice fetching its share
  // of the next part; longer slices fetch in bursts, shorter ones pay the
  // batch function's call more often.
  static constexpr size_t kSliceRows = 64;

  void load(PyObject* obj, const State& state) {
    inputs_.load(obj, state);
    const size_t bytes = inputs_.part_checked_bytes();
    in_parts_ = bytes > kMinBytes && bytes / kStateShare > state.size_in_bytes();
  }
  void complete() { inputs_.complete(in_parts_ ? ColumnCheck::kInParts : ColumnCheck::kWhole); }

  // fn(s, inputs) over the whole batch, or over each part in turn, in
  // slices.
  template <class S, class Fn>
  void run(S& s, Fn&& fn) const {
    if (!in_parts_) {
      std::invoke(fn, s, std::as_const(inputs_));
      return;
    }
    S saved = s;
    try {
      for (Column::Part part = inputs_.check_part(0); part.begin < part.end;
           part = inputs_.check_part(part.end)) {
        FetchAfter next(part.bytes);
        const size_t rows = part.end - part.begin;
        for (size_t slice = part.begin; slice < part.end; slice += kSliceRows) {
          const size_t slice_end = std::min(part.end, slice + kSliceRows);
          next.fetch(slice_end - part.begin, rows);
          inputs_.narrow(slice, slice_end);
          std::invoke(fn, s, std::as_const(inputs_));
        }
      }
    } catch (...) {
      s = std::move(saved);
      // A column with faults of several kinds is refused for the one a
      // whole check finds first, as without parts.
      inputs_.check_whole();
      throw;
    }
  }

 private:
  mutable Inputs inputs_;  // its rows move on as run() goes
  bool in_parts_ = false;
};

template <class Inputs>
struct Arg<CheckedInParts<Inputs>> : LoadArg<CheckedInParts<Inputs>, Arg<Inputs>::kKind,
                                             Arg<Inputs>::kWrapTypeError, Arg<Inputs>::kDeferred>,
                                     CompletedUnlocked<CheckedInParts<Inputs>> {
  using State = typename Inputs::State;
  static void convert(PyObject* obj, CheckedInParts<Inputs>& out, const State& state) {
    out.load(obj, state);
  }
};

}  // namespace vorp
