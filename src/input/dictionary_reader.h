// Arrow dictionary-encoded columns: integer indices (buffers: validity,
// indices) into a dictionary of values, itself a run read by the reader of
// its own type. Chosen from the schema's dictionary rather than from a
// format of its own (input/arrow_column.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "input/cells.h"

namespace vorp {

struct DictionaryReader : ValuesBufferReader {
  static bool takes(std::string_view, CellType&) noexcept { return false; }
  // Every index lies within the dictionary (ValueError otherwise).
  static void check(const ColumnRun& run);

  // The dictionary position of cell j. Once checked, indices lie in
  // 0 .. dictionary length - 1, so their sign does not matter.
  static size_t index(const ColumnRun& run, int64_t j) noexcept {
    switch (run.width) {
      case 1:
        return run.is_signed ? static_cast<size_t>(static_cast<int8_t>(run.values[j])) : run.values[j];
      case 2:
        return index_at<uint16_t>(run, j);
      case 4:
        return index_at<uint32_t>(run, j);
      default:
        return index_at<uint64_t>(run, j);
    }
  }
  static std::string_view bytes(const ColumnRun& run, int64_t j, const TextRing& ring) noexcept;

 private:
  template <class T>
  static size_t index_at(const ColumnRun& run, int64_t j) noexcept {
    T v;
    std::memcpy(&v, run.values + j * static_cast<int64_t>(sizeof(T)), sizeof v);
    return static_cast<size_t>(v);
  }
};

}  // namespace vorp
