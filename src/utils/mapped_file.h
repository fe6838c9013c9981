// A whole file mapped read-only into memory. The mapping is shared
// (MAP_SHARED): its pages are the page cache's own, so every process that
// maps the same file reads one copy of it and nothing is copied into the
// process. The file is never written through it.
//
// The contents seen are the file's as long as it stays as it is. A file
// replaced by rename (as save does) keeps the old contents mapped; a file
// truncated in place by another program leaves pages past its new end that
// the kernel cannot back, and reading one kills the process with SIGBUS.
//
// A file that cannot be mapped (a pipe, a device) is read into memory
// instead, so whatever load accepts can be opened. POSIX only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/file_io.h"

#if !defined(__unix__) && !defined(__APPLE__)
#error "mapped_file.h needs POSIX mmap"
#endif

namespace vorp {

class MappedFile {
 public:
  MappedFile() = default;
  // Maps `path`. Failures raise load's ValueError for `errors`: "Cannot open
  // file: {}" or "Read error: {}" (a directory, a failed map).
  static MappedFile open(const std::string& path, FileErrors errors);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { close(); }

  // The file's bytes; empty once closed. Their address never changes while
  // the file is open, moves included.
  std::string_view bytes() const noexcept { return {data_, size_}; }
  bool is_open() const noexcept { return open_; }
  // Unmaps now; idempotent.
  void close() noexcept;
  // Whether `path` names the file this maps now (it was not replaced).
  bool is_at(const std::string& path) const noexcept;

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;  // data_ is a mapping, else it points into copy_
  bool open_ = false;
  FileBytes copy_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace vorp
