/*
 * Turns integer cells into decimal text written to a ring slot, or into 64-bit hashes. takes()
 * sets the width and signedness by which the other methods decode a cell. The text is a view into
 * the ring, so it lasts only until its slot is reused.
 */
#include "input/integer_reader.h"

#include "utils/errors.h"

namespace vorp {
namespace {

// Writes the decimal text of v; returns its length.
size_t write_decimal(char* out, int64_t v, bool is_unsigned) noexcept {
  // Negating as unsigned keeps INT64_MIN defined: its magnitude 2^63 has no int64_t form.
  uint64_t magnitude = is_unsigned || v >= 0 ? static_cast<uint64_t>(v) : 0 - static_cast<uint64_t>(v);
  char digits[20];
  size_t n = 0;
  // Runs at least once, so that 0 gives "0"; digits come out lowest first and are reversed below.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t len = 0;
  if (!is_unsigned && v < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

[[noreturn]] void raise_negative() { raise_overflow("can't convert negative int to unsigned"); }

}  // namespace

bool IntegerReader::takes(std::string_view format, CellType& t) noexcept {
  if (format.size() != 1) return false;
  switch (format[0]) {
    case 'c':
    case 'C':
      t.width = 1;
      break;
    case 's':
    case 'S':
      t.width = 2;
      break;
    case 'i':
    case 'I':
      t.width = 4;
      break;
    case 'l':
    case 'L':
      t.width = 8;
      break;
    default:
      return false;
  }
  // Lower-case letters follow upper-case ones in ASCII: 'i' is signed, 'I' unsigned.
  t.is_signed = format[0] >= 'a';
  t.python_name = "int";
  return true;
}

std::string_view IntegerReader::bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept {
  char* out = ring.next();
  return {out, write_decimal(out, int_at(run.values, run.width, run.is_signed, j), !run.is_signed)};
}

void IntegerReader::read_hashes(const ColumnRun& run, uint64_t* out) {
  // Eight-byte values need their own path: a uint64 above INT64_MAX is a valid hash, but int_at()
  // would make it look negative.
  if (run.width == 8) {
    std::memcpy(out, run.values + 8 * run.offset, 8 * run.length);
    if (run.is_signed) {
      for (size_t i = 0; i < run.length; ++i) {
        if (static_cast<int64_t>(out[i]) < 0) raise_negative();
      }
    }
    return;
  }
  for (size_t i = 0; i < run.length; ++i) {
    int64_t v = int_at(run.values, run.width, run.is_signed, run.offset + static_cast<int64_t>(i));
    if (v < 0) raise_negative();
    out[i] = static_cast<uint64_t>(v);
  }
}

}  // namespace vorp
