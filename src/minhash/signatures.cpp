/*
 * Computes signatures for many documents in parallel; each document writes only its own row.
 */
#include "minhash/signatures.h"

#include <algorithm>

#include "minhash/minhash.h"
#include "minhash/slot_hashes.h"
#include "utils/parallel.h"

namespace vorp {

void minhash_signatures(std::span<const std::string_view> items, std::span<const size_t> ends,
                        uint64_t num_hashes, uint64_t seed, size_t threads, uint64_t* rows) noexcept {
  run_in_parallel(ends.size(), threads, [&](size_t begin, size_t end) {
    for (size_t d = begin; d < end; ++d) {
      uint64_t* row = rows + d * num_hashes;
      std::fill(row, row + num_hashes, MinHash::kEmpty);
      // With ends {2, 2, 5}, document 0 takes items 0 and 1, document 1 none, and document 2 items
      // 2 to 4.
      for (size_t i = d == 0 ? 0 : ends[d - 1]; i < ends[d]; ++i)
        min_slot_hashes(items[i], seed, row, num_hashes);
    }
  });
}

}  // namespace vorp
