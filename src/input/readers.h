// The readers of column cells (input/cells.h says what a reader is), and the
// dispatch from a run to its reader. A run names its reader by its position
// in this list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "input/bool_reader.h"
#include "input/cells.h"
#include "input/dictionary_reader.h"
#include "input/fixed_reader.h"
#include "input/integer_reader.h"
#include "input/offsets_reader.h"
#include "input/ucs4_reader.h"
#include "input/view_reader.h"

namespace vorp {

template <class... R>
struct ReaderList {
  static constexpr size_t kSize = sizeof...(R);

  template <class T>
  static constexpr uint8_t index_of() {
    uint8_t i = 0;
    bool found = ((std::is_same_v<T, R> ? true : (++i, false)) || ...);
    return found ? i : UINT8_MAX;
  }

  // fn.template operator()<R>() for the reader at `id`; false for none.
  template <class Fn>
  static bool visit(uint8_t id, Fn&& fn) {
    uint8_t i = 0;
    return ((id == i++ ? (fn.template operator()<R>(), true) : false) || ...);
  }
};

// The order is the order in which Arrow formats are offered to takes().
using Readers = ReaderList<OffsetsReader<int32_t>, OffsetsReader<int64_t>, ViewReader, FixedReader,
                           BoolReader, IntegerReader, Ucs4Reader, DictionaryReader>;

template <class R>
inline constexpr uint8_t kReaderId = Readers::index_of<R>();

// The item bytes of cell j of a run (run.offset included), by its reader.
std::string_view read_cell(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept;

// The item bytes of cell j, the common layouts (kInline) read here and the
// rest through read_cell.
inline std::string_view read_cell_inline(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept {
  return [&]<class... R>(ReaderList<R...>) {
    std::string_view out;
    const bool read =
        ((R::kInline && run.reader == kReaderId<R> ? (out = R::bytes(run, j, ring), true) : false) || ...);
    return read ? out : read_cell(run, j, ring);
  }(Readers{});
}

}  // namespace vorp
