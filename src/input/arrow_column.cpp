#include "input/arrow_column.h"

#include <cstring>
#include <string>
#include <string_view>

#include "input/readers.h"
#include "utils/errors.h"

namespace vorp {
namespace {

// Whether the field is an extension type (a UUID, JSON text, ...): its
// elements become other Python objects than its storage's, so it takes the
// element path. Metadata is an int32 count, then length-prefixed key/value
// pairs, in native byte order.
bool is_extension(const ArrowSchema& schema) noexcept {
  const char* p = schema.metadata;
  if (p == nullptr) return false;
  auto read_int = [&p] {
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  };
  for (int32_t pairs = read_int(); pairs > 0; --pairs) {
    int32_t key_len = read_int();
    std::string_view key(p, static_cast<size_t>(key_len));
    p += key_len;
    if (key == "ARROW:extension:name") return true;
    p += read_int();
  }
  return false;
}

// The reader, among those that take Arrow formats, that reads `format`.
bool classify_cells(const char* format, CellType& t) noexcept {
  if (format == nullptr) return false;
  return [&]<class... R>(ReaderList<R...>) {
    return ((R::takes(format, t) ? (t.reader = kReaderId<R>, true) : false) || ...);
  }(Readers{});
}

// Elements (and an offset into them) that any cell width can address.
constexpr int64_t kMaxElements = int64_t{1} << 56;

// The lengths, null count and buffer list of an array of chunk `chunk`.
void check_array(const ArrowArray& a, uint32_t chunk, int64_t buffers_needed) {
  if (a.length < 0 || a.offset < 0 || a.length > kMaxElements || a.offset > kMaxElements - a.length) {
    raise_malformed_chunk(chunk,
                          "length " + std::to_string(a.length) + " at offset " + std::to_string(a.offset));
  }
  if (a.null_count < -1 || a.null_count > a.length) {
    raise_malformed_chunk(chunk,
                          "null count " + std::to_string(a.null_count) + " of " + std::to_string(a.length));
  }
  if (a.n_buffers < buffers_needed || (a.n_buffers > 0 && a.buffers == nullptr)) {
    raise_malformed_chunk(
        chunk, std::to_string(a.n_buffers) + " buffers where its type has " + std::to_string(buffers_needed));
  }
}

// Points a run, whose length and offset are set, at an array's buffers.
void open_run(ColumnRun& run, const CellType& type, const ArrowArray& a, uint32_t chunk) {
  run.reader = type.reader;
  run.width = type.width;
  run.is_signed = type.is_signed;
  run.cell_bytes = type.cell_bytes;
  run.utf8 = std::string_view(type.python_name) == "str";
  run.chunk = chunk;
  int64_t buffers = 0;
  Readers::visit(type.reader, [&]<class R>() { buffers = R::kBuffers; });
  check_array(a, chunk, buffers);
  bool opened = false;
  Readers::visit(type.reader, [&]<class R>() { opened = R::open(run, a); });
  if (!opened || (run.values == nullptr && run.length != 0)) raise_malformed_run(run, "a buffer is missing");
}

// Nulls among elements [offset, offset + length) of an array (checked).
// An array that says it has nulls but has no validity bitmap has them all.
int64_t count_nulls(const ArrowArray& a, int64_t offset, int64_t length) {
  if (a.null_count == 0) return 0;
  if (a.n_buffers < 1 || a.buffers[0] == nullptr) return a.null_count > 0 ? length : 0;
  if (offset == a.offset && length == a.length && a.null_count > 0) return a.null_count;
  int64_t valid = 0;
  for (int64_t i = offset; i < offset + length; ++i) valid += bit_at(a.buffers[0], i);
  return length - valid;
}

// Nulls among the elements of a dictionary run whose index points at a null
// dictionary value (the indices themselves are counted separately).
int64_t count_null_values(const ArrowArray& indices, const ColumnRun& run, const ArrowArray& dict) {
  if (count_nulls(dict, dict.offset, dict.length) == 0) return 0;
  if (dict.n_buffers < 1 || dict.buffers[0] == nullptr) return static_cast<int64_t>(run.length);
  int64_t nulls = 0;
  for (size_t i = 0; i < run.length; ++i) {
    int64_t j = run.offset + static_cast<int64_t>(i);
    if (indices.buffers[0] != nullptr && !bit_at(indices.buffers[0], j)) continue;
    int64_t index = int_at(run.values, run.width, run.is_signed, j);
    if (index >= 0 && index < dict.length && !bit_at(dict.buffers[0], dict.offset + index)) ++nulls;
  }
  return nulls;
}

// How a column (never a table) is read, if it is read in place.
bool classify_column(const ArrowSchema& schema, ColumnUse use, ArrowColumnType& type) {
  if (schema.format == nullptr || is_extension(schema)) return false;
  if (schema.dictionary == nullptr) {
    if (!classify_cells(schema.format, type.cells)) return false;
    return use != ColumnUse::kHashes || type.cells.reader == kReaderId<IntegerReader>;
  }
  const ArrowSchema& dictionary = *schema.dictionary;
  if (use == ColumnUse::kHashes || is_extension(dictionary) || dictionary.dictionary != nullptr) return false;
  if (!IntegerReader::takes(schema.format, type.cells) || !classify_cells(dictionary.format, type.values)) {
    return false;
  }
  type.cells.reader = kReaderId<DictionaryReader>;
  type.cells.python_name = type.values.python_name;
  return true;
}

bool is_struct(const ArrowSchema& schema) noexcept {
  return schema.format != nullptr && std::string_view(schema.format) == "+s";
}

}  // namespace

bool classify_arrow(const ArrowSchema& top, ColumnUse use, ArrowShape shape, ArrowColumnType& type) {
  type.in_struct = shape == ArrowShape::kTable && is_struct(top);
  const ArrowSchema* column = &top;
  if (type.in_struct) {
    if (top.n_children != 1 || top.children == nullptr || top.children[0] == nullptr) {
      raise_value("expected one column, got a table of " + std::to_string(top.n_children) +
                  " columns: pass one of them (for example table[\"name\"])");
    }
    column = top.children[0];
  }
  const bool in_place = classify_column(*column, use, type);
  if (type.in_struct && !in_place) {
    raise_value(
        "expected one column, got a table of one column of a type that is not read in place: "
        "pass the column itself (for example table[\"name\"])");
  }
  return in_place;
}

int64_t add_arrow_chunk(Column& column, const ArrowColumnType& type, const ArrowArray& chunk,
                        uint32_t index) {
  const ArrowArray* a = &chunk;
  int64_t offset = chunk.offset;
  int64_t nulls = 0;
  if (type.in_struct) {
    check_array(chunk, index, 0);
    if (chunk.n_children != 1 || chunk.children == nullptr || chunk.children[0] == nullptr) {
      raise_malformed_chunk(index, "a table without its column");
    }
    nulls += count_nulls(chunk, chunk.offset, chunk.length);
    a = chunk.children[0];
    check_array(*a, index, 0);
    if (a->length < chunk.offset + chunk.length) {
      raise_malformed_chunk(index, "a column of " + std::to_string(a->length) + " elements in a table of " +
                                       std::to_string(chunk.offset + chunk.length));
    }
    offset = a->offset + chunk.offset;
  }
  ColumnRun run;
  run.length = static_cast<size_t>(chunk.length);
  run.offset = offset;
  open_run(run, type.cells, *a, index);
  if (chunk.length == 0) return nulls;
  nulls += count_nulls(*a, offset, chunk.length);
  if (run.reader == kReaderId<DictionaryReader>) {
    if (a->dictionary == nullptr) raise_malformed_chunk(index, "the dictionary is missing");
    const ArrowArray& dict = *a->dictionary;
    ColumnRun values;
    values.length = static_cast<size_t>(dict.length);
    values.offset = dict.offset;
    values.of_dictionary = true;
    open_run(values, type.values, dict, index);
    const ColumnRun& kept = column.add_dictionary(values);
    run.dictionary = &kept;
    run.dictionary_id = kept.dictionary_id;
    nulls += count_null_values(*a, run, dict);
  }
  column.add_run(run);
  return nulls;
}

int64_t count_arrow_nulls(const ArrowSchema& schema, const ArrowArray& chunk, uint32_t index) {
  check_array(chunk, index, 0);
  const std::string_view format = schema.format != nullptr ? schema.format : "";
  if (format == "n") return chunk.length;
  if (format.starts_with("+u") || format.starts_with("+r")) return 0;
  return count_nulls(chunk, chunk.offset, chunk.length);
}

}  // namespace vorp
