// The debug form in which JSON error texts show a string value.
#pragma once

#include <string>
#include <string_view>

namespace vorp {

// `text` (UTF-8) between double quotes: \t \r \n \\ \" and \0 as backslash
// escapes, every character that is not printable or extends a grapheme as
// \u{hex} (lowercase, no leading zeros), everything else as it is.
std::string debug_quote(std::string_view text);

}  // namespace vorp
