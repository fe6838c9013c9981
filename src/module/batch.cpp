/*
 * Drops references in order, prefetching for write because Py_DECREF changes a count inside each
 * object.
 */
#include "module/batch.h"

#include "utils/blocks.h"

namespace vorp {

void release_refs(std::vector<PyObject*>& refs) noexcept {
  const size_t n = refs.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kLookahead < n) prefetch_write(refs[i + kLookahead]);
    Py_DECREF(refs[i]);
  }
  refs.clear();
}

}  // namespace vorp
