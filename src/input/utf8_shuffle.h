// UTF-8 of one- and two-byte code units, eight units a step, with a byte
// shuffle (SSSE3) that packs each unit's one, two or three bytes together.
// The word-at-a-time encoder in utf8.h branches on every letter of a short
// word; real words are short and mix scripts, so those branches mispredict.
// Here a word of up to eight units is one step whatever its letters.
//
// Compiled for SSSE3 in utf8_shuffle.cpp; kUtf8ShuffleBuilt says whether it
// was (x86-64 with GCC or Clang), utf8_shuffle_usable() whether it was and
// this CPU can run it.
#pragma once

#include <cstddef>

namespace vorp {

extern const bool kUtf8ShuffleBuilt;
bool utf8_shuffle_usable() noexcept;

// Bytes before the units that the encoder may read (and ignore): the last,
// partial step loads the eight units that end the text, then shifts them
// into place, rather than reading past the end.
inline constexpr size_t kUtf8ShuffleReadBefore = 16;

// Encodes units[0, n), `kind` (1 or 2) bytes each, like encode_utf8_units
// with room 4n + kUtf8Slack: returns the number of bytes written, and may
// write up to kUtf8Slack bytes past them. The kUtf8ShuffleReadBefore bytes
// before `units` must be readable (a str's header lies there). Returns
// kUtf8Failed, having written garbage, at a surrogate: the caller then takes
// encode_utf8_units, which knows the surrogate rules. Only when usable.
size_t encode_utf8_shuffled(const void* units, size_t n, unsigned kind, char* out) noexcept;

}  // namespace vorp
