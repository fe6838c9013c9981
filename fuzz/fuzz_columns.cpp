// libFuzzer target for the column readers (src/input): forges the Arrow C
// data interface structs a producer hands over (formats, buffer counts,
// lengths, offsets, null counts, validity, dictionaries, views, one-column
// tables, chunks) and reads them as the batch calls do. A column must be
// refused with a vorp::Error or read completely; every text cell of an
// accepted column must be valid UTF-8.
//
// The C data interface carries no buffer sizes, so what a producer must
// size by the array's own numbers (validity bits, offsets, fixed cells, the
// data up to the last offset) is allocated exactly that large, each buffer
// on its own so that AddressSanitizer sees any read past it; everything in
// those buffers, and every number, comes from the input. View data buffers
// carry their sizes, which are honest, as is their count (the buffer count).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "input/arrow_column.h"
#include "input/column.h"
#include "utils/errors.h"
#include "utils/utf8_valid.h"

namespace vorp {
namespace {

// Formats offered: every one read in place, and a few that are not.
const char* const kFormats[] = {"u", "U", "z", "Z", "vu", "vz", "w:3", "w:0", "b",  "c",  "C",
                                "s", "S", "i", "I", "l",  "L",  "n",   "g",   "+s", "+l", "w:x"};
const char* const kIndexFormats[] = {"c", "C", "s", "S", "i", "I", "l", "L", "u"};
constexpr int64_t kMaxCells = 64;
constexpr int64_t kMaxData = 4096;

// The input, a byte at a time; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() noexcept { return p_ < end_ ? *p_++ : 0; }
  template <class T>
  T value() noexcept {
    T v{};
    const size_t n = std::min<size_t>(sizeof v, static_cast<size_t>(end_ - p_));
    std::memcpy(&v, p_, n);
    p_ += n;
    return v;
  }
  void fill(uint8_t* out, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) out[i] = byte();
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Owns everything forged for one input.
struct Forge {
  explicit Forge(Input input) : in(input) {}

  Input in;
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  std::vector<std::unique_ptr<const void*[]>> buffer_lists;
  std::vector<std::unique_ptr<ArrowArray>> arrays;
  std::vector<std::unique_ptr<ArrowArray*[]>> child_lists;
  // The columns of a table: their format, and their dictionary's values.
  const char* child_format = "u";
  const char* child_values = nullptr;

  uint8_t* buffer(int64_t size) {
    buffers.emplace_back(new uint8_t[static_cast<size_t>(size)]);
    in.fill(buffers.back().get(), static_cast<size_t>(size));
    return buffers.back().get();
  }

  // A length or an offset: mostly small, sometimes one no array can have.
  int64_t count() {
    const uint8_t b = in.byte();
    if (b < 0xF0) return b % (kMaxCells + 1);
    const int64_t hostile[] = {-1, INT64_MIN, (int64_t{1} << 56) + 1, INT64_MAX};
    return hostile[b % 4];
  }

  // Offsets that mostly grow, by up to 15 bytes, sometimes any value.
  template <class Offset>
  uint8_t* offsets(int64_t n, int64_t& largest) {
    buffers.emplace_back(new uint8_t[static_cast<size_t>(n) * sizeof(Offset)]);
    auto* out = buffers.back().get();
    Offset v = 0;
    largest = 0;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t b = in.byte();
      // Unsigned, so that growing past the largest offset wraps around.
      v = b < 0xF8 ? static_cast<Offset>(static_cast<uint64_t>(v) + (b & 15)) : in.value<Offset>();
      std::memcpy(out + i * static_cast<int64_t>(sizeof(Offset)), &v, sizeof v);
      largest = std::max<int64_t>(largest, static_cast<int64_t>(v));
    }
    return out;
  }

