// Python face of MinHash: thin functions over the core, one table line each.
#include "minhash/minhash_format.h"
#include "module/frame.h"

namespace vorp {
namespace {

using MH = MinHash;

MH construct(uint64_t num_hashes, uint64_t seed) { return MH(num_hashes, seed); }

void add(MH& m, const Item& item) { m.add_bytes(item.bytes()); }
void add_hash(MH& m, uint64_t hash) { m.add_hash(hash); }
void update(MH& m, const Items& items) {
  for (std::string_view item : items) m.add_bytes(item);
}
void update_hashes(MH& m, const Hashes& hashes) {
  for (uint64_t hash : hashes) m.add_hash(hash);
}

double jaccard(const MH& m, const MH& other) { return m.jaccard(other); }
std::pair<double, double> jaccard_interval(const MH& m, const MH& other, double confidence) {
  return m.jaccard_interval(other, confidence);
}

void merge(MH& m, const MH& other) { m.merge(other); }
MH union_of(const MH& a, const MH& b) {
  MH result = a;
  result.merge(b);
  return result;
}
MH copy(const MH& m) { return m; }
void clear(MH& m) { m.clear(); }
Bytes to_bytes(const MH& m) { return persist::to_bytes<MinHashFormat>(m); }
MH from_bytes(const ByteSeq& data) { return persist::from_bytes<MinHashFormat>(data.view()); }
std::string to_json(const MH& m) { return persist::to_json<MinHashFormat>(m); }
MH from_json(const Text& data) { return persist::from_json<MinHashFormat>(data.view()); }
void save(const MH& m, const Text& path) { persist::save<MinHashFormat>(m, path.str()); }
MH load(const Text& path) { return persist::load<MinHashFormat>(path.str()); }

bool is_empty(const MH& m) { return m.is_empty(); }

uint64_t num_hashes(const MH& m) { return m.num_hashes(); }
uint64_t size_in_bytes(const MH& m) { return m.size_in_bytes(); }
uint64_t seed(const MH& m) { return m.seed(); }
std::vector<uint64_t> signature(const MH& m) { return m.signature(); }
double standard_error(const MH& m) { return m.standard_error(); }
std::string repr(const MH& m) { return m.repr(); }

constexpr const char* kDescription =
    "A probabilistic data structure for estimating set similarity using Jaccard index.\n"
    "\n"
    "MinHash creates a compact signature of a set that can be used to estimate\n"
    "the Jaccard similarity between sets without storing the actual elements.";

}  // namespace

void register_minhash(PyObject* module) {
  ClassDef<MH> c("MinHash", "(num_hashes=128, seed=0)", kDescription);
  c.constructor<construct>();
  c.method<"add", add>("add($self, item)\n--\n\nAdd an item to the MinHash signature.");
  c.batch<"update", update>(
      "update($self, items)\n--\n\nAdd multiple items to the signature, releasing the GIL while hashing.");
  c.batch<"update_many", update>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", update_hashes>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"jaccard", jaccard>(
      "jaccard($self, other)\n--\n\nEstimate the Jaccard similarity with another MinHash.\n\n"
      "Returns a value between 0.0 (completely different) and 1.0 (identical).");
  c.method<"query", jaccard>(
      "query($self, other)\n--\n\nQuery similarity with another MinHash (alias for jaccard).");
  c.method<"jaccard_interval", jaccard_interval>(
      "jaccard_interval($self, other, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the Jaccard estimate.");
  c.method<"merge", merge>(
      "merge($self, other)\n--\n\nMerge another MinHash into this one (union of the underlying sets).");
  c.method<"copy", copy>("copy($self)\n--\n\nCreate a deep copy of this MinHash.");
  c.method<"clear", clear>("clear($self)\n--\n\nClear the signature (reset to initial state).");
  c.method<"is_empty", is_empty>(
      "is_empty($self)\n--\n\nCheck if the signature is empty (no items added).");
  c.method<"to_bytes", to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", save>("save($self, path)\n--\n\nSave the signature to a file.");
  c.static_method<"load", load>("load(path)\n--\n\nLoad a signature from a file.");
  c.getter<"num_hashes", num_hashes>("Get the number of hash functions.");
  c.getter<"size_in_bytes", size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", seed>("Get the seed.");
  c.method<"get_signature", signature>(
      "get_signature($self)\n--\n\nGet the signature as a list of integers.");
  c.method<"signature", signature>("signature($self)\n--\n\nGet the signature as a list of integers.");
  c.method<"standard_error", standard_error>(
      "standard_error($self)\n--\n\nGet the standard error of the Jaccard estimate.");
  c.repr<repr>();
  c.union_op<union_of>();
  c.inplace_union<merge>();
  c.finish(module);
}

}  // namespace vorp
