// Reads hand-made Arrow arrays (the C data interface structs, as a producer
// fills them) and NumPy-style cell buffers through the column readers,
// without Python: every reader's cells, slicing, chunks, dictionaries,
// nulls, the types left to the element path, and the refusals (a dictionary
// index out of range, a negative hash, a missing buffer).
// Built and run by ctest (VORP_CORE_TESTS); prints each failure.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/arrow_column.h"
#include "input/column.h"
#include "input/readers.h"
#include "utils/errors.h"

using namespace vorp;

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

ArrowSchema schema(const char* format) {
  ArrowSchema s{};
  s.format = format;
  return s;
}

// An array over `buffers` (buffers[0], the validity bitmap, may be null).
ArrowArray array(int64_t length, std::vector<const void*>& buffers, int64_t offset = 0,
                 int64_t null_count = 0) {
  ArrowArray a{};
  a.length = length;
  a.offset = offset;
  a.null_count = null_count;
  a.n_buffers = static_cast<int64_t>(buffers.size());
  a.buffers = buffers.data();
  return a;
}

std::vector<std::string> cells(const Column& column) {
  std::vector<std::string> out;
  for (size_t i = 0; i < column.size(); ++i) out.emplace_back(column[i]);
  return out;
}

// The cells of one Arrow array read as items; "!" + the message when
// reading refuses it, "-" when the type is left to the element path.
std::vector<std::string> read(const ArrowSchema& s, const ArrowArray& a, ColumnUse use = ColumnUse::kItems) {
  ArrowColumnType type;
  if (!classify_arrow(s, use, type)) return {"-"};
  Column column;
  try {
    if (add_arrow_chunk(column, type, a) != 0) return {"!nulls"};
    column.finish();
    column.check();
    return cells(column);
  } catch (const Error& e) {
    return {std::string("!") + e.what()};
  }
}

using Texts = std::vector<std::string>;

void variable_length() {
  const int32_t offsets[] = {0, 1, 3, 3, 7};
  const char data[] = "abcdefg";
  std::vector<const void*> buffers = {nullptr, offsets, data};
  ArrowSchema s = schema("u");
  expect(read(s, array(4, buffers)) == Texts{"a", "bc", "", "defg"}, "string");
  expect(read(s, array(2, buffers, 1)) == Texts{"bc", ""}, "sliced string");
  const int64_t large[] = {0, 2, 5};
  std::vector<const void*> large_buffers = {nullptr, large, data};
  ArrowSchema l = schema("Z");
  expect(read(l, array(2, large_buffers)) == Texts{"ab", "cde"}, "large_binary");
  std::vector<const void*> short_buffers = {nullptr, offsets};
  expect(read(s, array(4, short_buffers)) == Texts{"!malformed Arrow array"}, "missing data buffer");
}

void views() {
  uint8_t views[32] = {};
  const int32_t inline_len = 5;
  std::memcpy(views, &inline_len, 4);
  std::memcpy(views + 4, "hello", 5);
  const char long_text[] = "a text longer than twelve";
  const int32_t long_view[4] = {20, 0, 0, 2};  // length, prefix, buffer 0, offset 2
  std::memcpy(views + 16, long_view, 16);
  const int64_t sizes[] = {sizeof long_text - 1};
  std::vector<const void*> buffers = {nullptr, views, long_text, sizes};
  ArrowSchema s = schema("vu");
  expect(read(s, array(2, buffers)) == Texts{"hello", "text longer than twe"}, "string_view");
}

void fixed_and_numbers() {
  const char cells3[] = "abcdefghi";
  std::vector<const void*> fixed = {nullptr, cells3};
  ArrowSchema w = schema("w:3");
  expect(read(w, array(2, fixed, 1)) == Texts{"def", "ghi"}, "fixed_size_binary");

  const int8_t small[] = {-128, 0, 7, 127};
  std::vector<const void*> ints = {nullptr, small};
  ArrowSchema c = schema("c");
  expect(read(c, array(4, ints)) == Texts{"-128", "0", "7", "127"}, "int8 as decimal text");
  const uint64_t big[] = {UINT64_MAX};
  std::vector<const void*> u64 = {nullptr, big};
  ArrowSchema L = schema("L");
  expect(read(L, array(1, u64)) == Texts{"18446744073709551615"}, "uint64 as decimal text");

  const uint8_t bits[] = {0b101};
  std::vector<const void*> bools = {nullptr, bits};
  ArrowSchema b = schema("b");
  expect(read(b, array(3, bools)) == Texts{"True", "False", "True"}, "booleans");

  ArrowSchema f = schema("g");
  expect(read(f, array(1, u64)) == Texts{"-"}, "doubles take the element path");
  ArrowSchema u = schema("u");
  expect(read(u, array(1, u64), ColumnUse::kHashes) == Texts{"-"}, "text is no hash column");
}

