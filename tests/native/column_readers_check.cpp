// Reads hand-made Arrow arrays (the C data interface structs, as a producer
// fills them) and NumPy-style cell buffers through the column readers,
// without Python: every reader's cells, slicing, chunks, dictionaries,
// nulls, the types left to the element path, and the refusals (malformed
// columns of every kind, a negative hash), and a column checked a part at
// a time as it is read.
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
#include "utils/utf8_valid.h"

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
std::vector<std::string> read(const ArrowSchema& s, const ArrowArray& a, ColumnUse use = ColumnUse::kItems,
                              ArrowShape shape = ArrowShape::kTable) {
  Column column;
  try {
    ArrowColumnType type;
    if (!classify_arrow(s, use, shape, type)) return {"-"};
    if (add_arrow_chunk(column, type, a, 0) != 0) return {"!nulls"};
    column.finish();
    column.check();
    return cells(column);
  } catch (const Error& e) {
    return {std::string("!") + e.what()};
  }
}

using Texts = std::vector<std::string>;

// Whether reading refused with a message that has `fragment` in it.
bool refused(const Texts& got, const std::string& fragment) {
  return got.size() == 1 && got[0].starts_with("!malformed Arrow column: ") &&
         got[0].find(fragment) != std::string::npos;
}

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
  expect(refused(read(s, array(4, short_buffers)), "2 buffers where its type has 3 (chunk 0)"),
         "too few buffers");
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
  expect(classify_arrow(s, ColumnUse::kHashes, ArrowShape::kColumn, type), "int32 hash column");
  Column column;
  add_arrow_chunk(column, type, array(1, buffers), 0);
  add_arrow_chunk(column, type, array(2, buffers), 1);  // a second chunk, with the negative value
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
  classify_arrow(s, ColumnUse::kItems, ArrowShape::kColumn, type);
  Column column;
  add_arrow_chunk(column, type, a, 0);
  add_arrow_chunk(column, type, a, 1);  // chunks sharing one dictionary keep one
  column.finish();
  column.check();
  expect(column.dictionaries().size() == 1, "shared dictionary kept once");
  std::string counted;
  column.for_each_counted(
      [&](std::string_view bytes, uint64_t n) { counted += std::string(bytes) + std::to_string(n); });
  expect(counted == "x2y6", "dictionary values counted");

  indices[2] = 2;
  expect(refused(read(s, a), "dictionary index 2 out of range for 2 values (chunk 0, index 2)"),
         "index past the dictionary");
  indices[2] = -1;
  expect(refused(read(s, a), "dictionary index -1 out of range"), "negative index");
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

