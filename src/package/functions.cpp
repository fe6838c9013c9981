// The module-level functions of vorp._native: one table line each, over
// plain C++ functions of native types, as for methods.
#include "package/functions.h"

#include <cstdint>
#include <optional>

#include "frame/str_layout.h"
#include "minhash/minhash.h"
#include "package/classes.h"

namespace vorp {
namespace {

// Binds an instance of _vorp (shared access), a keyword-only argument and
// a new _vorp instance as the result: the frame's checks for this module.
MinHash empty_like(const MinHash& other, std::optional<uint64_t> seed) {
  return MinHash(other.num_hashes(), seed.value_or(other.seed()));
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
      "_str_layout_known()\n--\n\n"
      "Whether str objects are read through this interpreter's str layout, as probed at import.\n\n"
      "Private: shows the tests which path they run (VORP_STR_FALLBACK=1 forces the other).",
      str_layout_known>();
}

}  // namespace vorp
