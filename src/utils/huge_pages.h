// A fresh buffer's pages are mapped on first write, one 4 KiB page and one
// fault at a time; for a state of tens of MiB the faults cost more than the
// copy that fills it. Asking for huge pages on the buffer's 2 MiB-aligned
// interior before the first write maps it 2 MiB per fault instead.
#pragma once

#include <cstddef>

namespace vorp {

// Buffers smaller than this are left as they are: the call is not worth it.
inline constexpr size_t kHugePageMinBytes = size_t{4} << 20;

// Hints that [start, start + size) be backed by huge pages. A hint only: it
// does nothing off Linux, below kHugePageMinBytes, or where the kernel
// refuses, and never changes the contents.
void prefer_huge_pages(void* start, size_t size) noexcept;

}  // namespace vorp
