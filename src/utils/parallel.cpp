#include "utils/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vorp {

void run_in_parallel(size_t count, size_t threads, const std::function<void(size_t, size_t)>& work) noexcept {
  if (count == 0) return;
  if (threads <= 1 || count == 1) {
    work(0, count);
    return;
  }
  threads = std::min(threads, count);
  // About sixteen claims per thread: small enough to even out threads that
  // run at different speeds, large enough that claiming costs nothing.
  const size_t grain = std::clamp<size_t>(count / (threads * 16), 1, 64);
  std::atomic<size_t> next{0};
  const auto claim_until_done = [&] {
    for (;;) {
      const size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      if (begin >= count) return;
      work(begin, std::min(begin + grain, count));
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) helpers.emplace_back(claim_until_done);
  } catch (const std::exception&) {
    // No memory or no thread: the threads already running share the work.
  }
  claim_until_done();
  for (std::thread& t : helpers) t.join();
}

}  // namespace vorp
