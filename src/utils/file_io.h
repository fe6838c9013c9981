// Whole-file save and load of the binary form. Two message variants exist
// (classes pick one); both write the same way: the bytes go to a temporary
// file next to the target, which is flushed to disk and then renamed over
// the target, so a failed save never truncates or corrupts an existing file.
//
// Variant A: "Cannot create file: {}" when the target cannot be opened for
// writing, "Write error: {}" afterwards; "Cannot open file: {}" and
// "Read error: {}" when loading. Variant B reports every save failure as
// "Write error: {}" and every load failure as "Read error: {}". The
// placeholder is the OS text followed by " (os error N)".
#pragma once

#include <string>
#include <string_view>

namespace vorp {

void write_file_a(const std::string& path, std::string_view bytes);
std::string read_file_a(const std::string& path);

void write_file_b(const std::string& path, std::string_view bytes);
std::string read_file_b(const std::string& path);

}  // namespace vorp
