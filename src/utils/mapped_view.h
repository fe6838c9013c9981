// A structure's read-only side over a file mapped into memory: the reads of
// the structure (its Reads class, written once for instances and views) over
// a record whose arrays stay in the mapping, and the mapping itself, which
// lives as long as the view unless it is closed first. Nothing may be read
// through a closed view: the binding refuses every call on one.
#pragma once

#include <string_view>
#include <utility>

#include "utils/mapped_file.h"

namespace vorp {

template <class R>
class MappedView : public R {
 public:
  using Reads = R;

  // `data` points into `file`, whose mapping stays where it is when moved.
  MappedView(typename R::Data data, MappedFile file) : R(std::move(data)), file_(std::move(file)) {}

  // The file's own bytes: what to_bytes gives.
  std::string_view bytes() const noexcept { return file_.bytes(); }
  bool closed() const noexcept { return !file_.is_open(); }
  void close() noexcept { file_.close(); }

 private:
  MappedFile file_;
};

}  // namespace vorp
