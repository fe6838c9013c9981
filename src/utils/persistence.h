// The six persistence calls every class offers, written once. A class
// describes its format in a small struct:
//
//   struct BloomFormat {
//     using State = BloomFilter;
//     using Data = BloomFilterData;
//     static constexpr std::string_view kTag = "VPBF";
//     static constexpr uint8_t kVersion = 2;
//     static constexpr FileVariant kFiles = FileVariant::A;
//     static const Data& record(const State& s) { return s.data(); }   // or by value
//     static State restore(Data d);   // validate_data, then build
//   };
//
// and its Python file binds the calls of Persistence<BloomFormat>
// (module/common_methods.h), which forward to persist::to_bytes<BloomFormat> etc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/bytes.h"
#include "utils/envelope.h"
#include "utils/file_io.h"
#include "utils/json_reader.h"
#include "utils/json_writer.h"

namespace vorp {

// Which file messages a class uses (see file_io.h).
enum class FileVariant { A, B };

namespace persist {

template <class F>
Bytes to_bytes(const typename F::State& s) {
  return encode_record(F::kTag, F::kVersion, F::record(s));
}

template <class F>
typename F::State from_bytes(std::string_view data) {
  return F::restore(decode_record<typename F::Data>(data, F::kTag, F::kVersion));
}

template <class F>
std::string to_json(const typename F::State& s) {
  return record_to_json(F::record(s));
}

template <class F>
typename F::State from_json(std::string_view text) {
  return F::restore(record_from_json<typename F::Data>(text));
}

template <class F>
void save(const typename F::State& s, const std::string& path) {
  const Bytes bytes = to_bytes<F>(s);
  if constexpr (F::kFiles == FileVariant::A) {
    write_file_a(path, bytes.data);
  } else {
    write_file_b(path, bytes.data);
  }
}

template <class F>
typename F::State load(const std::string& path) {
  if constexpr (F::kFiles == FileVariant::A) {
    return from_bytes<F>(read_file_a(path));
  } else {
    return from_bytes<F>(read_file_b(path));
  }
}

}  // namespace persist
}  // namespace vorp
