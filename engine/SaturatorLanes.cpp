#include "engine/Lanes.h"
#include "engine/Saturator.h"

#include <algorithm>
#include <array>

// The envelope recurrences of several saturator channels side by side, one per vector lane (see
// Lanes.h): each lane gives exactly what runEnvelopes() gives for its channel.

namespace tarvock
{

namespace
{
    struct Lane
    {
        float* levels;   // levels in, E3 out
        Saturator::Envelopes* envelopes;
        float keep10, c10, c50, decay1, decay2;
    };

#if TARVOCK_LANES_AVAILABLE
    using namespace lanes;

    /** W lanes of envelope state; several chains side by side keep more recurrences in flight. */
    template <typename V, typename M, int W>
    struct Chain
    {
        const Lane* lanes;
        V keep10, c10, c50, decay1, decay2, e1, e2, e3;

        TARVOCK_ALWAYS_INLINE void load (const Lane* group)
        {
            lanes = group;

            for (int j = 0; j < W; ++j)
            {
                keep10[j] = group[j].keep10;
                c10[j] = group[j].c10;
                c50[j] = group[j].c50;
                decay1[j] = group[j].decay1;
                decay2[j] = group[j].decay2;
                e1[j] = group[j].envelopes->e1;
                e2[j] = group[j].envelopes->e2;
                e3[j] = group[j].envelopes->e3;
            }
        }

        TARVOCK_ALWAYS_INLINE void step (int i)
        {
            const V e1Floor = V {} + silenceDb;
            const V e2Floor = V {} + Saturator::e2Floor;
            V level;

            for (int j = 0; j < W; ++j)
                level[j] = lanes[j].levels[i];

            e1 = select<V, M> ((M) (level >= e1), e1 * keep10 + level * c10, e1 - decay1);
            e1 = maxOf<V, M> (e1, e1Floor);

            const auto rising = (M) (e1 >= e2);
            e3 = select<V, M> (rising, e3 + (e1 - e2), e3);
            e2 = select<V, M> (rising, e1, e2 - decay2);
            e2 = maxOf<V, M> (e2, e2Floor);
            e3 = select<V, M> ((M) (e2 > e3), e3 + (e2 - e3) * c50, e2);

            for (int j = 0; j < W; ++j)
                lanes[j].levels[i] = e3[j];
        }

        TARVOCK_ALWAYS_INLINE void store()
        {
            for (int j = 0; j < W; ++j)
                *lanes[j].envelopes = { e1[j], e2[j], e3[j] };
        }
    };

    template <int G>
    void runFourLanes (const Lane* group, int numSamples) noexcept
    {
        runChains<Chain, Float4, Int4, 4, G> (group, numSamples);
    }

   #if TARVOCK_VECTOR_MATH_AVX2
    // AVX2 without FMA: no multiply and add may be fused that the scalar code rounds separately.
    template <int G>
    __attribute__ ((target ("avx2"))) void runEightLanes (const Lane* group, int numSamples) noexcept
    {
        runChains<Chain, Float8, Int8, 8, G> (group, numSamples);
    }
   #endif
#endif
}

void Saturator::runEnvelopeLanes (const LaneChannel* channels, int count, int numSamples) noexcept
{
#if TARVOCK_LANES_AVAILABLE
    constexpr int maxLanes = 64;
    std::array<Lane, maxLanes> laneList;
    int numLanes = 0;

    for (int k = 0; k < count; ++k)
    {
        auto& sat = *channels[k].saturator;
        const auto ch = channels[k].channel;

        if (ch < 0 || ch >= sat.getNumChannels() || numSamples > sat.blockCapacity)
            continue;

        if (numLanes == maxLanes)
        {
            sat.runEnvelopes (ch, numSamples, channels[k].allowE2Decay);
            continue;
        }

        laneList[(size_t) numLanes++] = Lane {
            sat.levelBuffer.data() + (size_t) ch * (size_t) sat.blockCapacity,
            &sat.envelopes[(size_t) ch],
            1.0f - sat.attack10ms,
            sat.attack10ms,
            sat.attack50ms,
            sat.e1Decay,
            channels[k].allowE2Decay ? sat.e2Decay : 0.0f
        };
    }

    if (numLanes == 0 || numSamples <= 0)
        return;

    // Two chains per call when there are enough lanes: the recurrence is a chain of dependent
    // steps, and two independent ones overlap.
    const auto laneWidth = width();
    const auto chains = numLanes > laneWidth ? 2 : 1;
    inGroups (laneList.data(), numLanes, laneWidth * chains, [numSamples, laneWidth, chains] (const Lane* group)
    {
        (void) laneWidth;
       #if TARVOCK_VECTOR_MATH_AVX2
        if (laneWidth == 8)
            return chains == 2 ? runEightLanes<2> (group, numSamples) : runEightLanes<1> (group, numSamples);
       #endif
        return chains == 2 ? runFourLanes<2> (group, numSamples) : runFourLanes<1> (group, numSamples);
    });
#else
    for (int k = 0; k < count; ++k)
        channels[k].saturator->runEnvelopes (channels[k].channel, numSamples, channels[k].allowE2Decay);
#endif
}

} // namespace tarvock
