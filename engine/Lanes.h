#pragma once

// Vector lanes for running several independent per-sample recurrences side by side: four lanes
// on every x86-64 processor, eight where AVX2 is there. The helpers reproduce the scalar
// code's branches as selects, with the same float operations in the same order, so a lane's
// results are the scalar ones bit for bit. Kernels that use them must not be compiled with
// fused multiply-adds.

#include "engine/VectorMath.h"

#include <cstddef>

#if defined(__GNUC__) || defined(__clang__)
 #define TARVOCK_LANES_AVAILABLE 1
 #if defined(__GNUC__) && ! defined(__clang__)
  // The helpers take and return eight-lane vectors, which GCC notes as an ABI change for code
  // built without AVX; they are always inlined, so no call ever crosses that boundary.
  #pragma GCC diagnostic ignored "-Wpsabi"
 #endif
#else
 #define TARVOCK_LANES_AVAILABLE 0
#endif

#if TARVOCK_LANES_AVAILABLE
namespace tarvock::lanes
{
#define TARVOCK_ALWAYS_INLINE __attribute__ ((always_inline)) inline

typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef int Int8 __attribute__ ((vector_size (32)));

/** Eight lanes where the processor has them (and they are not switched off), else four. */
inline int width() noexcept
{
   #if TARVOCK_VECTOR_MATH_AVX2
    return vectormath::avx2::isInUse() ? 8 : 4;
   #else
    return 4;
   #endif
}

template <typename V, typename M>
TARVOCK_ALWAYS_INLINE V select (M mask, V ifTrue, V ifFalse)
{
    return (V) (((M) ifTrue & mask) | ((M) ifFalse & ~mask));
}

/** std::max (a, b), including which operand wins a tie. */
template <typename V, typename M>
TARVOCK_ALWAYS_INLINE V maxOf (V a, V b)
{
    return select<V, M> ((M) (a < b), b, a);
}

/** Runs G chains of W lanes over numSamples, stepping them in turn so their dependency chains
    overlap; `group` holds G × W items. A Chain<V, M, W> has load (group), step (i) and store(). */
template <template <typename, typename, int> class Chain, typename V, typename M, int W, int G, typename Item>
TARVOCK_ALWAYS_INLINE void runChains (const Item* group, int numSamples)
{
    Chain<V, M, W> chains[(std::size_t) G];

    for (int g = 0; g < G; ++g)
        chains[g].load (group + g * W);

    for (int i = 0; i < numSamples; ++i)
        for (int g = 0; g < G; ++g)
            chains[g].step (i);

    for (int g = 0; g < G; ++g)
        chains[g].store();
}

constexpr int maxGroupWidth = 16;

/** Runs `kernel` over `items` in groups of `groupWidth` (at most maxGroupWidth) lanes; a
    part-filled group repeats its last item, which only works when the same inputs give the same
    results and writes (so the repeated writes change nothing). */
template <typename Item, typename Kernel>
void inGroups (const Item* items, int count, int groupWidth, Kernel&& kernel)
{
    for (int first = 0; first < count; first += groupWidth)
    {
        Item group[maxGroupWidth];

        for (int j = 0; j < groupWidth; ++j)
            group[j] = items[first + j < count ? first + j : count - 1];

        kernel (group);
    }
}
} // namespace tarvock::lanes
#endif
