// MinHash signatures of many documents at once, one row each, spread over
// threads: what a MinHash per document would give, without the objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorp {

// Row d of `rows` (ends.size() rows of num_hashes values) becomes the
// signature of a new MinHash(num_hashes, seed) after the items
// [ends[d - 1], ends[d]) of `items` (from 0 for d = 0); a document without
// items gives a row of empty slots. `threads` as in run_in_parallel
// (utils/parallel.h). ends must not decrease and must end at items.size().
void minhash_signatures(std::span<const std::string_view> items, std::span<const size_t> ends,
                        uint64_t num_hashes, uint64_t seed, size_t threads, uint64_t* rows) noexcept;

}  // namespace vorp
