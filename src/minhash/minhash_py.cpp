// Python face of MinHash: one table line per method over the core.
#include "minhash/minhash_format.h"
#include "module/common_methods.h"
#include "module/frame.h"

namespace vorp {
namespace {

using MH = MinHash;
using Persist = Persistence<MinHashFormat>;

constexpr const char* kDescription =
    "A probabilistic data structure for estimating set similarity using Jaccard index.\n"
    "\n"
    "MinHash creates a compact signature of a set that can be used to estimate\n"
    "the Jaccard similarity between sets without storing the actual elements.";

}  // namespace

void register_minhash(PyObject* module) {
  ClassDef<MH> c("MinHash", "(num_hashes=128, seed=0)", kDescription);
  c.constructor<construct_with<MH, uint64_t, uint64_t>>();
  c.method<"add", on_item<&MH::add_item>>("add($self, item)\n--\n\nAdd an item to the MinHash signature.");
  c.batch<"update", on_each_once<&MH::add_item, Items>>(
      "update($self, items)\n--\n\nAdd multiple items to the signature, releasing the GIL while hashing.");
  c.batch<"update_many", on_each_once<&MH::add_item, Items>>(
      "update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.");
  c.method<"add_hash", &MH::add_hash>("add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.");
  c.batch<"update_hashes", on_each<&MH::add_hash, Hashes>>(
      "update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.");
  c.method<"jaccard", &MH::jaccard>(
      "jaccard($self, other)\n--\n\nEstimate the Jaccard similarity with another MinHash.\n\n"
      "Returns a value between 0.0 (completely different) and 1.0 (identical).");
  c.method<"query", &MH::jaccard>(
      "query($self, other)\n--\n\nQuery similarity with another MinHash (alias for jaccard).");
  c.method<"jaccard_interval", &MH::jaccard_interval>(
      "jaccard_interval($self, other, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the Jaccard estimate.");
  c.method<"merge", &MH::merge>(
      "merge($self, other)\n--\n\nMerge another MinHash into this one (union of the underlying sets).");
  c.method<"copy", copy_of<MH>>("copy($self)\n--\n\nCreate a deep copy of this MinHash.");
  c.method<"clear", &MH::clear>("clear($self)\n--\n\nClear the signature (reset to initial state).");
  c.method<"is_empty", &MH::is_empty>(
      "is_empty($self)\n--\n\nCheck if the signature is empty (no items added).");
  c.method<"to_bytes", &Persist::to_bytes>("to_bytes($self)\n--\n\nSerialize to bytes.");
  c.static_method<"from_bytes", &Persist::from_bytes>("from_bytes(data)\n--\n\nDeserialize from bytes.");
  c.method<"to_json", &Persist::to_json>("to_json($self)\n--\n\nSerialize to JSON string.");
  c.static_method<"from_json", &Persist::from_json>("from_json(data)\n--\n\nDeserialize from JSON string.");
  c.method<"save", &Persist::save>("save($self, path)\n--\n\nSave the signature to a file.");
  c.static_method<"load", &Persist::load>("load(path)\n--\n\nLoad a signature from a file.");
  c.getter<"num_hashes", &MH::num_hashes>("Get the number of hash functions.");
  c.getter<"size_in_bytes", &MH::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &MH::seed>("Get the seed.");
  c.method<"get_signature", &MH::signature>(
      "get_signature($self)\n--\n\nGet the signature as a list of integers.");
  c.method<"signature", &MH::signature>("signature($self)\n--\n\nGet the signature as a list of integers.");
  c.method<"standard_error", &MH::standard_error>(
      "standard_error($self)\n--\n\nGet the standard error of the Jaccard estimate.");
  c.repr<&MH::repr>();
  c.union_op<merged_copy<MH, &MH::merge>>();
  c.inplace_union<&MH::merge>();
  c.finish(module);
}

}  // namespace vorp
