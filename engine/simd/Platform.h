#pragma once

// Which vector instructions the engine's kernels may use, decided once for all of them.
//
// TARVOCK_SIMD_SSE2   four-lane SSE2 intrinsics (every x86-64 processor).
// TARVOCK_SIMD_AVX2   eight-lane AVX2 versions compiled in, chosen at run time (simd::wideLanesInUse);
//                     the build itself stays at the x86-64 baseline.
// TARVOCK_SIMD_LANES  the compiler's vector extensions, which the lane kernels (Lanes.h) use.
//
// Kernels built on these must not be compiled with fused multiply-adds: they promise the plain
// code's rounding.

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TARVOCK_SIMD_SSE2 1
#else
 #define TARVOCK_SIMD_SSE2 0
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define TARVOCK_SIMD_AVX2 1
#else
 #define TARVOCK_SIMD_AVX2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
 #define TARVOCK_SIMD_LANES 1
 #define TARVOCK_ALWAYS_INLINE __attribute__ ((always_inline)) inline
 #if defined(__GNUC__) && ! defined(__clang__)
  // The lane helpers take and return eight-lane vectors, which GCC notes as an ABI change for
  // code built without AVX; they are always inlined, so no call ever crosses that boundary.
  #pragma GCC diagnostic ignored "-Wpsabi"
 #endif
#else
 #define TARVOCK_SIMD_LANES 0
 #define TARVOCK_ALWAYS_INLINE inline
#endif
