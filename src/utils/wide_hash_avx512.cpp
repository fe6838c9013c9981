// The AVX-512 build of XXH3, compiled with -mavx512f on x86-64.
#if defined(__AVX512F__)
#define VORP_WIDE_HASH_BUILT true
#else
#define VORP_WIDE_HASH_BUILT false
#endif
#define VORP_WIDE_HASH_UNIT avx512
#include "utils/wide_hash_simd.h"
