// A structure's read-only side over a file mapped into memory: the reads of
// the structure (its Reads class, written once for instances and views) over
// a record whose arrays stay in the mapping, and the mapping itself, which
// lives as long as the view unless it is closed first. Nothing may be read
// through a closed view: the binding refuses every call on one.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "utils/mapped_file.h"

namespace vorp {

template <class R>
class MappedView : public R {
 public:
  using Reads = R;

  // `data` points into `file`, which `path` names; the mapping stays where
  // it is when the file is moved.
  MappedView(typename R::Data data, MappedFile file, std::string path)
      : R(std::move(data)), file_(std::move(file)), path_(std::move(path)) {}

  // The file's own bytes: what to_bytes gives.
  std::string_view bytes() const noexcept { return file_.bytes(); }
  // The path the file was opened by.
  const std::string& path() const noexcept { return path_; }
  bool closed() const noexcept { return !file_.is_open(); }
  // Whether `path` names the mapped file itself.
  bool maps(const std::string& path) const noexcept { return file_.is_at(path); }
  void close() noexcept { file_.close(); }

 private:
  MappedFile file_;
  std::string path_;
};

}  // namespace vorp
