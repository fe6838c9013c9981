// Signatures handed to an LSH index, read where they are: a block of rows
// with any strides (a NumPy array, the index's own table), or MinHash
// instances, which bring their num_hashes and seed along.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "minhash/minhash.h"
#include "utils/errors.h"

namespace vorp {

class SignatureRows {
 public:
  // `count` rows of `width` unsigned 64-bit words in native byte order;
  // row i, word j at base + i * row_stride + j * word_stride (bytes, any
  // alignment).
  static SignatureRows block(const void* base, size_t count, size_t width, ptrdiff_t row_stride,
                             ptrdiff_t word_stride) noexcept {
    SignatureRows r;
    r.is_block_ = true;
    r.base_ = static_cast<const unsigned char*>(base);
    r.count_ = count;
    r.width_ = width;
    r.row_stride_ = row_stride;
    r.word_stride_ = word_stride;
    return r;
  }
  static SignatureRows minhashes(std::span<const MinHash* const> sources) noexcept {
    SignatureRows r;
    r.sources_ = sources;
    r.count_ = sources.size();
    return r;
  }

  size_t count() const noexcept { return count_; }

  // Raises "{action}: num_hashes mismatch (...)" or "... seed mismatch"
  // (the index's value first) for the first row that does not fit an index
  // of these parameters; a block has no seed and is taken as the index's.
  void check(uint64_t num_hashes, uint64_t seed, const char* action) const {
    if (is_block_) {
      require_same("num_hashes", num_hashes, width_, action);
      return;
    }
    for (const MinHash* m : sources_) {
      require_same("num_hashes", num_hashes, m->num_hashes(), action);
      require_same("seed", seed, m->seed(), action);
    }
  }

  // Row i as contiguous words: in place where it is laid out so, else
  // copied into `scratch` (room for the row's words).
  const uint64_t* row(size_t i, uint64_t* scratch) const noexcept {
    if (!is_block_) return sources_[i]->signature().data();
    const unsigned char* p = base_ + static_cast<ptrdiff_t>(i) * row_stride_;
    if (word_stride_ == sizeof(uint64_t) && reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0) {
      return reinterpret_cast<const uint64_t*>(p);
    }
    for (size_t j = 0; j < width_; ++j)
      std::memcpy(scratch + j, p + static_cast<ptrdiff_t>(j) * word_stride_, 8);
    return scratch;
  }

 private:
  bool is_block_ = false;
  const unsigned char* base_ = nullptr;
  std::span<const MinHash* const> sources_;
  size_t count_ = 0;
  size_t width_ = 0;
  ptrdiff_t row_stride_ = 0;
  ptrdiff_t word_stride_ = 0;
};

}  // namespace vorp
