// The six persistence calls every class offers, written once. A class
// describes its format in a small struct:
//
//   struct BloomFormat {
//     using State = BloomFilter;
//     using Data = BloomFilterData;
//     static constexpr std::string_view kTag = "VPBF";
//     static constexpr uint8_t kVersion = 2;
//     static constexpr FileVariant kFiles = FileVariant::A;
//   };
//
// By default the record is `s.data()` and a loaded record passes
// `validate_data(d)` before `State(std::move(d))` builds the instance; a
// format whose state keeps its data differently provides
// `static Data record(const State&)` and `static State restore(Data)`.
//
// A Python file binds the calls of Persistence<BloomFormat>
// (module/common_methods.h), which forward to persist::to_bytes<BloomFormat> etc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
decltype(auto) record(const typename F::State& s) {
  if constexpr (requires { F::record(s); }) {
    return F::record(s);
  } else {
    return (s.data());
  }
}

template <class F>
typename F::State restore(typename F::Data data) {
  if constexpr (requires { F::restore(std::move(data)); }) {
    return F::restore(std::move(data));
  } else {
    validate_data(data);
    return typename F::State(std::move(data));
  }
}

template <class F>
Bytes to_bytes(const typename F::State& s) {
  return encode_record(F::kTag, F::kVersion, record<F>(s));
}

// to_bytes as a writer (utils/bytes.h). A record that is a view of the
// state is read when the writer runs, which the frame does before it gives
// the instance back; a record built anew is owned by the writer.
template <class F>
BytesWriter bytes_writer(const typename F::State& s) {
  using Rec = std::remove_cvref_t<decltype(record<F>(s))>;
  if constexpr (std::is_lvalue_reference_v<decltype(record<F>(s))>) {
    const Rec* rec = &record<F>(s);
    const size_t payload_size = payload::record_size(*rec);
    return {kEnvelopeHeaderSize + payload_size, [rec, payload_size](char* out) {
              write_envelope(F::kTag, F::kVersion, *rec, payload_size, out);
            }};
  } else {
    auto rec = std::make_shared<const Rec>(record<F>(s));
    const size_t payload_size = payload::record_size(*rec);
    return {kEnvelopeHeaderSize + payload_size, [rec, payload_size](char* out) {
              write_envelope(F::kTag, F::kVersion, *rec, payload_size, out);
            }};
  }
}

template <class F>
typename F::State from_bytes(std::string_view data) {
  return restore<F>(decode_record<typename F::Data>(data, F::kTag, F::kVersion));
}

template <class F>
std::string to_json(const typename F::State& s) {
  return record_to_json(record<F>(s));
}

template <class F>
typename F::State from_json(std::string_view text) {
  return restore<F>(record_from_json<typename F::Data>(text));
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
