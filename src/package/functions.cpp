// The module-level functions of vorp._native: one table line each, over
// plain C++ functions of native types, as for methods.
#include "package/functions.h"

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "frame/python.h"
#include "frame/str_layout.h"
#include "minhash/minhash.h"
#include "minhash/minhash_format.h"
#include "minhash/signatures.h"
#include "module/documents.h"
#include "module/item_args.h"
#include "package/classes.h"
#include "utils/bytes.h"
#include "utils/errors.h"

namespace vorp {
namespace {

// Binds an instance of _vorp (shared access), a keyword-only argument and
// a new _vorp instance as the result: the frame's checks for this module.
MinHash empty_like(const MinHash& other, std::optional<uint64_t> seed) {
  return MinHash(other.num_hashes(), seed.value_or(other.seed()));
}

// num_hashes native-order uint64 values per document, row after row; the
// package shapes them into a NumPy array.
ByteArrayFill minhash_signature_rows(const Documents& documents, uint64_t num_hashes, uint64_t seed,
                                     uint64_t threads) {
  if (num_hashes == 0) raise_value("num_hashes must be positive");
  if (threads == 0) raise_value("threads must be positive");
  const size_t rows = documents.ends().size();
  if (rows != 0 && num_hashes > static_cast<uint64_t>(PY_SSIZE_T_MAX) / 8 / rows) throw std::bad_alloc();
  return {rows * num_hashes * 8, [&documents, num_hashes, seed, threads](char* out) {
            minhash_signatures(documents.items(), documents.ends(), num_hashes, seed, threads,
                               reinterpret_cast<uint64_t*>(out));
          }};
}

// The record a saved MinHash with these slots and seed would load into, and
// the same checks.
MinHash minhash_from_signature(const Hashes& hashes, uint64_t seed) {
  MinHashData data;
  data.signature.resize(hashes.size());
  for (size_t i = 0; i < hashes.size(); ++i) data.signature[i] = hashes[i];
  data.num_hashes = hashes.size();
  data.seed = seed;
  validate_data(data);
  return MinHash(std::move(data));
}

bool str_layout_known() noexcept { return ascii_flag_known(); }

}  // namespace

void add_functions(ModuleDef& m) {
  m.function<
      "_empty_like(other, *, seed=None)\n--\n\n"
      "An empty MinHash with the number of slots of `other` and its seed, or `seed`.\n\n"
      "Private: shows that this module binds the classes of _vorp.",
      empty_like>();
  m.function<
      "minhash_signature_rows(documents, num_hashes=128, seed=0, *, threads=1)\n--\n\n"
      "The MinHash signature of each document, as rows of num_hashes native uint64 values in a bytearray.\n\n"
      "Items are converted first, with the GIL; then `threads` threads hash them without it.",
      minhash_signature_rows>();
  m.function<
      "minhash_from_signature(hashes, seed=0)\n--\n\n"
      "The MinHash whose slots are `hashes`, as its byte form would load.",
      minhash_from_signature>();
  m.function<
      "_str_layout_known()\n--\n\n"
      "Whether str objects are read through this interpreter's str layout, as probed at import.\n\n"
      "Private: shows the tests which path they run (VORP_STR_FALLBACK=1 forces the other).",
      str_layout_known>();
}

}  // namespace vorp