  // An array of `format` (its dictionary's values of `values_format`), or
  // nullptr when its buffers would have to be larger than the fuzzer makes.
  ArrowArray* array(std::string_view format, const char* values_format, int depth) {
    auto a = std::make_unique<ArrowArray>();
    a->length = count();
    a->offset = in.byte() < 0xC0 ? 0 : count();
    const uint8_t nulls = in.byte();
    a->null_count = nulls < 0x80 ? 0 : nulls < 0xC0 ? -1 : nulls - 0xC0 - 2;
    const bool sane = a->length >= 0 && a->offset >= 0 && a->length <= kMaxCells && a->offset <= kMaxCells;
    const int64_t cells = sane ? a->offset + a->length : 0;
    std::vector<const void*> list;
    list.push_back(nulls & 1 ? buffer((cells + 7) / 8) : nullptr);
    if (format == "u" || format == "z" || format == "U" || format == "Z") {
      const bool wide = format == "U" || format == "Z";
      int64_t largest = 0;
      list.push_back(wide ? offsets<int64_t>(cells + 1, largest) : offsets<int32_t>(cells + 1, largest));
      if (largest > kMaxData) return nullptr;
      list.push_back(largest > 0 || in.byte() < 0x80 ? buffer(largest) : nullptr);
    } else if (format == "vu" || format == "vz") {
      list.push_back(buffer(16 * cells));
      const int variadic = in.byte() % 4;
      auto sizes = std::make_unique<int64_t[]>(static_cast<size_t>(variadic));
      for (int k = 0; k < variadic; ++k) {
        sizes[k] = in.byte() % 64;
        list.push_back(buffer(sizes[k]));
      }
      buffers.emplace_back(new uint8_t[static_cast<size_t>(variadic) * 8]);
      std::memcpy(buffers.back().get(), sizes.get(), static_cast<size_t>(variadic) * 8);
      list.push_back(buffers.back().get());
    } else if (format.starts_with("w:")) {
      list.push_back(buffer(cells * (format == "w:3" ? 3 : 0)));
    } else if (format == "b") {
      list.push_back(buffer((cells + 7) / 8));
    } else if (format == "n") {
      list.clear();
    } else if (format == "+s" || format == "+l") {
      if (depth > 1) return nullptr;
      const int64_t children = in.byte() % 3;
      ArrowArray** list_of_children =
          child_lists.emplace_back(new ArrowArray*[static_cast<size_t>(std::max<int64_t>(children, 1))])
              .get();
      for (int64_t k = 0; k < children; ++k) {
        list_of_children[k] = array(child_format, child_values, depth + 1);
        if (list_of_children[k] == nullptr) return nullptr;
      }
      a->n_children = children;
      a->children = in.byte() < 0xF0 ? list_of_children : nullptr;
    } else {  // integers, doubles
      const int64_t width = format == "c" || format == "C"   ? 1
                            : format == "s" || format == "S" ? 2
                            : format == "i" || format == "I" ? 4
                                                             : 8;
      list.push_back(buffer(width * cells));
    }
    if (values_format != nullptr && in.byte() < 0xF0) {
      a->dictionary = array(values_format, nullptr, depth + 1);
      if (a->dictionary == nullptr) return nullptr;
    }
    // Buffer lists one short or one long now and then.
    const uint8_t b = in.byte();
    // (A view array names its data buffers by their count alone: one
    // missing among several would be a lie no reader can see, so for views
    // only a list too short to hold the sizes is forged.)
    const bool views = format == "vu" || format == "vz";
    if (b == 0xFF && !list.empty() && (!views || list.size() == 3)) list.pop_back();
    if (b == 0xFE) list.push_back(nullptr);
    a->n_buffers = static_cast<int64_t>(list.size());
    buffer_lists.emplace_back(new const void*[list.size() + 1]);
    std::copy(list.begin(), list.end(), buffer_lists.back().get());
    a->buffers = list.empty() && b == 0xFD ? nullptr : buffer_lists.back().get();
    arrays.push_back(std::move(a));
    return arrays.back().get();
  }
};

void read_all(const Column& column, ColumnUse use, bool text) {
  for (size_t i = 0; i < column.size(); ++i) {
    const std::string_view cell = column[i];
    if (text && !is_utf8(cell)) {
      std::fprintf(stderr, "cell %zu of an accepted text column is not UTF-8\n", i);
      std::abort();
    }
  }
  uint64_t total = 0;
  column.for_each_counted([&](std::string_view cell, uint64_t n) { total += n + cell.size(); });
  if (use == ColumnUse::kHashes) {
    std::vector<uint64_t> hashes;
    column.read_hashes(hashes);
  }
}

// The way a large column is read when its state is cheap to copy: what
// check_ahead() leaves is checked a part at a time, each part read right
// after its check. The parts must cover every row once, in order.
void read_in_parts(const Column& column, bool text) {
  column.check_ahead();
  size_t next = 0;
  for (Column::Part part = column.check_part(0); part.begin < part.end; part = column.check_part(part.end)) {
    if (part.begin != next || part.end > column.size()) {
      std::fprintf(stderr, "part [%zu, %zu) after row %zu of %zu\n", part.begin, part.end, next,
                   column.size());
      std::abort();
    }
    for (size_t i = part.begin; i < part.end; ++i) {
      if (text && !is_utf8(column[i])) {
        std::fprintf(stderr, "cell %zu of a checked part is not UTF-8\n", i);
        std::abort();
      }
    }
    next = part.end;
  }
  if (next != column.size()) {
    std::fprintf(stderr, "parts end at row %zu of %zu\n", next, column.size());
    std::abort();
  }
}

void run(const uint8_t* data, size_t size) {
  Forge forge(Input(data, size));
  const uint8_t flags = forge.in.byte();
  const std::string_view format = kFormats[forge.in.byte() % std::size(kFormats)];
  const char* value_format = kFormats[forge.in.byte() % std::size(kFormats)];
  const bool dictionary = flags & 1;
  const ArrowShape shape = flags & 2 ? ArrowShape::kTable : ArrowShape::kColumn;
  const ColumnUse use = static_cast<ColumnUse>((flags >> 2) % 3);

  ArrowSchema values{};
  values.format = value_format;
  ArrowSchema field{};
  field.format = dictionary ? kIndexFormats[forge.in.byte() % std::size(kIndexFormats)] : format.data();
  field.dictionary = dictionary ? &values : nullptr;
  ArrowSchema* fields[] = {&field, &field};
  ArrowSchema table{};
  table.format = "+s";
  table.n_children = 1 + (flags >> 4) % 2;
  table.children = fields;
  const bool in_struct = flags & 0x40;
  const ArrowSchema& schema = in_struct ? table : field;

  const int chunks = forge.in.byte() % 4;
  std::vector<ArrowArray*> arrays;
  for (int c = 0; c < chunks; ++c) {
    forge.child_format = field.format;
    forge.child_values = dictionary ? value_format : nullptr;
    ArrowArray* a =
        in_struct ? forge.array("+s", nullptr, 0) : forge.array(field.format, forge.child_values, 0);
    if (a == nullptr) return;
    arrays.push_back(a);
  }
  try {
    ArrowColumnType type;
    const bool in_place = classify_arrow(schema, use, shape, type);
    Column column;
    for (size_t c = 0; c < arrays.size(); ++c) {
      const auto chunk = static_cast<uint32_t>(c);
      if (in_place) {
        add_arrow_chunk(column, type, *arrays[c], chunk);
      } else {
        count_arrow_nulls(schema, *arrays[c], chunk);
      }
    }
    if (!in_place) return;
    column.finish();
    const bool text = std::string_view(type.cells.python_name) == "str";
    if (flags & 32) {
      read_in_parts(column, text);
      return;
    }
    column.check();
    read_all(column, use, text);
  } catch (const Error&) {
    // refused with a message: fine
  }
}

}  // namespace
}  // namespace vorp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorp::run(data, size);
  return 0;
}
