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

#include <algorithm>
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
  // dictionaries; needs no GIL. With ColumnCheck::kInParts the column's
  // rows are left to check_part(), which CheckedInParts
  // (module/checked_parts.h) calls before each part is read.
  void complete(ColumnCheck check = ColumnCheck::kWhole) {
    if (column_.active()) {
      if (check == ColumnCheck::kWhole) {
        column_.check();
      } else {
        column_.check_ahead();
      }
      for (const ColumnRun& values : column_.dictionaries()) {
        std::vector<Value>& digests = dictionary_values_.emplace_back(values.length);
        for (size_t i = 0; i < values.length; ++i)
          digests[i] = (state_->*Digest)(column_.bytes_in(values, i));
      }
      // The rows that may be read: all, or none until check_part() checks some.
      checked_.end = check == ColumnCheck::kWhole ? column_.size() : 0;
      rows_ = {0, checked_.end};
      return;
    }
    for (const Later& item : later_) values_[item.index] = (state_->*Digest)(item.bytes);
  }
  // Checks the part of the column that starts at row begin
  // (Column::check_part()) and makes it the batch.
  const Column::Part& check_part(size_t begin) {
    checked_ = column_.check_part(begin);
    rows_ = {checked_.begin, checked_.end};
    return checked_;
  }
  // Makes rows [begin, end) of the part checked last the batch.
  void narrow(size_t begin, size_t end) noexcept {
    const size_t first = std::clamp(begin, checked_.begin, checked_.end);
    rows_ = {first, std::clamp(end, first, checked_.end)};
  }
  // The check of the whole column: the error a failed part stands for.
  void check_whole() const {
    if (column_.active()) column_.check();
  }
  // The bytes check_part() would check (Column::part_checked_bytes()); 0
  // for anything but a column of plain cells.
  size_t part_checked_bytes() const noexcept {
    return column_.active() && column_.dictionaries().empty() ? column_.part_checked_bytes() : 0;
  }

  size_t size() const noexcept { return column_.active() ? rows_.end - rows_.begin : values_.size(); }

  // See Column::for_each_counted(): each element's digest with its number
  // of uses, a dictionary value once.
  template <class Fn>
  void for_each_counted(Fn&& fn) const {
    if (rows_.end - rows_.begin < column_.size()) {  // a part: only its rows are checked
      for (size_t i = 0; i < size(); ++i) fn((*this)[i], uint64_t{1});
      return;
    }
    column_.for_each_counted([&](std::string_view bytes, uint64_t n) { fn((state_->*Digest)(bytes), n); });
  }
  Value operator[](size_t i) const noexcept {
    if (!column_.active()) return values_[i];
    i += rows_.begin;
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
  struct Rows {
    size_t begin = 0;
    size_t end = 0;
  };
  Rows rows_;             // the rows of a column the batch reads,
  Column::Part checked_;  // within those checked
  std::vector<Later> later_;
  std::vector<std::vector<Value>> dictionary_values_;
};

}  // namespace vorp
