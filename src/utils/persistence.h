// The six persistence calls every class offers, written once. A class
// declares its format in one small struct:
//
//   struct ExampleFormat {
//     using State = Example;
//     using Data = ExampleData;                          // the state record
//     static constexpr std::string_view kTag = "VPEX";   // envelope tag
//     static constexpr uint8_t kVersion = 1;             // envelope version
//     static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
//     // Only for records that carry a version byte of their own:
//     static constexpr RecordVersion kRecordVersion{2, "Unsupported Example data version"};
//   };
//
// and provides `void validate_data(const Data&)`, which raises ValueError
// with the first broken rule. Every load then runs the same steps: decode,
// check the record version (when declared), validate_data, build. By default
// the record written is `s.data()` and a validated record becomes
// `State(std::move(d))`; a state that keeps its data in another shape
// provides `static Data to_record(const State&)` (or any record with the same
// fields) and `static State from_record(Data)`.
//
// A Python file binds the calls of Persistence<ExampleFormat>
// (module/common_methods.h), which forward to persist::to_bytes<F> etc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "utils/bytes.h"
#include "utils/envelope.h"
#include "utils/errors.h"
#include "utils/file_io.h"
#include "utils/huge_pages.h"
#include "utils/json_reader.h"
#include "utils/json_writer.h"
#include "utils/mapped_view.h"

namespace vorp {

// Which rules of a record a load checks: all of them, or only those whose
// cost does not grow with the data.
enum class Rules { kAll, kConstantTime };

// A record's own version byte and the message a different one is refused with.
struct RecordVersion {
  uint8_t value;
  const char* message;
};

namespace persist {

template <class F>
decltype(auto) record(const typename F::State& s) {
  if constexpr (requires { F::to_record(s); }) {
    return F::to_record(s);
  } else {
    return (s.data());
  }
}

// The checks every decoded record passes: its version, then its rules. A
// view opened without verification runs only the rules whose cost does not
// grow with the data (a class with such rules takes a Rules argument).
template <class F, class D>
void check_record(const D& data, Rules rules = Rules::kAll) {
  if constexpr (requires { F::kRecordVersion; }) {
    if (data.version != F::kRecordVersion.value) raise_value(F::kRecordVersion.message);
  }
  if constexpr (requires { validate_data(data, rules); }) {
    validate_data(data, rules);
  } else {
    validate_data(data);
  }
}

// The one way back from a decoded record: version, rules, then the instance.
template <class F>
typename F::State restore(typename F::Data data) {
  check_record<F>(data);
  if constexpr (requires { F::from_record(std::move(data)); }) {
    return F::from_record(std::move(data));
  } else {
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
  // Produced into an uninitialised buffer by the same writer as to_bytes.
  const BytesWriter writer = bytes_writer<F>(s);
  const std::unique_ptr<char[]> bytes(new char[writer.size]);
  prefer_huge_pages(bytes.get(), writer.size);
  writer.write(bytes.get());
  write_file(path, std::string_view(bytes.get(), writer.size), F::kFileErrors);
}

template <class F>
typename F::State load(const std::string& path) {
  const FileBytes bytes = read_file(path, F::kFileErrors);
  return from_bytes<F>(std::string_view(bytes.data(), bytes.size()));
}

// The record a view reads from the binary form in `bytes`, which it leaves
// in place. With `verify` the envelope and its checksum are checked in one
// pass and the record passes every rule load applies, with load's messages;
// without it only the header, the sizes and the rules of constant cost are
// checked, so it costs the same for any size of payload.
template <class F>
typename F::View::Data in_place_record(std::string_view bytes, bool verify) {
  auto data = decode_in_place<typename F::View::Data>(bytes, F::kTag, F::kVersion, verify);
  check_record<F>(data, verify ? Rules::kAll : Rules::kConstantTime);
  return data;
}

// The file at `path`, mapped read-only, as a view (F::View), checked as
// in_place_record says. Every failure raises load's ValueError and leaves
// nothing mapped.
template <class F>
typename F::View open_view(const std::string& path, bool verify) {
  MappedFile file = MappedFile::open(path, F::kFileErrors);
  auto data = in_place_record<F>(file.bytes(), verify);
  return typename F::View(std::move(data), std::move(file), path);
}

// An instance of the state a view reads, as load would give it.
template <class F>
typename F::State copy_of_view(const typename F::View& view) {
  return from_bytes<F>(view.bytes());
}

}  // namespace persist
}  // namespace vorp
