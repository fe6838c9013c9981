// Checks the UTF-8 encoder of str code units against a plain one-code-point-
// at-a-time encoder, for one-, two- and four-byte units, over random texts
// that mix ASCII runs, wide code points and lone surrogates at every offset,
// with the output buffer no larger than the encoder is promised; and the
// shuffling encoder against the same reference.
// Built and run by ctest (VORP_CORE_TESTS); prints the first mismatch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "input/utf8.h"
#include "input/utf8_shuffle.h"

using vorp::encode_utf8_units;
using vorp::kUtf8Failed;
using vorp::Surrogates;

// The reference: surrogates become three U+FFFD, or fail under `refuse`.
static bool reference(const std::vector<uint32_t>& points, Surrogates rule, std::string& out) {
  out.clear();
  for (uint32_t c : points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      if (rule == Surrogates::kRefuse) return false;
      out += "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

template <class Unit>
static int shuffled(const std::vector<uint32_t>& points, const std::string& want, bool ok, bool surrogates);

template <class Unit>
static int check(const std::vector<uint32_t>& points, Surrogates rule) {
  // Units in a buffer of exactly their size, so a read past the end shows
  // under AddressSanitizer.
  std::vector<Unit> units(points.begin(), points.end());
  std::string want;
  const bool ok = reference(points, rule, want);
  bool surrogates = false;
  for (uint32_t c : points) surrogates |= c >= 0xD800 && c < 0xE000;
  const size_t n = units.size();
  for (size_t per_point : {vorp::kUtf8MaxPerCodePoint, vorp::kUtf8MaxPerSurrogate}) {
    std::vector<char> out(n * per_point + vorp::kUtf8Slack);
    const size_t got = encode_utf8_units(units.data(), n, out.data(), out.size(), rule);
    // Failing is right where the reference fails, and allowed where only
    // the smaller room is given for a replaced surrogate.
    const bool may_fail = !ok || (surrogates && per_point == vorp::kUtf8MaxPerCodePoint);
    if (got == kUtf8Failed ? may_fail : ok && std::string(out.data(), got) == want) continue;
    std::printf("unit %zu, %zu points, room %zu per point: mismatch\n", sizeof(Unit), n, per_point);
    return 1;
  }
  return shuffled<Unit>(points, want, ok, surrogates);
}

// The shuffling encoder, for one- and two-byte units: the same bytes, or a
// refusal wherever a surrogate is. The units sit right after the bytes it
// may read before them, at the end of their buffer, so that a read past the
// text shows under AddressSanitizer, as does a write past the room.
template <class Unit>
static int shuffled(const std::vector<uint32_t>& points, const std::string& want, bool ok, bool surrogates) {
  if constexpr (sizeof(Unit) == 4) {
    return 0;
  } else {
    if (!vorp::utf8_shuffle_usable()) return 0;
    const size_t n = points.size();
    const size_t before = vorp::kUtf8ShuffleReadBefore / sizeof(Unit);
    std::vector<Unit> buffer(before + n, Unit{0x7F});
    std::copy(points.begin(), points.end(), buffer.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<char> out(n * vorp::kUtf8MaxPerCodePoint + vorp::kUtf8Slack);
    const size_t got = vorp::encode_utf8_shuffled(buffer.data() + before, n, sizeof(Unit), out.data());
    if (got == kUtf8Failed ? surrogates : ok && std::string(out.data(), got) == want) return 0;
    std::printf("shuffled, unit %zu, %zu points: mismatch\n", sizeof(Unit), n);
    return 1;
  }
}

int main() {
  std::mt19937 rng(2024);
  int failures = 0;
  for (int t = 0; t < 200000 && failures == 0; ++t) {
    const size_t n = rng() % 40;
    const unsigned width = 1u << (rng() % 3);    // widest code point class: 1, 2 or 4 bytes
    const unsigned ascii_share = 8 + rng() % 8;  // in sixteenths: long ASCII runs or few
    std::vector<uint32_t> points(n);
    for (auto& c : points) {
      const unsigned pick = rng() % 16;
      if (pick < ascii_share || width == 1) {
        c = pick < 13 ? rng() % 0x80 : 0x80 + rng() % 0x80;
      } else if (width == 2 || pick < 14) {
        c = pick == 11 ? 0xD800 + rng() % 0x800 : 0x80 + rng() % 0xFF80;
      } else {
        c = 0x10000 + rng() % 0x100000;
      }
      if (width == 1 && rng() % 4 == 0) c = 0x80 + rng() % 0x80;
    }
    for (Surrogates rule : {Surrogates::kReplace, Surrogates::kRefuse}) {
      failures += check<uint32_t>(points, rule);
      bool fits16 = true, fits8 = true;
      for (uint32_t c : points) {
        fits16 &= c < 0x10000;
        fits8 &= c < 0x100;
      }
      if (fits16) failures += check<uint16_t>(points, rule);
      if (fits8) failures += check<uint8_t>(points, rule);
    }
  }
  std::printf(failures ? "FAILED\n" : "ok\n");
  return failures ? 1 : 0;
}
