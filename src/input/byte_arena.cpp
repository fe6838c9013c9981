#include "input/byte_arena.h"

#include <cstring>
#include <utility>

#include "utils/scratch.h"

namespace vorp {

namespace {
using Block = std::unique_ptr<char[]>;
std::vector<Block>& spare_blocks() noexcept {
  thread_local std::vector<Block> spare;
  return spare;
}
}  // namespace

char* ByteArena::new_block() {
  std::vector<Block>& spare = spare_blocks();
  if (spare.empty()) {
    blocks_.emplace_back(new char[kBlock]);  // uninitialised on purpose
  } else {
    blocks_.push_back(std::move(spare.back()));
    spare.pop_back();
  }
  return blocks_.back().get();
}

void ByteArena::clear() noexcept {
  std::vector<Block>& spare = spare_blocks();
  for (Block& block : blocks_) {
    if ((spare.size() + 1) * kBlock > kScratchKeepBytes) break;
    spare.push_back(std::move(block));  // no allocation: reserved below
  }
  blocks_.clear();
  long_.clear();
  current_ = nullptr;
  used_ = kBlock;
}

namespace {
// Copies len <= 128 bytes with a few fixed-size moves (overlapping at the
// end) instead of a library call, which costs more than these copies.
inline void copy_short(char* dest, const char* src, size_t len) noexcept {
  if (len >= 16) {
    size_t i = 0;
    for (; i + 16 < len; i += 16) std::memcpy(dest + i, src + i, 16);
    std::memcpy(dest + len - 16, src + len - 16, 16);
  } else if (len >= 8) {
    std::memcpy(dest, src, 8);
    std::memcpy(dest + len - 8, src + len - 8, 8);
  } else if (len >= 4) {
    std::memcpy(dest, src, 4);
    std::memcpy(dest + len - 4, src + len - 4, 4);
  } else {
    for (size_t i = 0; i < len; ++i) dest[i] = src[i];
  }
}
}  // namespace

std::string_view ByteArena::store(const char* data, size_t len) {
  // Before the first block there is nowhere to point an empty item into.
  if (len == 0) return {"", 0};
  char* dest;
  if (len > kBlock / 4) {  // a long item gets a block of its own
    long_.emplace_back(new char[len]);
    dest = long_.back().get();
  } else {
    if (len > kBlock - used_) {
      if (spare_blocks().capacity() < kScratchKeepBytes / kBlock) {
        spare_blocks().reserve(kScratchKeepBytes / kBlock);  // so clear() never allocates
      }
      current_ = new_block();
      used_ = 0;
    }
    dest = current_ + used_;
    used_ += len;
    if (len <= 128) {
      copy_short(dest, data, len);
      return {dest, len};
    }
  }
  std::memcpy(dest, data, len);
  return {dest, len};
}

}  // namespace vorp
