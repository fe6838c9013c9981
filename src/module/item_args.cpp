#include "module/item_args.h"

#include "frame/int_buffer.h"
#include "frame/iterate.h"

namespace vorp {

// An Arrow integer column is read in complete(), without the GIL.
// A numpy array or other integer buffer is read in one pass; anything it
// cannot take exactly (floats, negative values, ...) goes element by element
// and fails there as it would have anyway.
void Hashes::load(PyObject* obj) {
  if (column_.load(obj, ColumnUse::kHashes)) return;
  obj = column_.elements(obj);
  require_sequence(obj);
  values_ = take_scratch<uint64_t>();
  if (read_int_buffer(obj, UINT64_MAX, values_)) return;
  values_.reserve(size_hint(obj));
  for_each_element(obj, [&](PyObject* element) { values_.push_back(to_u64(element)); });
}

}  // namespace vorp
