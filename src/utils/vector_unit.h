// The widest vector unit a hashing routine may use: the running CPU must have
// it and the build must have compiled the routine for it. Files compiled for
// a unit are named after it (`*_avx2.cpp`, `*_avx512.cpp`) and export a
// `kBuilt` flag that is data, so the choice can read it on any CPU.
#pragma once

namespace vorp {

// AVX-512 stands for its F, BW and DQ subsets, which every CPU with AVX-512
// since 2017 has.
enum class VectorUnit { kScalar, kAvx2, kAvx512 };

VectorUnit widest_vector_unit(bool avx2_built, bool avx512_built) noexcept;

// Whether the running CPU has SSSE3's byte shuffle (the UTF-8 encoder of
// input/utf8_shuffle.h); decided here, in code built for any x86-64.
bool cpu_has_ssse3() noexcept;

}  // namespace vorp
