#pragma once

// Which vector instructions the engine's kernels may use, decided once for all of them.
//
// TARVOCK_SIMD_SSE2   four-lane SSE2 intrinsics (every x86-64 processor).
// TARVOCK_SIMD_AVX2   eight-lane AVX2 versions compiled in, chosen at run time
//                     (vectormath::avx2::isInUse()); the build itself stays at the x86-64 baseline.
// TARVOCK_SIMD_LANES  the compiler's vector extensions, which the lane kernels (Lanes.h) use.
//
// The engine is compiled without floating-point contraction (-ffp-contract=off), so the compiler
// never fuses a multiply and an add on its own: the recurrence lanes (Lanes.h), the half-band
// kernels and the convolver promise the plain code's rounding and keep it, eight lanes included.
// Only the block maths of VectorMath's eight-lane kernels (level, exp, clipper, sum of squares)
// fuse, on purpose and with explicit intrinsics: none of them feeds a recurrence that must match
// another width bit for bit, and their tests hold them to the plain maths' accuracy.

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
