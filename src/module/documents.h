// The documents of a bulk MinHash call: an iterable whose every element is
// a batch of items, converted exactly as the items of MinHash.update (str,
// bytes and other objects by the item rule; columns read from their
// buffers), into one list of item bytes with the end of each document.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "frame/args.h"
#include "frame/python.h"
#include "module/batch.h"
#include "module/item_bytes.h"

namespace vorp {

class Documents : public Batch<std::string_view> {
 public:
  // Throws PythonErrorSet at the first failure, with a note naming the
  // document it came from ("in document 3"); nothing is kept then. An Arrow
  // column as the documents themselves is refused with TypeError.
  void load(PyObject* obj);

  std::span<const std::string_view> items() const noexcept { return values_; }
  // ends()[d]: one past the last item of document d.
  std::span<const size_t> ends() const noexcept { return ends_; }

 private:
  void add(PyObject* document);

  std::vector<size_t> ends_;
};

// Converted after the other arguments; errors pass through unchanged.
template <>
struct Arg<Documents> : LoadArg<Documents, ArgKind::kDocuments, false, true> {};

}  // namespace vorp
