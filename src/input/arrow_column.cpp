#include "input/arrow_column.h"

#include <cstring>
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

bool has_buffers(const ArrowArray& a, uint8_t reader) noexcept {
  int64_t needed = 0;
  Readers::visit(reader, [&]<class R>() { needed = R::kBuffers; });
  return a.n_buffers >= needed;
}

[[noreturn]] void raise_malformed() { raise_value("malformed Arrow array"); }

// Points a run, whose length and offset are set, at an array's buffers.
void open_run(ColumnRun& run, const CellType& type, const ArrowArray& a) {
  run.reader = type.reader;
  run.width = type.width;
  run.is_signed = type.is_signed;
  run.cell_bytes = type.cell_bytes;
  if (!has_buffers(a, type.reader)) raise_malformed();
  bool opened = false;
  Readers::visit(type.reader, [&]<class R>() { opened = R::open(run, a); });
  if (!opened || (run.values == nullptr && run.length != 0)) raise_malformed();
}

// Nulls among elements [offset, offset + length) of an array.
int64_t count_nulls(const ArrowArray& a, int64_t offset, int64_t length) {
  if (a.n_buffers < 1 || a.buffers[0] == nullptr || a.null_count == 0) return 0;
  if (offset == a.offset && length == a.length && a.null_count > 0) return a.null_count;
  int64_t valid = 0;
  for (int64_t i = offset; i < offset + length; ++i) valid += bit_at(a.buffers[0], i);
  return length - valid;
}

// Nulls among the elements of a dictionary run whose index points at a null
// dictionary value (the indices themselves are counted separately).
int64_t count_null_values(const ArrowArray& indices, const ColumnRun& run, const ArrowArray& dict) {
  if (count_nulls(dict, dict.offset, dict.length) == 0) return 0;
  int64_t nulls = 0;
  for (size_t i = 0; i < run.length; ++i) {
    int64_t j = run.offset + static_cast<int64_t>(i);
    if (indices.buffers[0] != nullptr && !bit_at(indices.buffers[0], j)) continue;
    int64_t index = int_at(run.values, run.width, run.is_signed, j);
    if (index >= 0 && index < dict.length && !bit_at(dict.buffers[0], dict.offset + index)) ++nulls;
  }
  return nulls;
}

}  // namespace

const ArrowSchema& column_schema_of(const ArrowSchema& schema) noexcept {
  if (schema.format != nullptr && std::string_view(schema.format) == "+s" && schema.n_children == 1) {
    return *schema.children[0];
  }
  return schema;
}

bool classify_arrow(const ArrowSchema& table_or_column, ColumnUse use, ArrowColumnType& type) {
  const ArrowSchema& schema = column_schema_of(table_or_column);
  type.in_struct = &schema != &table_or_column;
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

int64_t add_arrow_chunk(Column& column, const ArrowColumnType& type, const ArrowArray& chunk) {
  const ArrowArray* a = &chunk;
  int64_t offset = chunk.offset;
  int64_t nulls = 0;
  if (type.in_struct) {
    if (chunk.n_children != 1) raise_malformed();
    nulls += count_nulls(chunk, chunk.offset, chunk.length);
    a = chunk.children[0];
    offset = a->offset + chunk.offset;
  }
  if (chunk.length == 0) return nulls;
  nulls += count_nulls(*a, offset, chunk.length);
  ColumnRun run;
  run.length = static_cast<size_t>(chunk.length);
  run.offset = offset;
  open_run(run, type.cells, *a);
  if (run.reader == kReaderId<DictionaryReader>) {
    if (a->dictionary == nullptr) raise_malformed();
    const ArrowArray& dict = *a->dictionary;
    ColumnRun values;
    values.length = static_cast<size_t>(dict.length);
    values.offset = dict.offset;
    open_run(values, type.values, dict);
    const ColumnRun& kept = column.add_dictionary(values);
    run.dictionary = &kept;
    run.dictionary_id = kept.dictionary_id;
    nulls += count_null_values(*a, run, dict);
  }
  column.add_run(run);
  return nulls;
}

}  // namespace vorp
