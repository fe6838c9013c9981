// libFuzzer target for every decoder of untrusted input: the binary form
// (from_bytes) and the JSON form (from_json) of each class, plus a sample
// record that uses every field kind.
//
// Input layout: byte 0 selects the decoder (low 7 bits, modulo the registry
// size); bit 7 set feeds the rest as raw bytes, clear wraps it in a valid
// envelope first so the payload decoder is reached. Anything a decoder
// accepts must survive a round trip through both forms unchanged; a
// violation aborts. Set VORP_FUZZ_DECODER to a name (substring) to fuzz
// only the matching decoders. Set VORP_FUZZ_LARGE_SEEDS to a corpus
// directory to have seeds over 64 KiB written there first (large states,
// whose payloads take the codec's step-by-step copy and the wide checksum),
// which no hand-made seed covers.
//
// To add a class: include its format header and add two lines to kDecoders.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloom/bloom_format.h"
#include "count_min_sketch/count_min_sketch_format.h"
#include "counting_bloom/counting_bloom_format.h"
#include "cuckoo/cuckoo_format.h"
#include "hyperloglog/hyperloglog_format.h"
#include "lsh/minhash_lsh_format.h"
#include "minhash/minhash_format.h"
#include "sample_record.h"
#include "scalable_bloom/scalable_bloom_format.h"
#include "topk/topk_format.h"
#include "utils/errors.h"
#include "utils/payload_codec.h"
#include "utils/persistence.h"

namespace vorp {
namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
  }
}

template <class F>
void round_trips(const typename F::State& s) {
  const Bytes once = persist::to_bytes<F>(s);
  require(persist::to_bytes<F>(persist::from_bytes<F>(once.data)).data == once.data, "bytes");
  require(persist::to_bytes<F>(persist::from_json<F>(persist::to_json<F>(s))).data == once.data, "json");
}

template <class F>
void bytes_case(std::string_view input, bool raw) {
  const std::string data = raw ? std::string(input) : encode_envelope(F::kTag, F::kVersion, input).data;
  std::optional<typename F::State> s;
  try {
    s.emplace(persist::from_bytes<F>(data));
  } catch (const Error&) {
    return;  // rejected with a message: fine
  }
  round_trips<F>(*s);
}

template <class F>
void json_case(std::string_view text, bool) {
  // Python hands the reader valid UTF-8 only.
  if (!payload::utf8_error(text).empty()) return;
  std::optional<typename F::State> s;
  try {
    s.emplace(persist::from_json<F>(text));
  } catch (const Error&) {
    return;
  }
  round_trips<F>(*s);
}

// The sample record has no class: it exercises the codecs alone.
using sample::SampleData;

std::string sample_payload(const SampleData& r) { return encode_record("SMPL", 1, r).data; }

bool all_finite(const SampleData& r) {
  if (!std::isfinite(r.ratio)) return false;
  for (const auto& e : r.entries) {
    if (e.weight && !std::isfinite(*e.weight)) return false;
  }
  return true;
}

void sample_round_trips(const SampleData& r) {
  const std::string once = sample_payload(r);
  require(sample_payload(decode_record<SampleData>(once, "SMPL", 1)) == once, "sample bytes");
  bool text_ok = all_finite(r);
  for (const auto& e : r.entries) text_ok = text_ok && payload::utf8_error(e.item).empty();
  if (text_ok) {
    require(sample_payload(record_from_json<SampleData>(record_to_json(r))) == once, "sample json");
  }
}

void sample_bytes_case(std::string_view input, bool) {
  std::optional<SampleData> r;
  try {
    r.emplace(decode_record<SampleData>(encode_envelope("SMPL", 1, input).data, "SMPL", 1));
  } catch (const Error&) {
    return;
  }
  sample_round_trips(*r);
}

void sample_json_case(std::string_view text, bool) {
  if (!payload::utf8_error(text).empty()) return;
  std::optional<SampleData> r;
  try {
    r.emplace(record_from_json<SampleData>(text));
  } catch (const Error&) {
    return;
  }
  sample_round_trips(*r);
}

