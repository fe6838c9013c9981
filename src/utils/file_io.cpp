#include "utils/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/errors.h"
#include "utils/huge_pages.h"

namespace vorp {

namespace {

// strerror_r comes in two flavours; both overloads accept its result.
[[maybe_unused]] const char* strerror_text(int result, const char* buf) {
  return result == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string os_error(int err) {
  char buf[256] = {};
  return std::string(strerror_text(strerror_r(err, buf, sizeof buf), buf)) + " (os error " +
         std::to_string(err) + ")";
}

[[noreturn]] void raise_os(std::string_view prefix, int err) {
  raise_value(std::string(prefix) + os_error(err));
}

// Closes on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error that close itself may give (0 if none).
  int close_checked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

[[noreturn]] void raise_nul(std::string_view prefix) {
  raise_value(std::string(prefix) + "file name contained an unexpected NUL byte");
}

// The file a save finally replaces: the path itself, or what a symbolic link
// at the path points to (the link must stay a link).
std::string replacement_target(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Opens the target for writing without truncating it; `created` tells
// whether this call made a new, empty file.
int open_target(const std::string& path, bool& created) {
  created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  }
  return fd;
}

// Writes through an open descriptor, truncating first; used where no
// temporary file can be placed (devices, or a directory we may not write).
int write_in_place(int fd, std::string_view bytes) {
  if (::ftruncate(fd, 0) != 0 && errno != EINVAL) return errno;
  return write_all(fd, bytes);
}

// Writes `bytes` to a fresh temporary next to `target`, with `mode`, flushed
// to disk. Returns 0 and the temporary's name, or the errno of the failure
// (the temporary is then gone).
int write_temporary(const std::string& target, mode_t mode, std::string_view bytes, std::string& temp_name) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  temp_name = dir + "." + base + ".tmp-XXXXXX";
  Fd fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int err = 0;
  if (::fchmod(fd.get(), mode) != 0) err = errno;
  if (err == 0) err = write_all(fd.get(), bytes);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err == 0) err = fd.close_checked();
  if (err != 0) ::unlink(temp_name.c_str());
  return err;
}

void sync_directory_of(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: the data itself is synced
}

void write_to(const std::string& path, std::string_view bytes, std::string_view open_prefix) {
  static constexpr std::string_view kWrite = "Write error: ";
  if (has_nul(path)) raise_nul(open_prefix);
  bool created = false;
  Fd target_fd(open_target(path, created));
  if (target_fd.get() < 0) raise_os(open_prefix, errno);
  const std::string target = replacement_target(path);
  // A failure after this point removes a file this call created.
  auto fail = [&](int err) {
    if (created) ::unlink(target.c_str());
    raise_os(kWrite, err);
  };

  struct stat st;
  if (::fstat(target_fd.get(), &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) {
    if (int err = write_in_place(target_fd.get(), bytes)) raise_os(kWrite, err);
    if (int err = target_fd.close_checked()) raise_os(kWrite, err);
    return;
  }
  // The file is writable but it may not be replaced (a directory we may not
  // write, or a sticky one and another owner's file): write the file itself,
  // as a plain open for writing would.
  auto write_through = [&] {
    int err = write_in_place(target_fd.get(), bytes);
    if (err == 0) err = target_fd.close_checked();
    if (err != 0) fail(err);
  };
  std::string temp_name;
  int err = write_temporary(target, st.st_mode & 07777, bytes, temp_name);
  if (err == EACCES || err == EPERM) return write_through();
  if (err != 0) fail(err);
  if (::rename(temp_name.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp_name.c_str());
    if (err == EACCES || err == EPERM) return write_through();
    fail(err);
  }
  sync_directory_of(target);
}

}  // namespace

void write_file(const std::string& path, std::string_view bytes, FileErrors errors) {
  write_to(path, bytes, errors == FileErrors::kOpenApart ? "Cannot create file: " : "Write error: ");
}

int open_for_load(const std::string& path, FileErrors errors) {
  const std::string_view open_prefix =
      errors == FileErrors::kOpenApart ? "Cannot open file: " : "Read error: ";
  if (has_nul(path)) raise_nul(open_prefix);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raise_os(open_prefix, errno);
  return fd;
}

void raise_read_error(int err) { raise_os("Read error: ", err); }

FileBytes read_all(int fd) {
  // A regular file is read straight into a buffer of its size, with no zero
  // fill first; whatever else (or a file that grew meanwhile) continues in
  // 8 KiB steps.
  FileBytes data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Huge pages asked for before the first write.
    data.reserve(static_cast<size_t>(st.st_size));
    prefer_huge_pages(data.data(), data.capacity());
    data.resize(static_cast<size_t>(st.st_size));
  }
  size_t used = 0;
  char step[8192];
  for (;;) {
    const bool in_place = used < data.size();
    ssize_t n = in_place ? ::read(fd, data.data() + used, data.size() - used) : ::read(fd, step, sizeof step);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_read_error(errno);
    }
    if (n == 0) break;
    if (!in_place) data.insert(data.end(), step, step + n);
    used += static_cast<size_t>(n);
  }
  data.resize(used);  // a file that shrank meanwhile
  return data;
}

FileBytes read_file(const std::string& path, FileErrors errors) {
  Fd fd(open_for_load(path, errors));
  return read_all(fd.get());
}

}  // namespace vorp
