// The 21-byte envelope around every binary form:
//   tag (4 ASCII bytes) | version (u8) | payload length (u64) | XXH3 checksum (u64) | payload
// plus one-line helpers that turn a state record into a whole envelope and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/bytes.h"
#include "utils/errors.h"
#include "utils/payload_codec.h"
#include "utils/record.h"
#include "utils/wide_hash.h"

namespace vorp {

inline constexpr size_t kEnvelopeHeaderSize = 21;
// The ASCII text "VORPSKET" read as a big-endian number.
inline constexpr uint64_t kEnvelopeChecksumSeed = 0x564F5250534B4554ULL;
// Payloads from this size on are checksummed while they are decoded.
inline constexpr size_t kSweptPayloadMin = size_t{64} << 10;

// Header followed by a copy of the payload.
Bytes encode_envelope(std::string_view tag, uint8_t version, std::string_view payload);

namespace detail {
// Allocates header + payload in one buffer and returns the payload's start.
char* start_envelope(Bytes& out, size_t payload_size);
// Fills in the header once the payload bytes are in place.
void finish_envelope(Bytes& out, std::string_view tag, uint8_t version);
// The same for a header at `header`, given the hash of its payload.
void write_header(char* header, size_t payload_size, std::string_view tag, uint8_t version,
                  uint64_t payload_hash);
// Writes the record's payload_size bytes at `payload` and returns their hash;
// a large payload is hashed as it is written, a step at a time.
template <Record R>
uint64_t write_hashed(const R& record, char* payload, size_t payload_size) {
  if (payload_size < kSweptPayloadMin) {
    payload::write_record(record, payload);
    return wide_hash_with_seed(payload, payload_size, kEnvelopeChecksumSeed);
  }
  payload::PayloadSweep sweep(std::string_view(payload, payload_size), kEnvelopeChecksumSeed);
  payload::write_record(record, payload, &sweep);
  return sweep.finish();
}
[[noreturn]] void raise_payload_error(const payload::DecodeError& e);
// The first three checks of an envelope (tag, version, length); returns the
// payload.
std::string_view check_header(std::string_view data, std::string_view tag, uint8_t version);
// The fourth: the checksum field of `data` against the payload's hash.
void check_checksum(std::string_view data, uint64_t payload_hash);
}  // namespace detail

template <Record R>
Bytes encode_record(std::string_view tag, uint8_t version, const R& record) {
  Bytes out;
  const size_t payload_size = payload::record_size(record);
  char* payload = detail::start_envelope(out, payload_size);
  const uint64_t hash = detail::write_hashed(record, payload, payload_size);
  detail::write_header(out.data.data(), payload_size, tag, version, hash);
  return out;
}

// The same envelope written into out, which holds exactly
// kEnvelopeHeaderSize + payload_size bytes (payload_size from record_size).
template <Record R>
void write_envelope(std::string_view tag, uint8_t version, const R& record, size_t payload_size, char* out) {
  const uint64_t hash = detail::write_hashed(record, out + kEnvelopeHeaderSize, payload_size);
  detail::write_header(out, payload_size, tag, version, hash);
}

// The record inside an envelope; payload faults raise
// "Deserialization error: {}". The caller validates the record.
//
// Tag, version, length and checksum are checked in that order, each raising
// ValueError with its own message. A large payload is
// checksummed while it is decoded (each stretch of a large array hashed just
// before it is copied, while it is in cache), and a decoding fault is
// reported only once the checksum has passed. A small one stays in cache
// anyway: it is hashed in one call first, which saves the streaming state.
namespace detail {
// The fields of the payload of `data`, after its checksum when `verify`.
template <Record R>
R read_checked(std::string_view data, std::string_view payload, bool verify) {
  if (verify)
    check_checksum(data, wide_hash_with_seed(payload.data(), payload.size(), kEnvelopeChecksumSeed));
  try {
    return payload::read_record<R>(payload);
  } catch (payload::DecodeError& e) {
    raise_payload_error(e);
  }
}
}  // namespace detail

template <Record R>
R decode_record(std::string_view data, std::string_view tag, uint8_t version) {
  const std::string_view payload = detail::check_header(data, tag, version);
  if (payload.size() < kSweptPayloadMin) return detail::read_checked<R>(data, payload, true);
  payload::PayloadSweep sweep(payload, kEnvelopeChecksumSeed);
  R record{};
  std::optional<payload::DecodeError> fault;
  try {
    record = payload::read_record<R>(payload, &sweep);
  } catch (payload::DecodeError& e) {
    fault = std::move(e);
  }
  detail::check_checksum(data, sweep.finish());
  if (fault) detail::raise_payload_error(*fault);
  return record;
}

// A record whose arrays stay in `data` (utils/in_place.h), for data that
// outlives it, such as a mapped file. The checks and messages are
// decode_record's; with `verify` the checksum is one pass over the payload,
// and without it only the header and the sizes are checked, which costs the
// same for any payload size.
template <Record R>
R decode_in_place(std::string_view data, std::string_view tag, uint8_t version, bool verify) {
  return detail::read_checked<R>(data, detail::check_header(data, tag, version), verify);
}

}  // namespace vorp