struct Decoder {
  const char* name;
  void (*run)(std::string_view input, bool raw);
};

const Decoder kDecoders[] = {
    {"BloomFilter bytes", bytes_case<BloomFormat>},
    {"BloomFilter json", json_case<BloomFormat>},
    {"sample bytes", sample_bytes_case},
    {"sample json", sample_json_case},
    {"HyperLogLog bytes", bytes_case<HyperLogLogFormat>},
    {"HyperLogLog json", json_case<HyperLogLogFormat>},
    {"MinHash bytes", bytes_case<MinHashFormat>},
    {"MinHash json", json_case<MinHashFormat>},
    {"CountingBloomFilter bytes", bytes_case<CountingBloomFormat>},
    {"CountingBloomFilter json", json_case<CountingBloomFormat>},
    {"ScalableBloomFilter bytes", bytes_case<ScalableBloomFormat>},
    {"ScalableBloomFilter json", json_case<ScalableBloomFormat>},
    {"CuckooFilter bytes", bytes_case<CuckooFormat>},
    {"CuckooFilter json", json_case<CuckooFormat>},
    {"CountMinSketch bytes", bytes_case<CountMinSketchFormat>},
    {"CountMinSketch json", json_case<CountMinSketchFormat>},
    {"TopK bytes", bytes_case<TopKFormat>},
    {"TopK json", json_case<TopKFormat>},
    {"MinHashLSH bytes", bytes_case<MinHashLSHFormat>},
    {"MinHashLSH json", json_case<MinHashLSHFormat>},
};

std::vector<const Decoder*> selected_decoders() {
  std::vector<const Decoder*> out;
  const char* only = std::getenv("VORP_FUZZ_DECODER");
  for (const Decoder& d : kDecoders) {
    if (only == nullptr || std::strstr(d.name, only) != nullptr) out.push_back(&d);
  }
  if (out.empty()) {
    std::fprintf(stderr, "no decoder matches VORP_FUZZ_DECODER=%s; known:\n", only);
    for (const Decoder& d : kDecoders) std::fprintf(stderr, "  %s\n", d.name);
    std::exit(2);
  }
  return out;
}

// Writes one seed: the selector of the decoder `name` (raw bytes), then
// `bytes`; nothing when that decoder is not selected.
void write_seed(const char* dir, const char* name, const std::string& bytes) {
  const std::vector<const Decoder*> decoders = selected_decoders();
  for (size_t i = 0; i < decoders.size(); ++i) {
    if (std::strcmp(decoders[i]->name, name) != 0) continue;
    const std::string path = std::string(dir) + "/large " + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fputc(static_cast<int>(0x80 | i), f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void write_large_seeds(const char* dir) {
  BloomFilter bloom = BloomFilter::create(std::nullopt, 0.01, uint64_t{700'000}, 3, 7);
  HyperLogLog hll(17, 7);
  CountMinSketch cms(2048, 5, 7);
  for (int i = 0; i < 5000; ++i) {
    const std::string item = "item-" + std::to_string(i);
    bloom.add_item(item);
    hll.add_item(item);
    cms.add_bytes(item, 1 + static_cast<uint64_t>(i % 7));
  }
  write_seed(dir, "BloomFilter bytes", persist::to_bytes<BloomFormat>(bloom).data);
  write_seed(dir, "HyperLogLog bytes", persist::to_bytes<HyperLogLogFormat>(hll).data);
  write_seed(dir, "CountMinSketch bytes", persist::to_bytes<CountMinSketchFormat>(cms).data);
}

}  // namespace
}  // namespace vorp

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("VORP_FUZZ_LARGE_SEEDS")) vorp::write_large_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const vorp::Decoder*> decoders = vorp::selected_decoders();
  if (size == 0) return 0;
  const vorp::Decoder* d = decoders[(data[0] & 0x7F) % decoders.size()];
  d->run(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), (data[0] & 0x80) != 0);
  return 0;
}
