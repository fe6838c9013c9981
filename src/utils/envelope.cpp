/*
 * Builds and checks the fixed header in front of a binary payload. When writing, the buffer is
 * sized first, the payload filled in, and the hash taken last, so finish_envelope must follow the
 * final payload byte. When reading, check_header has to pass before check_checksum, which reads
 * its field without testing the size.
 */
#include "utils/envelope.h"

#include <cstring>

#include "utils/wide_hash.h"

namespace vorp {

namespace {

void put_u64(char* out, uint64_t v) {
  // Shifting fixes little-endian order on every host: 0x0102 is stored as 02 01 and six zero
  // bytes.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
}

uint64_t get_u64(const char* in) {
  uint64_t v = 0;
  // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set higher bits
  // of v.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

}  // namespace

namespace detail {

char* start_envelope(Bytes& out, size_t payload_size) {
  out.data.resize(kEnvelopeHeaderSize + payload_size);
  return out.data.data() + kEnvelopeHeaderSize;
}

void finish_envelope(Bytes& out, std::string_view tag, uint8_t version) {
  const size_t payload_size = out.data.size() - kEnvelopeHeaderSize;
  write_header(
      out.data.data(), payload_size, tag, version,
      wide_hash_with_seed(out.data.data() + kEnvelopeHeaderSize, payload_size, kEnvelopeChecksumSeed));
}

void write_header(char* header, size_t payload_size, std::string_view tag, uint8_t version,
                  uint64_t payload_hash) {
  // Copies four bytes whatever the view's length, so the tag needs at least four; check_header
  // matches only a tag of exactly four.
  std::memcpy(header, tag.data(), 4);
  header[4] = static_cast<char>(version);
  put_u64(header + 5, payload_size);
  put_u64(header + 13, payload_hash);
}

void raise_payload_error(const payload::DecodeError& e) { raise_value("Deserialization error: " + e.what); }

}  // namespace detail

Bytes encode_envelope(std::string_view tag, uint8_t version, std::string_view payload) {
  Bytes out;
  char* dst = detail::start_envelope(out, payload.size());
  // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
  if (!payload.empty()) std::memcpy(dst, payload.data(), payload.size());
  detail::finish_envelope(out, tag, version);
  return out;
}

std::string_view detail::check_header(std::string_view data, std::string_view tag, uint8_t version) {
  // The size test comes first and keeps the fixed-offset reads below within the data.
  if (data.size() < kEnvelopeHeaderSize || data.substr(0, 4) != tag) {
    raise_value("invalid Vorp binary format");
  }
  const auto found = static_cast<unsigned char>(data[4]);
  if (found != version) {
    raise_value("unsupported binary format version: " + std::to_string(found) + " (expected " +
                std::to_string(version) + ")");
  }
  std::string_view payload = data.substr(kEnvelopeHeaderSize);
  // Compared against the bytes actually present, so no length can wrap.
  if (get_u64(data.data() + 5) != payload.size()) {
    raise_value("binary payload length does not match header");
  }
  return payload;
}

void detail::check_checksum(std::string_view data, uint64_t payload_hash) {
  if (payload_hash != get_u64(data.data() + 13)) raise_value("binary payload checksum mismatch");
}

}  // namespace vorp
