#pragma once

// Vector lanes for running several independent per-sample recurrences side by side: four lanes
// on every x86-64 processor, eight where AVX2 is there.
//
// A recurrence is written once, as a step templated on its sample type V: float for one band on
// its own, Float4 or Float8 for four or eight bands (or channels) side by side. Comparisons give
// a Mask<V> (bool for float), branches become select(), std::max becomes maxOf(), so every lane
// does the same float operations in the same order as the single-lane instance and its results
// are that instance's bit for bit. Kernels that use them must not be compiled with fused
// multiply-adds.

#include "engine/simd/Platform.h"
#include "engine/simd/VectorMath.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace tarvock::lanes
{

//==============================================================================
/** The single-lane instance. */
TARVOCK_ALWAYS_INLINE float select (bool mask, float ifTrue, float ifFalse) noexcept
{
    return mask ? ifTrue : ifFalse;
}

/** std::max (a, b), including which operand wins a tie. */
TARVOCK_ALWAYS_INLINE float maxOf (float a, float b) noexcept
{
    return std::max (a, b);
}

template <typename V>
struct LaneTraits
{
    using Mask = bool;
    static constexpr int width = 1;
};

template <typename V>
using Mask = typename LaneTraits<V>::Mask;

template <typename V>
constexpr int laneWidth = LaneTraits<V>::width;

/** Every lane of a V set to `value`. */
template <typename V>
TARVOCK_ALWAYS_INLINE V splat (float value) noexcept
{
    return V {} + value;
}

TARVOCK_ALWAYS_INLINE float getLane (float v, int) noexcept { return v; }
TARVOCK_ALWAYS_INLINE void setLane (float& v, int, float value) noexcept { v = value; }
TARVOCK_ALWAYS_INLINE bool maskFrom (bool on) noexcept { return on; }

#if TARVOCK_SIMD_LANES
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef int Int8 __attribute__ ((vector_size (32)));

template <>
struct LaneTraits<Float4>
{
    using Mask = Int4;
    static constexpr int width = 4;
};

template <>
struct LaneTraits<Float8>
{
    using Mask = Int8;
    static constexpr int width = 8;
};

// Only for vectors: a float with an int mask (two bool masks combined with &) must take the
// single-lane select above, not this bitwise one.
template <typename V, typename M, std::enable_if_t<(laneWidth<V> > 1), int> = 0>
TARVOCK_ALWAYS_INLINE V select (M mask, V ifTrue, V ifFalse) noexcept
{
    return (V) (((M) ifTrue & mask) | ((M) ifFalse & ~mask));
}

TARVOCK_ALWAYS_INLINE Float4 maxOf (Float4 a, Float4 b) noexcept { return select (a < b, b, a); }
TARVOCK_ALWAYS_INLINE Float8 maxOf (Float8 a, Float8 b) noexcept { return select (a < b, b, a); }

template <typename V, std::enable_if_t<(laneWidth<V> > 1), int> = 0>
TARVOCK_ALWAYS_INLINE float getLane (const V& v, int lane) noexcept { return v[lane]; }

template <typename V, std::enable_if_t<(laneWidth<V> > 1), int> = 0>
TARVOCK_ALWAYS_INLINE void setLane (V& v, int lane, float value) noexcept { v[lane] = value; }
#endif

/** The mask of a per-lane flag: all bits set when on. */
template <typename V>
TARVOCK_ALWAYS_INLINE void setMaskLane (Mask<V>& mask, int lane, bool on) noexcept
{
    if constexpr (laneWidth<V> == 1)
        mask = on;
    else
        mask[lane] = on ? -1 : 0;
}

//==============================================================================
/** Runs G chains of one sample type over numSamples, stepping them in turn so their dependency
    chains overlap; `lanes` holds G × laneWidth<V> items. A Chain<V> has load (lanes), step (i)
    and store(). */
template <template <typename> class Chain, typename V, int G, typename Item>
TARVOCK_ALWAYS_INLINE void runChains (const Item* lanes, int numSamples) noexcept
{
    Chain<V> chains[(std::size_t) G];

    for (int g = 0; g < G; ++g)
        chains[g].load (lanes + g * laneWidth<V>);

    for (int i = 0; i < numSamples; ++i)
        for (int g = 0; g < G; ++g)
            chains[g].step (i);

    for (int g = 0; g < G; ++g)
        chains[g].store();
}

/** The single-lane instance over `count` items: two at a time (mid and side of one band, whose
    chains then overlap), then what is left. */
template <template <typename> class Chain, typename Item>
void runSingleLanes (const Item* items, int count, int numSamples) noexcept
{
    int k = 0;

    for (; k + 2 <= count; k += 2)
        runChains<Chain, float, 2> (items + k, numSamples);

    for (; k < count; ++k)
        runChains<Chain, float, 1> (items + k, numSamples);
}

/** Eight lanes where the processor has them (and they are not switched off), else four. */
inline int width() noexcept
{
    return vectormath::avx2::isInUse() ? 8 : 4;
}

constexpr int maxGroupWidth = 16;
/** The most lanes one call of runLanes takes: every channel of a group of bands. */
constexpr int maxLanes = 64;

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

#if TARVOCK_SIMD_LANES
namespace detail
{
    template <template <typename> class Chain, int G, typename Item>
    void runFourLanes (const Item* group, int numSamples) noexcept
    {
        runChains<Chain, Float4, G> (group, numSamples);
    }

   #if TARVOCK_SIMD_AVX2
    // AVX2 without FMA: the compiler must not fuse a multiply and an add the single-lane
    // instance rounds separately.
    template <template <typename> class Chain, int G, typename Item>
    __attribute__ ((target ("avx2"))) void runEightLanes (const Item* group, int numSamples) noexcept
    {
        runChains<Chain, Float8, G> (group, numSamples);
    }
   #endif
}
#endif

/** Runs Chain over `count` items (at most maxLanes), each in a lane of its own, at the widest
    lane width the processor offers; the results are those of the single-lane instance on each.
    Two chains per call when there are enough items: the recurrence is a chain of dependent
    steps, and two independent ones overlap. */
template <template <typename> class Chain, typename Item>
void runLanes (const Item* items, int count, int numSamples) noexcept
{
    if (count <= 0 || numSamples <= 0)
        return;

   #if TARVOCK_SIMD_LANES
    // One band's mid and side: two single-lane chains side by side do as well as a vector that
    // would mostly hold repeats.
    if (count <= 2)
        return runSingleLanes<Chain> (items, count, numSamples);

    const auto lanes = width();
    const auto chains = count > lanes ? 2 : 1;

    inGroups (items, count, lanes * chains, [numSamples, lanes, chains] (const Item* group)
    {
        (void) lanes;
       #if TARVOCK_SIMD_AVX2
        if (lanes == 8)
            return chains == 2 ? detail::runEightLanes<Chain, 2> (group, numSamples)
                               : detail::runEightLanes<Chain, 1> (group, numSamples);
       #endif
        return chains == 2 ? detail::runFourLanes<Chain, 2> (group, numSamples)
                           : detail::runFourLanes<Chain, 1> (group, numSamples);
    });
   #else
    runSingleLanes<Chain> (items, count, numSamples);
   #endif
}

} // namespace tarvock::lanes
