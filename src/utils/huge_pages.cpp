/*
 * Advises the kernel to back the whole 2 MiB pages inside a large buffer with huge pages.
 */
#include "utils/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorp {

void prefer_huge_pages([[maybe_unused]] void* start, [[maybe_unused]] size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (start == nullptr || size < kHugePageMinBytes) return;
  const auto begin = reinterpret_cast<uintptr_t>(start);
  // Start rounds up and end rounds down, so neighbouring memory is left out: 5 MiB starting at 1
  // MiB gives 2 to 6 MiB.
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Failure (no transparent huge pages, an old kernel) leaves 4 KiB pages.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace vorp
