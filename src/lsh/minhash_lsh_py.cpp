// Python face of MinHashLSH (vorp._native): one table line per member over
// the core; keys and signatures convert in package/lsh_args.h.
#include <array>
#include <optional>
#include <utility>

#include "frame/common_methods.h"
#include "frame/frame.h"
#include "lsh/minhash_lsh_format.h"
#include "package/classes.h"
#include "package/lsh_args.h"

namespace vorp {
namespace {

using LSH = MinHashLSH;

// Worked case of the curve: with 32 bands of 4 rows, a pair of similarity 0.5 agrees on one band
// with chance 0.5**4 = 0.0625, and on at least one band with 1 - 0.9375**32, about 0.87.
constexpr const char* kMinHashLSHDescription =
    "A MinHash LSH index: finds the stored signatures similar to a query, and the\n"
    "similar pairs among all of them, without comparing every pair.\n"
    "\n"
    "Signatures are cut into `bands` bands of `rows` slots; two signatures are\n"
    "candidates when any band is equal. Unless given, bands and rows minimise\n"
    "weights[0] * (false-positive area below `threshold`) + weights[1] *\n"
    "(false-negative area above it) of the curve 1 - (1 - s**rows)**bands.\n"
    "Keys are str, bytes or int and come back as they were given.";

// Parameters stand in the order of the signature string given to the constructor below. An empty
// bands or rows stands for None and leaves that choice to the core.
LSH make(double threshold, uint64_t num_hashes, std::array<double, 2> weights, std::optional<uint64_t> bands,
         std::optional<uint64_t> rows, uint64_t seed) {
  return LSH(threshold, num_hashes, weights, bands, rows, seed);
}

void insert(LSH& s, const KeyArg& key, const SignatureArg& minhash) { s.insert(key.key(), minhash.rows()); }

// The batch goes down in one call, not as a loop over insert, so that a bad row cannot leave
// earlier rows added.
void insert_many(LSH& s, const KeysArg& keys, const SignatureBatchArg& signatures) {
  s.insert_many(keys.keys(), signatures.rows());
}

// The core answers with entry ids, which mean something only for this index, so the result carries
// a pointer to it beside them.
KeyList query(const LSH& s, const SignatureArg& minhash) { return {&s, s.query(minhash.rows())}; }

KeyLists query_many(const LSH& s, const SignatureBatchArg& signatures) {
  return {&s, s.query_many(signatures.rows())};
}

// The core reports a missing key by returning false; here that becomes a KeyError holding the very
// object the caller passed, not its converted form. The Python error is set before the throw
// because PythonErrorSet carries no message of its own.
void remove(LSH& s, const KeyArg& key) {
  if (s.remove(key.key())) return;
  PyErr_SetObject(PyExc_KeyError, key.object());
  throw PythonErrorSet{};
}

bool contains(const LSH& s, const KeyArg& key) { return s.contains(key.key()); }

// Relies on the ids in use being exactly 0 to size() - 1, also after a removal: three entries give
// 0, 1, 2, and an empty index gives an empty list.
KeyList keys(const LSH& s) {
  std::vector<uint32_t> ids(s.size());
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint32_t>(i);
  return {&s, std::move(ids)};
}

// An empty min_jaccard applies no similarity filter, which differs from passing a number.
KeyPairs candidate_pairs(const LSH& s, std::optional<double> min_jaccard) {
  return {&s, s.candidate_pairs(min_jaccard)};
}

// Keeps the constructor's order: false positives first, false negatives second.
std::pair<double, double> weights(const LSH& s) { return {s.weights()[0], s.weights()[1]}; }

}  // namespace

template <>
void register_class<MinHashLSH>(PyObject* module) {
  ClassDef<LSH> c("MinHashLSH", kMinHashLSHDescription);
  // Everything after the * is keyword-only. Defaults live in this string alone, since make has
  // none.
  c.constructor<"(threshold=0.8, num_hashes=128, *, weights=(0.5, 0.5), bands=None, rows=None, seed=0)",
                make>();
  // The text up to the "--" line follows CPython's convention for a text signature; what comes
  // after it is the docstring.
  c.method<
      "insert($self, key, minhash)\n--\n\n"
      "Add a signature under a new key: a MinHash, or a row of num_hashes unsigned 64-bit values.",
      insert>();
  c.batch<
      "insert_many($self, keys, signatures)\n--\n\n"
      "Add signatures under new keys: a 2-D uint64 array (one row per key) or a list of MinHash.\n\n"
      "All or nothing: a key already present or repeated, or a signature that does not fit, raises\n"
      "and adds none of them.",
      insert_many>();
  c.method<"query($self, minhash)\n--\n\nThe keys sharing at least one band with the signature.", query>();
  c.batch<"query_many($self, signatures)\n--\n\nThe keys sharing a band with each signature, one list each.",
          query_many>();
  c.method<"remove($self, key)\n--\n\nRemove a key and its signature (KeyError when absent).", remove>();
  c.method<"keys($self)\n--\n\nThe keys, as a list.", keys>();
  c.batch<
      "candidate_pairs($self, min_jaccard=None)\n--\n\n"
      "Every pair of keys sharing at least one band, once each, as tuples.\n\n"
      "With min_jaccard, only the pairs whose signatures agree in at least that fraction of\n"
      "their slots (the estimate of MinHash.jaccard).",
      candidate_pairs>();
  c.batch<"merge($self, other)\n--\n\nAdd the entries of an index of equal parameters and other keys.",
          &LSH::merge>();
  // Saving takes the record from MinHashLSHFormat::to_record and loading goes back through
  // from_record. Unlike MinHash, this class offers no JSON form.
  c.byte_persistence<MinHashLSHFormat>("Serialize to bytes.", "Deserialize from bytes.",
                                       "Save the index to a file.", "Load an index from a file.");
  c.getter<"threshold", &LSH::threshold>("The similarity threshold the bands and rows were chosen for.");
  c.getter<"num_hashes", &LSH::num_hashes>("The number of slots of a signature.");
  c.getter<"bands", &LSH::bands>("The number of bands.");
  c.getter<"rows", &LSH::rows>("The number of slots of a band.");
  c.getter<"seed", &LSH::seed>("The seed of the signatures.");
  c.getter<"weights", weights>("The weights of false positives and false negatives.");
  c.len<&LSH::size>();
  c.contains<contains>();
  c.repr<&LSH::repr>();
  c.finish(module);
}

}  // namespace vorp
