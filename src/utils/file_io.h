// Whole-file save and load of the binary form. Every save writes the same
// way: the bytes go to a temporary file next to the target, which is flushed
// to disk and then renamed over the target, so a failed save never truncates
// or corrupts an existing file. Classes differ only in how failures read:
//
//  * kOpenApart: a target that cannot be opened is reported apart, as
//    "Cannot create file: {}" (save) or "Cannot open file: {}" (load); later
//    failures as "Write error: {}" or "Read error: {}".
//  * kAllAsIo: every save failure is "Write error: {}", every load failure
//    "Read error: {}", the open included.
//
// The placeholder is the OS text followed by " (os error N)".
#pragma once

#include <string>
#include <string_view>

#include "utils/uninit_vector.h"

namespace vorp {

enum class FileErrors { kOpenApart, kAllAsIo };

void write_file(const std::string& path, std::string_view bytes, FileErrors errors);
// A file's whole contents.
using FileBytes = UninitVector<char>;
FileBytes read_file(const std::string& path, FileErrors errors);

// The steps of read_file, for readers of a file other than a whole copy
// (utils/mapped_file.h): the descriptor of `path` opened read-only, or the
// load's open error (the caller closes it); everything left to read from
// a descriptor; and the load's "Read error: {}" for an errno.
int open_for_load(const std::string& path, FileErrors errors);
FileBytes read_all(int fd);
[[noreturn]] void raise_read_error(int err);

}  // namespace vorp
