/*
 * Keeps a column as runs laid end to end and passes each read, check or size question to the run's
 * own reader through Readers::visit. Runs and dictionaries are added first, then finish() sizes
 * the one text ring they share, and the buffers are checked before cells are read. The check is
 * done at once by check(), or split between check_ahead() and later check_part() calls. Run
 * lookups remember their last result in current_, which changes even in const methods.
 */
#include "input/column.h"

#include <algorithm>
#include <concepts>

#include "utils/errors.h"

namespace vorp {
namespace {

// Whether two runs read the very same cells.
bool same_cells(const ColumnRun& a, const ColumnRun& b) noexcept {
  // Compares addresses, not contents, so equal values in another buffer count as different. The
  // chunk number is left out because chunks may share one dictionary. The variadic counts must
  // match before std::equal, which reads as many pointers from b as a has.
  return a.reader == b.reader && a.length == b.length && a.offset == b.offset && a.values == b.values &&
         a.data == b.data && a.width == b.width && a.is_signed == b.is_signed && a.stride == b.stride &&
         a.cell_bytes == b.cell_bytes && a.variadic_count == b.variadic_count &&
         std::equal(a.variadic, a.variadic + a.variadic_count, b.variadic);
}

}  // namespace

// Where a run comes from, for errors.
static std::string place_of(const ColumnRun& run) {
  return (run.of_dictionary ? "dictionary of chunk " : "chunk ") + std::to_string(run.chunk);
}

void raise_malformed_cell(const ColumnRun& run, int64_t j, const std::string& what) {
  // j includes the run's offset: with offset 100, cell 103 is reported as index 3.
  raise_value("malformed Arrow column: " + what + " (" + place_of(run) + ", index " +
              std::to_string(j - run.offset) + ")");
}

void raise_malformed_run(const ColumnRun& run, const std::string& what) {
  raise_value("malformed Arrow column: " + what + " (" + place_of(run) + ")");
}

void raise_malformed_chunk(uint32_t chunk, const std::string& what) {
  raise_value("malformed Arrow column: " + what + " (chunk " + std::to_string(chunk) + ")");
}

std::string_view read_cell(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept {
  std::string_view out;
  Readers::visit(run.reader, [&]<class R>() { out = R::bytes(run, j, ring); });
  return out;
}

void Column::add_run(ColumnRun run) {
  // Runs of 5 and 3 elements start at 0 and 5. These ascending starts are what find_run()
  // searches.
  run.start = size_;
  runs_.push_back(run);
  size_ += run.length;
}

const ColumnRun& Column::add_dictionary(const ColumnRun& values) {
  // Only the latest dictionary is compared, so A, A, B, A is kept as three entries. The deque does
  // not move its elements when it grows, so runs can go on pointing at the returned one.
  if (!dictionaries_.empty() && same_cells(values, dictionaries_.back())) return dictionaries_.back();
  ColumnRun& kept = dictionaries_.emplace_back(values);
  kept.start = 0;
  kept.dictionary_id = dictionaries_.size() - 1;
  return kept;
}

void Column::finish() {
  if (runs_.empty()) runs_.push_back(ColumnRun{});  // so run_for() always has a run to look at
  // One slot size serves all readers, so the largest need wins: needs of 0, 12 and 20 bytes give
  // 16 slots of 20.
  size_t slot_bytes = 0;
  auto need = [&](const ColumnRun& run) {
    Readers::visit(run.reader, [&]<class R>() { slot_bytes = std::max(slot_bytes, R::ring_bytes(run)); });
  };
  for (const ColumnRun& run : runs_) {
    if (run.length != 0) need(run);
  }
  for (const ColumnRun& values : dictionaries_) need(values);
  ring_.reserve(slot_bytes);
}

void Column::clear() noexcept {
  runs_.clear();
  dictionaries_.clear();
  size_ = 0;
  // A remembered index from the old runs could lie past the end of the next, shorter list.
  current_ = 0;
}

namespace {

// A reader needs both functions with these exact return types, otherwise its runs are checked
// whole.
template <class R>
concept ChecksRows = requires(const ColumnRun& run, size_t i) {
  { R::check_rows(run, i, i) } -> std::same_as<RowBytes>;
  { R::span_bytes(run) } -> std::same_as<size_t>;
};

// Every reader's check of the dictionaries and runs, but for the runs whose
// reader can check a part at a time when those are left to check_part().
void check_runs(const std::deque<ColumnRun>& dictionaries, const std::vector<ColumnRun>& runs,
                ColumnCheck check) {
  for (const ColumnRun& values : dictionaries) {
    if (values.length != 0) Readers::visit(values.reader, [&]<class R>() { R::check(values); });
  }
  for (const ColumnRun& run : runs) {
    if (run.length == 0) continue;
    Readers::visit(run.reader, [&]<class R>() {
      // Readers that cannot check by rows are done here in either mode, as check_part() does
      // nothing for them.
      if (check == ColumnCheck::kWhole || !ChecksRows<R>) R::check(run);
    });
  }
}

}  // namespace

// Dictionary values are read in any order: check_ahead() checks them all too.
void Column::check() const { check_runs(dictionaries_, runs_, ColumnCheck::kWhole); }
void Column::check_ahead() const { check_runs(dictionaries_, runs_, ColumnCheck::kInParts); }

Column::Part Column::check_part(size_t begin) const {
  // The caller continues from part.end, and a start at or past the end of the column gives an
  // empty part. A part stays within one run.
  if (begin >= size_) return {begin, begin, {}};
  const ColumnRun& run = run_for(begin);
  Part part{begin, run.start + run.length, {}};
  Readers::visit(run.reader, [&]<class R>() {
    if constexpr (ChecksRows<R>) {
      // As many rows as take about kPartBytes at the run's average.
      const size_t row_bytes = std::max<size_t>(R::span_bytes(run) / run.length, 1);
      // The inner minimum of one row lets a row larger than kPartBytes still move the part
      // forward, and the one-byte floor on row_bytes prevents a division by zero.
      part.end = std::min(part.end, begin + std::max<size_t>(kPartBytes / row_bytes, 1));
      part.bytes = R::check_rows(run, begin - run.start, part.end - run.start);
    }
  });
  return part;
}

size_t Column::part_checked_bytes() const noexcept {
  size_t bytes = 0;
  for (const ColumnRun& run : runs_) {
    if (run.length == 0) continue;
    Readers::visit(run.reader, [&]<class R>() {
      if constexpr (ChecksRows<R>) bytes += R::span_bytes(run);
    });
  }
  return bytes;
}

const ColumnRun& Column::find_run(size_t i) const noexcept {
  // Finds the last run starting at or before i, which passes over empty runs: with starts 0, 5, 5
  // and lengths 5, 0, 3, element 5 is in the third. The first run starts at 0 and finish() leaves
  // at least one, so stepping back one is valid.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                             [](size_t index, const ColumnRun& run) { return index < run.start; });
  current_ = static_cast<size_t>(it - runs_.begin()) - 1;
  return runs_[current_];
}

void Column::read_hashes(std::vector<uint64_t>& out) const {
  out.resize(size_);
  uint64_t* dest = out.data();
  for (const ColumnRun& run : runs_) {
    if (run.length == 0) continue;
    // The run's reader number is not consulted, so the column must hold plain integers, as
    // ColumnUse::kHashes demands.
    IntegerReader::read_hashes(run, dest);
    dest += run.length;
  }
}

}  // namespace vorp