void hashes() {
  const int32_t values[] = {5, -1};
  std::vector<const void*> buffers = {nullptr, values};
  ArrowSchema s = schema("i");
  ArrowColumnType type;
  expect(classify_arrow(s, ColumnUse::kHashes, type), "int32 hash column");
  Column column;
  add_arrow_chunk(column, type, array(1, buffers));
  add_arrow_chunk(column, type, array(2, buffers));  // a second chunk, with the negative value
  column.finish();
  std::vector<uint64_t> out;
  try {
    column.read_hashes(out);
    expect(false, "a negative hash is refused");
  } catch (const Error& e) {
    expect(e.kind() == ErrorKind::kOverflow, "a negative hash raises OverflowError");
  }
}

void dictionaries() {
  const int32_t offsets[] = {0, 1, 2};
  const char data[] = "xy";
  std::vector<const void*> value_buffers = {nullptr, offsets, data};
  std::vector<int8_t> indices = {1, 0, 1, 1};
  std::vector<const void*> index_buffers = {nullptr, indices.data()};
  ArrowSchema values = schema("u");
  ArrowSchema s = schema("c");
  s.dictionary = &values;
  ArrowArray dict = array(2, value_buffers);
  ArrowArray a = array(4, index_buffers);
  a.dictionary = &dict;
  expect(read(s, a) == Texts{"y", "x", "y", "y"}, "dictionary");

  ArrowColumnType type;
  classify_arrow(s, ColumnUse::kItems, type);
  Column column;
  add_arrow_chunk(column, type, a);
  add_arrow_chunk(column, type, a);  // chunks sharing one dictionary keep one
  column.finish();
  column.check();
  expect(column.dictionaries().size() == 1, "shared dictionary kept once");
  std::string counted;
  column.for_each_counted(
      [&](std::string_view bytes, uint64_t n) { counted += std::string(bytes) + std::to_string(n); });
  expect(counted == "x2y6", "dictionary values counted");

  indices[2] = 2;
  expect(read(s, a) == Texts{"!dictionary index out of range"}, "index past the dictionary");
  indices[2] = -1;
  expect(read(s, a) == Texts{"!dictionary index out of range"}, "negative index");
}

void nulls_and_tables() {
  const int32_t offsets[] = {0, 1, 2, 3};
  const char data[] = "abc";
  const uint8_t validity[] = {0b101};
  std::vector<const void*> buffers = {validity, offsets, data};
  ArrowSchema s = schema("u");
  expect(read(s, array(3, buffers, 0, -1)) == Texts{"!nulls"}, "a null counted from the bitmap");
  expect(read(s, array(1, buffers, 2, -1)) == Texts{"c"}, "a slice without the null");

  // A one-column table stands for its column.
  std::vector<const void*> plain = {nullptr, offsets, data};
  ArrowArray column = array(3, plain);
  ArrowArray* children[] = {&column};
  std::vector<const void*> struct_buffers = {nullptr};
  ArrowArray table = array(2, struct_buffers, 1);
  table.n_children = 1;
  table.children = children;
  ArrowSchema* fields[] = {&s};
  ArrowSchema t = schema("+s");
  t.n_children = 1;
  t.children = fields;
  expect(read(t, table) == Texts{"b", "c"}, "one-column table");
}

// The cells of one run read on its own, as NumPy arrays are.
Texts read_run(ColumnRun run) {
  Column column;
  column.add_run(run);
  column.finish();
  return cells(column);
}

void numpy_cells() {
  // S3 cells, every other one (a stride of two cells): trailing NULs are padding.
  const char bytes[] = "ab\0XXXc\0\0YYY";
  ColumnRun run;
  run.length = 2;
  run.reader = kReaderId<FixedReader>;
  run.strip_nuls = true;
  run.cell_bytes = 3;
  run.stride = 6;
  run.values = reinterpret_cast<const uint8_t*>(bytes);
  expect(read_run(run) == Texts{"ab", "c"}, "strided NumPy S cells");

  // U2 cells: code points, a lone surrogate becoming three U+FFFD.
  const uint32_t points[] = {0xE9, 0, 0xD800, 0x41};
  run.reader = kReaderId<Ucs4Reader>;
  run.strip_nuls = false;
  run.cell_bytes = run.stride = 8;
  run.values = reinterpret_cast<const uint8_t*>(points);
  expect(read_run(run) == Texts{"\xC3\xA9",
                                "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                "A"},
         "NumPy U cells");
}

}  // namespace

int main() {
  variable_length();
  views();
  fixed_and_numbers();
  hashes();
  dictionaries();
  nulls_and_tables();
  numpy_cells();
  std::printf(failures ? "FAILED\n" : "ok\n");
  return failures ? 1 : 0;
}
