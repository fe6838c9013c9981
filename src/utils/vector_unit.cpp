/*
 * Asks the running CPU what it supports and matches that against what the build contains; on
 * targets other than x86-64, or with other compilers, the answers are kScalar and false.
 */
#include "utils/vector_unit.h"

namespace vorp {

VectorUnit widest_vector_unit(bool avx2_built, bool avx512_built) noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Callers choose during static initialisation, maybe before the CPU model
  // has been read.
  __builtin_cpu_init();
  // Widest first: a CPU with AVX-512F but without BW or DQ fails here and can still get AVX2
  // below.
  if (avx512_built && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq")) {
    return VectorUnit::kAvx512;
  }
  if (avx2_built && __builtin_cpu_supports("avx2")) return VectorUnit::kAvx2;
#else
  (void)avx2_built;
  (void)avx512_built;
#endif
  return VectorUnit::kScalar;
}

bool cpu_has_ssse3() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

}  // namespace vorp
