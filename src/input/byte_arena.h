// Stable storage for item bytes copied out of their objects: fixed-size
// blocks that never move, so a view into them stays valid while more is
// added. Blocks are kept per thread for the next batch (see utils/scratch.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace vorp {

class ByteArena {
 public:
  ByteArena() = default;
  ByteArena(const ByteArena&) = delete;
  ByteArena& operator=(const ByteArena&) = delete;
  ~ByteArena() { clear(); }

  std::string_view store(const char* data, size_t len);
  void clear() noexcept;

 private:
  static constexpr size_t kBlock = size_t{64} << 10;
  char* new_block();

  std::vector<std::unique_ptr<char[]>> blocks_;  // full-size blocks
  std::vector<std::unique_ptr<char[]>> long_;    // one per long item
  char* current_ = nullptr;                      // the block being filled
  size_t used_ = kBlock;                         // bytes used in it
};

}  // namespace vorp
