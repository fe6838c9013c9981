// Batch items reduced to what a structure needs of each (a hash pair, a
// hash, a cuckoo key) by one of its own const member functions.
//
// A short item is digested while it is converted, with the GIL held: its
// object is in cache at that moment, and no reference has to be kept and
// released later, which on a large batch means touching every object twice
// more after it has left the cache. A long item keeps a reference and is
// digested in complete(), which the frame runs with the GIL released, so the
// time the GIL is held grows with the number of items, not their length.
// Text that is not all ASCII is the exception: it is encoded into scratch
// while converted, which reads it whole anyway, and is digested there.
//
// A column is digested as the batch reads it, with the GIL released and no
// per-item storage at all; a dictionary column digests each dictionary value
// once, in complete(), and then looks up each element's index.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "frame/python.h"
#include "module/batch.h"
#include "module/item_bytes.h"
#include "utils/scratch.h"

namespace vorp {

template <auto Digest>
struct DigestOf;
template <class S, class D, D (S::*Digest)(std::string_view) const noexcept>
struct DigestOf<Digest> {
  using State = S;
  using Value = D;
};

template <auto Digest>
class ItemDigests : public Batch<typename DigestOf<Digest>::Value> {
 public:
  using State = typename DigestOf<Digest>::State;
  using Value = typename DigestOf<Digest>::Value;

  // Digesting up to this many bytes costs about as much as reading the
  // object's header; longer items are left for complete().
  static constexpr size_t kDigestWithGilMax = 128;

  // Throws PythonErrorSet on the first failure; nothing is kept then.
  void load(PyObject* iterable, const State& state) {
    state_ = &state;
    if (column_.load(iterable, ColumnUse::kItems)) return;
    iterable = column_.elements(iterable);
    try {
      values_ = take_scratch<Value>();
      auto reserve = [this](size_t hint) { values_.reserve(hint); };
      for_each_item_bytes(iterable, reserve, [this](std::string_view bytes, PyObject* owner) {
        if (owner != nullptr && bytes.size() > kDigestWithGilMax) {
          later_.push_back({values_.size(), bytes});
          this->hold(owner);  // keeps the buffer valid until the end of the call
          values_.emplace_back();
        } else {
          values_.push_back((state_->*Digest)(bytes));
        }
      });
    } catch (...) {
      this->release();
      throw;
    }
  }

  // Digests the long items, or checks a column and digests its
  // dictionaries; needs no GIL.
  void complete() {
    if (column_.active()) {
      column_.check();
      for (const ColumnRun& values : column_.dictionaries()) {
        std::vector<Value>& digests = dictionary_values_.emplace_back(values.length);
        for (size_t i = 0; i < values.length; ++i)
          digests[i] = (state_->*Digest)(column_.bytes_in(values, i));
      }
      return;
    }
    for (const Later& item : later_) values_[item.index] = (state_->*Digest)(item.bytes);
  }

  // See Column::for_each_counted(): each element's digest with its number
  // of uses, a dictionary value once.
  template <class Fn>
  void for_each_counted(Fn&& fn) const {
    column_.for_each_counted([&](std::string_view bytes, uint64_t n) { fn((state_->*Digest)(bytes), n); });
  }
  Value operator[](size_t i) const noexcept {
    if (!column_.active()) return values_[i];
    const ColumnRun& run = column_.run_for(i);
    if (column_.is_dictionary(run))
      return dictionary_values_[run.dictionary_id][column_.dictionary_index(run, i)];
    return (state_->*Digest)(column_.bytes_in(run, i));
  }

 private:
  using Batch<Value>::values_;
  using Batch<Value>::column_;

  struct Later {
    size_t index;
    std::string_view bytes;
  };

  const State* state_ = nullptr;
  std::vector<Later> later_;
  std::vector<std::vector<Value>> dictionary_values_;
};

}  // namespace vorp
