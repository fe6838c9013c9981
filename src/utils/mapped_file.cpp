/*
 * Opens a file as one read-only run of bytes, mapped when it is a regular file and read into copy_
 * otherwise. data_ and size_ describe the bytes either way, while mapped_ tells close() whether
 * there is a mapping to undo. Moves hand all of this over and leave the source closed, so each
 * mapping is released once.
 */
#include "utils/mapped_file.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorp {

namespace {

// Closes the descriptor on every path out: a mapping outlives it.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

MappedFile MappedFile::open(const std::string& path, FileErrors errors) {
  const Descriptor d{open_for_load(path, errors)};
  MappedFile file;
  struct stat st;
  if (::fstat(d.fd, &st) != 0) raise_read_error(errno);
  // Taken from the descriptor rather than the path, so they identify the file really opened even
  // if the path is replaced meanwhile; is_at compares against them.
  file.device_ = static_cast<uint64_t>(st.st_dev);
  file.inode_ = static_cast<uint64_t>(st.st_ino);
  if (!S_ISREG(st.st_mode)) {
    // A directory fails here with the read error load gives.
    file.copy_ = read_all(d.fd);
    file.data_ = file.copy_.data();
    file.size_ = file.copy_.size();
  } else if (st.st_size > 0) {
    // mmap rejects a length of zero, so an empty regular file skips this branch and ends up open
    // with a null data_ and size 0.
    if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) raise_read_error(EFBIG);
    const size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, d.fd, 0);
    if (p == MAP_FAILED) raise_read_error(errno);
    file.data_ = static_cast<const char*>(p);
    file.size_ = size;
    file.mapped_ = true;
  }
  file.open_ = true;
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      open_(std::exchange(other.open_, false)),
      copy_(std::move(other.copy_)),
      device_(other.device_),
      inode_(other.inode_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    open_ = std::exchange(other.open_, false);
    // data_ may point into copy_, so the buffer has to move along with it.
    copy_ = std::move(other.copy_);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

// Resetting every field makes a second call harmless, and swapping with a temporary gives up the
// buffer of copy_.
void MappedFile::close() noexcept {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
  mapped_ = false;
  open_ = false;
  data_ = nullptr;
  size_ = 0;
  FileBytes().swap(copy_);
}

// stat follows symbolic links, so a link to the mapped file matches too; a path that cannot be
// examined gives false.
bool MappedFile::is_at(const std::string& path) const noexcept {
  struct stat st;
  return open_ && ::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device_ &&
         static_cast<uint64_t>(st.st_ino) == inode_;
}

}  // namespace vorp
