// The one holder of a batch argument for the length of a call, whatever its
// elements become (item bytes, TopK texts, item digests, caller hashes):
// either the values they were turned into while converted, in this thread's
// scratch, with the references that keep bytes read in place alive and the
// bytes that had to be copied; or an imported column, read in place when
// the batch runs. Everything is given back by the destructor, which runs
// with the GIL held (the frame destroys argument holders after it takes
// the GIL back).
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frame/python.h"
#include "input/byte_arena.h"
#include "module/column_import.h"
#include "utils/scratch.h"

namespace vorp {

// Releases every reference in refs, which is left empty. After a GIL-free
// pass most of the objects have left the cache, so each is touched a few
// places ahead of its release.
void release_refs(std::vector<PyObject*>& refs) noexcept;

template <class Value>
class Batch {
 public:
  Batch() = default;
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  ~Batch() { release(); }

  size_t size() const noexcept { return column_.active() ? column_.size() : values_.size(); }
  // See Column::repeats_dominate() and Column::for_each_counted().
  bool repeats_dominate() const noexcept { return column_.active() && column_.repeats_dominate(); }

 protected:
  // Keeps owner alive until the end of the call: bytes read in place point
  // into it.
  void hold(PyObject* owner) {
    refs_.push_back(owner);
    Py_INCREF(owner);
  }
  // Item bytes: read in place from owner (a borrowed reference), or, when
  // owner is nullptr, living only for this call and so copied.
  void keep(std::string_view bytes, PyObject* owner) requires std::is_same_v<Value, std::string_view> {
    if (owner != nullptr) {
      hold(owner);
      values_.push_back(bytes);
    } else {
      values_.push_back(arena_.store(bytes.data(), bytes.size()));
    }
  }
  void release() noexcept {
    release_refs(refs_);
    give_scratch(refs_);
    give_scratch(values_);
    arena_.clear();
  }

  std::vector<Value> values_;    // from the thread's scratch
  std::vector<PyObject*> refs_;  // from the thread's scratch
  ByteArena arena_;              // bytes that had to be copied
  ImportedColumn column_;
};

}  // namespace vorp
