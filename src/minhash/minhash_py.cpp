// Python face of MinHash: one table line per method over the core.
#include "frame/common_methods.h"
#include "frame/frame.h"
#include "minhash/minhash_format.h"
#include "module/classes.h"
#include "module/item_methods.h"

namespace vorp {
namespace {

using MH = MinHash;

constexpr const char* kMinHashDescription =
    "A probabilistic data structure for estimating set similarity using Jaccard index.\n"
    "\n"
    "MinHash creates a compact signature of a set that can be used to estimate\n"
    "the Jaccard similarity between sets without storing the actual elements.";

}  // namespace

// Builds the Python class from the member table; finish comes last, once the table is complete.
template <>
void register_class<MinHash>(PyObject* module) {
  ClassDef<MH> c("MinHash", kMinHashDescription);
  c.constructor<"(num_hashes=128, seed=0)", construct_with<MH, uint64_t, uint64_t>>();
  c.method<"add($self, item)\n--\n\nAdd an item to the MinHash signature.", on_item<&MH::add_item>>();
  // Slots keep minimums, so neither the order of items nor repeated items change the resulting
  // signature.
  c.batch<"update($self, items)\n--\n\nAdd multiple items to the signature, releasing the GIL while hashing.",
          on_each_once<&MH::add_item, Items>>();
  // Bound to the same function as update, so the two names give identical results.
  c.batch<"update_many($self, items)\n--\n\nAdd multiple items using the optimized batch path.",
          on_each_once<&MH::add_item, Items>>();
  // The hash is mixed with each slot seed by a different rule from add's. Sketches to be compared
  // should therefore be filled by the same rule: adding an item to one and its hash to the other
  // gives unrelated slots.
  c.method<"add_hash($self, hash)\n--\n\nAdd a caller-provided 64-bit hash.", &MH::add_hash>();
  c.batch<"update_hashes($self, hashes)\n--\n\nAdd caller-provided 64-bit hashes.",
          on_each<&MH::add_hash, Hashes>>();
  c.method<
      "jaccard($self, other)\n--\n\nEstimate the Jaccard similarity with another MinHash.\n\n"
      "Returns a value between 0.0 (completely different) and 1.0 (identical).",
      &MH::jaccard>();
  // Shares jaccard's function, so it raises the same ValueError when num_hashes or seed differ.
  c.method<"query($self, other)\n--\n\nQuery similarity with another MinHash (alias for jaccard).",
           &MH::jaccard>();
  // The result is a pair of lower and upper bound, cut to the range 0.0 to 1.0.
  c.method<
      "jaccard_interval($self, other, confidence=0.95)\n--\n\n"
      "Approximate normal confidence interval for the Jaccard estimate.",
      &MH::jaccard_interval>();
  c.method<"merge($self, other)\n--\n\nMerge another MinHash into this one (union of the underlying sets).",
           &MH::merge>();
  c.method<"copy($self)\n--\n\nCreate a deep copy of this MinHash.", copy_of<MH>>();
  c.method<"clear($self)\n--\n\nClear the signature (reset to initial state).", &MH::clear>();
  c.method<"is_empty($self)\n--\n\nCheck if the signature is empty (no items added).", &MH::is_empty>();
  // MinHashFormat supplies the record type, tag and versions for the binary, JSON and file forms.
  // A new field in the record has to be described in MinHashData and, where it has rules, checked
  // in validate_data.
  c.persistence<MinHashFormat>("Serialize to bytes.", "Deserialize from bytes.", "Serialize to JSON string.",
                               "Deserialize from JSON string.", "Save the signature to a file.",
                               "Load a signature from a file.");
  c.getter<"num_hashes", &MH::num_hashes>("Get the number of hash functions.");
  // Counts the slots only, at 8 bytes each: 1024 for the default 128 hashes, without the object
  // around them.
  c.getter<"size_in_bytes", &MH::size_in_bytes>("Get the memory footprint in bytes.");
  c.getter<"seed", &MH::seed>("Get the seed.");
  // Both this name and signature below are bound to the same accessor, and both are methods, not
  // attributes.
  c.method<"get_signature($self)\n--\n\nGet the signature as a list of integers.", &MH::signature>();
  c.method<"signature($self)\n--\n\nGet the signature as a list of integers.", &MH::signature>();
  c.method<"standard_error($self)\n--\n\nGet the standard error of the Jaccard estimate.",
           &MH::standard_error>();
  c.repr<&MH::repr>();
  // The union works on a merged copy and leaves both operands as they were, while the in-place
  // form runs merge on the left operand itself. Operands with different num_hashes or seed raise
  // ValueError.
  c.union_op<merged_copy<MH, &MH::merge>>();
  c.inplace_union<&MH::merge>();
  c.finish(module);
}

}  // namespace vorp