// Columns a producer with a bug could hand over: each is refused before any
// cell is read, saying what is wrong and where.
void hostile() {
  const char data[] = "abcdefgh";
  const int32_t down[] = {0, 6, 2};
  const int64_t down64[] = {0, 6, 2};
  std::vector<const void*> down_buffers = {nullptr, down, data};
  std::vector<const void*> down64_buffers = {nullptr, down64, data};
  for (const char* format : {"u", "z"}) {
    expect(refused(read(schema(format), array(2, down_buffers)),
                   "offsets go down (6 then 2) (chunk 0, index 1)"),
           "32-bit offsets going down");
  }
  for (const char* format : {"U", "Z"}) {
    expect(refused(read(schema(format), array(2, down64_buffers)),
                   "offsets go down (6 then 2) (chunk 0, index 1)"),
           "64-bit offsets going down");
  }
  const int32_t negative[] = {-2, 1};
  std::vector<const void*> negative_buffers = {nullptr, negative, data};
  expect(refused(read(schema("z"), array(1, negative_buffers)), "negative offset -2"),
         "negative first offset");
  const int32_t some[] = {0, 3};
  std::vector<const void*> no_data = {nullptr, some, nullptr};
  expect(refused(read(schema("z"), array(1, no_data)), "the data buffer is missing"), "missing data buffer");
  const int32_t empty[] = {0, 0};
  std::vector<const void*> empty_cells = {nullptr, empty, nullptr};
  expect(read(schema("z"), array(1, empty_cells)) == Texts{""}, "empty cells need no data");

  // UTF-8: bytes that are no text, and a character split between two cells
  // (the whole is valid, each cell is not); binary takes any bytes.
  const char bad_text[] = "ok\xff";
  const int32_t bad_offsets[] = {0, 2, 3};
  std::vector<const void*> bad_buffers = {nullptr, bad_offsets, bad_text};
  expect(refused(read(schema("u"), array(2, bad_buffers)), "invalid UTF-8 in a text cell (chunk 0, index 1)"),
         "invalid UTF-8");
  expect(read(schema("z"), array(2, bad_buffers)) == Texts{"ok", "\xff"}, "binary is not text");
  const char split[] = "a\xc3\xa9";
  const int32_t split_offsets[] = {0, 2, 2, 3};
  std::vector<const void*> split_buffers = {nullptr, split_offsets, split};
  expect(refused(read(schema("u"), array(3, split_buffers)), "(chunk 0, index 0)"), "a character split");
  const int64_t long_offsets[] = {0, 1, 3};
  std::vector<const void*> long_split = {nullptr, long_offsets, split};
  expect(read(schema("U"), array(2, long_split)) == Texts{"a", "\xc3\xa9"}, "large_string text");

  // Views: length, buffer index, bounds, text.
  const char long_text[] = "a text longer than twelve";
  const int64_t sizes[] = {sizeof long_text - 1};
  auto view_of = [&](int32_t len, int32_t buffer, int32_t offset) {
    std::vector<uint8_t> v(16, 0);
    const int32_t fields[4] = {len, 0, buffer, offset};
    std::memcpy(v.data(), fields, 16);
    return v;
  };
  struct ViewCase {
    int32_t len, buffer, offset;
    const char* fragment;
  };
  const ViewCase view_cases[] = {
      {-1, 0, 0, "negative view length -1"},
      {20, 1, 0, "view names data buffer 1 of 1"},
      {20, -1, 0, "view names data buffer -1 of 1"},
      {20, 0, 6, "view of bytes 6 to 26 of a data buffer of 25"},
      {20, 0, -1, "view of bytes -1 to 19"},
  };
  for (const ViewCase& c : view_cases) {
    std::vector<uint8_t> v = view_of(c.len, c.buffer, c.offset);
    std::vector<const void*> buffers = {nullptr, v.data(), long_text, sizes};
    expect(refused(read(schema("vz"), array(1, buffers)), c.fragment), c.fragment);
  }
  std::vector<uint8_t> fits = view_of(20, 0, 5);
  std::vector<const void*> missing_data = {nullptr, fits.data(), nullptr, sizes};
  expect(refused(read(schema("vz"), array(1, missing_data)), "data buffer 0 is missing"), "null data buffer");
  std::vector<const void*> no_sizes = {nullptr, fits.data(), long_text, nullptr};
  expect(refused(read(schema("vz"), array(1, no_sizes)), "a buffer is missing"), "no buffer sizes");
  uint8_t inline_bad[16] = {3, 0, 0, 0, 'a', 0xC3, 'b'};
  std::vector<const void*> inline_buffers = {nullptr, inline_bad, sizes};
  expect(refused(read(schema("vu"), array(1, inline_buffers)), "invalid UTF-8"), "inline view text");
  expect(read(schema("vz"), array(1, inline_buffers)) == Texts{"a\xc3"
                                                               "b"},
         "inline view bytes");

  // The array itself.
  const int32_t offsets[] = {0, 1, 2};
  std::vector<const void*> good = {nullptr, offsets, data};
  ArrowArray a = array(2, good);
  a.length = -1;
  expect(refused(read(schema("u"), a), "length -1 at offset 0 (chunk 0)"), "negative length");
  a = array(1, good, -1);
  expect(refused(read(schema("u"), a), "length 1 at offset -1"), "negative offset");
  a = array(1, good, INT64_MAX);
  expect(refused(read(schema("u"), a), "at offset"), "offset past any buffer");
  a = array(2, good, 0, -2);
  expect(refused(read(schema("u"), a), "null count -2 of 2"), "null count below -1");
  a = array(2, good);
  a.buffers = nullptr;
  expect(refused(read(schema("u"), a), "3 buffers where its type has 3"), "no buffer list");
  std::vector<const void*> no_offsets = {nullptr, nullptr, data};
  expect(refused(read(schema("u"), array(2, no_offsets)), "a buffer is missing"), "no offsets buffer");
  const uint8_t cells[] = {1, 2};
  std::vector<const void*> fixed = {nullptr, cells};
  a = array(2, fixed, 0, 1);  // a null count but no validity bitmap
  expect(read(schema("c"), a) == Texts{"!nulls"}, "nulls without a bitmap");
  for (const char* format : {"w:", "w:x", "w:-1", "w:99999999999"}) {
    expect(read(schema(format), array(1, fixed)) == Texts{"-"}, "fixed-size widths in decimal digits only");
  }

  // Tables and dictionaries.
  ArrowSchema column_schema = schema("u");
  ArrowSchema* fields[] = {&column_schema, &column_schema};
  ArrowSchema table = schema("+s");
  table.children = fields;
  table.n_children = 2;
  expect(
      read(table, array(1, good)) == Texts{"!expected one column, got a table of 2 columns: pass one of them "
                                           "(for example table[\"name\"])"},
      "a table of two columns");
  table.n_children = 1;
  expect(read(table, array(1, good), ColumnUse::kItems, ArrowShape::kColumn) == Texts{"-"},
         "a struct column takes the element path");
  std::vector<const void*> struct_buffers = {nullptr};
  ArrowArray short_column = array(1, good);
  ArrowArray* children[] = {&short_column};
  ArrowArray rows = array(2, struct_buffers);
  expect(refused(read(table, rows), "a table without its column"), "a table chunk without children");
  rows.n_children = 1;
  rows.children = children;
  expect(refused(read(table, rows), "a column of 1 elements in a table of 2"),
         "a column shorter than its table");
  ArrowSchema indices = schema("c");
  indices.dictionary = &column_schema;
  expect(refused(read(indices, array(2, fixed)), "the dictionary is missing"), "no dictionary");

  // Nulls of the types left to the element path.
  ArrowArray nothing{};
  nothing.length = 3;
  nothing.null_count = 3;
  expect(count_arrow_nulls(schema("n"), nothing, 0) == 3, "the null type is all nulls");
  const uint8_t validity[] = {0b011};
  std::vector<const void*> doubles = {validity, cells};
  expect(count_arrow_nulls(schema("g"), array(3, doubles, 0, -1), 0) == 1,
         "a double's nulls from its bitmap");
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

// The all-ASCII pass over a string column's data, which lets the column
// skip the check of each cell: one high byte anywhere, at the edges of its
// blocks and words too, must make it fail.
void ascii_pass() {
  for (size_t n = 0; n <= 600; ++n) {
    std::string text(n, 'a');
    expect(all_ascii(text), "ASCII text");
    for (size_t at = 0; at < n; ++at) {
      text[at] = '\x80';
      if (all_ascii(text)) {
        std::printf("FAILED: a high byte at %zu of %zu\n", at, n);
        ++failures;
      }
      text[at] = 'a';
    }
  }
}

// A large column checked a part at a time (Column::check_part): the parts
// cover every row once, in order, and a fault anywhere is refused with the
// message of a whole check, before any row of its part is read; an offset
// past the last one, at the end of a part, is refused before its data is.
struct LargeColumn {
  std::vector<int32_t> offsets{0};
  std::string data;
  std::vector<const void*> buffers;

  explicit LargeColumn(int rows) {
    for (int i = 0; i < rows; ++i) {
      data += "cell-" + std::to_string(i);
      offsets.push_back(static_cast<int32_t>(data.size()));
    }
  }
  // Parts of the column as one chunk, or two (rows [0, split) and the
  // rest), its rows read part by part: "!" + the message at the first refusal.
  // A fault of one kind is refused with the message of a whole check (the
  // batch checks the whole column when a part fails, for a column with
  // faults of several kinds).
  // `read`: the rows read before a refusal.
  std::vector<std::string> read_in_parts(int split, std::vector<size_t>* ends = nullptr,
                                         size_t* read = nullptr) {
    buffers = {nullptr, offsets.data(), data.data()};
    const ArrowSchema s = schema("u");
    std::vector<std::string> out;
    Column column;
    try {
      ArrowColumnType type;
      classify_arrow(s, ColumnUse::kItems, ArrowShape::kColumn, type);
      const int64_t rows = static_cast<int64_t>(offsets.size()) - 1;
      add_arrow_chunk(column, type, array(split, buffers), 0);
      if (split < rows) add_arrow_chunk(column, type, array(rows - split, buffers, split), 1);
      column.finish();
      column.check_ahead();
      size_t next = 0;
      for (Column::Part part = column.check_part(0); part.begin < part.end;
           part = column.check_part(part.end)) {
        if (part.begin != next) return {"!a gap or an overlap between parts"};
        for (size_t i = part.begin; i < part.end; ++i) out.emplace_back(column[i]);
        if (ends != nullptr) ends->push_back(part.end);
        if (read != nullptr) *read = part.end;
        next = part.end;
      }
      if (next != column.size()) return {"!parts short of the column"};
    } catch (const Error& e) {
      return {std::string("!") + e.what()};
    }
    return out;
  }
  // The same column checked whole up front.
  std::vector<std::string> read_whole() {
    std::vector<const void*> all = {nullptr, offsets.data(), data.data()};
    return read(schema("u"), array(static_cast<int64_t>(offsets.size()) - 1, all));
  }
};

void parts() {
  constexpr int kRows = 40000;
  LargeColumn clean(kRows);
  std::vector<size_t> ends;
  const Texts expected = clean.read_whole();
  expect(clean.read_in_parts(kRows, &ends) == expected, "parts read every row once, in order");
  expect(ends.size() > 4, "several parts");
  expect(clean.read_in_parts(25000) == expected, "parts of two chunks");
  const size_t boundary = ends[2];  // the end of the third part

  // Each fault makes a row bad (bytes that are no text, or that reach
  // past the data); no part with it may be read.
  struct Fault {
    const char* what;
    size_t bad_row;
    void (*make)(LargeColumn&, size_t boundary);
  };
  const Fault faults[] = {
      {"invalid UTF-8 in a late part", 20000,
       [](LargeColumn& c, size_t) { c.data[c.offsets[20000]] = '\xff'; }},
      {"offsets going down in a late part", 29999,
       [](LargeColumn& c, size_t) { c.offsets[30000] = c.offsets[29998]; }},
      {"an offset past the last one at a part's end", boundary - 1,
       [](LargeColumn& c, size_t at) { c.offsets[at] = c.offsets.back() + 4096; }},
  };
  for (const Fault& f : faults) {
    LargeColumn column(kRows);
    f.make(column, boundary);
    const Texts whole = column.read_whole();
    expect(whole.size() == 1 && whole[0].starts_with("!malformed"), f.what);
    size_t read = 0;
    expect(column.read_in_parts(kRows, nullptr, &read) == whole, f.what);
    expect(read > 0 && read <= f.bad_row, f.what);
  }
}

}  // namespace

int main() {
  variable_length();
  views();
  fixed_and_numbers();
  hashes();
  dictionaries();
  nulls_and_tables();
  hostile();
  numpy_cells();
  parts();
  ascii_pass();
  std::printf(failures ? "FAILED\n" : "ok\n");
  return failures ? 1 : 0;
}
