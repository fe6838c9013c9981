// Work spread over threads that one call creates and joins before it
// returns: no pool outlives a call.
#pragma once

#include <cstddef>
#include <functional>

namespace vorp {

// Calls work(begin, end) on disjoint ranges that together cover [0, count),
// from `threads` threads: this one and up to threads - 1 new ones, all
// joined before it returns. Threads claim ranges of a few indices as they
// come free, so one slowed by other load on the machine simply takes fewer.
// If a thread cannot be created, those that could do all the work.
// threads <= 1 runs everything here. `work` must not throw.
void run_in_parallel(size_t count, size_t threads, const std::function<void(size_t, size_t)>& work) noexcept;

}  // namespace vorp
