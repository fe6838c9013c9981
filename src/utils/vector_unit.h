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

}  // namespace vorp
