// The AVX2 build of XXH3, compiled with -mavx2 on x86-64.
#if defined(__AVX2__)
#define VORP_WIDE_HASH_BUILT true
#else
#define VORP_WIDE_HASH_BUILT false
#endif
#define VORP_WIDE_HASH_UNIT avx2
#include "utils/wide_hash_simd.h"
