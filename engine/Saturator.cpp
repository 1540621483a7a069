#include "engine/Saturator.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <array>

namespace tarvock
{

namespace
{
    constexpr float e1AttackSeconds = 0.01f;
    constexpr float e3AttackSeconds = 0.05f;
    /** E2's release in dB per second. */
    constexpr float e2DecayDbPerSecond = 0.4f;

    // Only absurd levels (far beyond full scale) get here. Beyond these the rational tanh's sixth
    // powers and the division by the drive would overflow, so they bound the arithmetic, not the
    // sound.
    constexpr float maxDriveRangeDb = 600.0f;
    constexpr float maxDrivenSample = 1.0e5f;
}

void Saturator::prepare (int numChannels, int maxBlockLength)
{
    envelopes.assign ((size_t) std::max (numChannels, 0), Envelopes {});
    blockCapacity = std::max (maxBlockLength, 0);
    levelBuffer.assign (envelopes.size() * (size_t) blockCapacity, 0.0f);
}

void Saturator::reset() noexcept
{
    std::fill (envelopes.begin(), envelopes.end(), Envelopes {});
}

void Saturator::setRate (double processingRate) noexcept
{
    const auto rate = processingRate > 0.0 ? processingRate : 44100.0;
    e1Decay = 0.0f;
    e2Decay = (float) (e2DecayDbPerSecond / rate);
    attack10ms = onePoleCoefficient (e1AttackSeconds, rate);
    attack50ms = onePoleCoefficient (e3AttackSeconds, rate);
}

Saturator::Envelopes Saturator::getEnvelopes (int channel) const noexcept
{
    return channel >= 0 && channel < getNumChannels() ? envelopes[(size_t) channel] : Envelopes {};
}

//==============================================================================
// The envelope recurrence, written once for a sample type V: float for one channel on its own,
// four or eight lanes for several channels (of one or several saturators) side by side.

using namespace lanes;

/** Where one channel's envelopes read and write, and the constants they run with for the block. */
struct Saturator::EnvelopeLane
{
    float* levels;              // levels in, E3 out
    Envelopes* envelopes;
    float e1Keep, e1Attack, e3Attack, e1Decay, e2Decay;
};

Saturator::EnvelopeLane Saturator::envelopeLane (int channel, float* levels, bool allowE2Decay) noexcept
{
    return { levels, &envelopes[(size_t) channel], 1.0f - attack10ms, attack10ms, attack50ms, e1Decay,
             allowE2Decay ? e2Decay : 0.0f };
}

template <typename V>
struct Saturator::EnvelopeChain
{
    const EnvelopeLane* lanes;
    V e1Keep, e1Attack, e3Attack, e1Decay, e2Decay, e1, e2, e3;

    TARVOCK_ALWAYS_INLINE void load (const EnvelopeLane* group) noexcept
    {
        lanes = group;

        for (int j = 0; j < laneWidth<V>; ++j)
        {
            setLane (e1Keep, j, group[j].e1Keep);
            setLane (e1Attack, j, group[j].e1Attack);
            setLane (e3Attack, j, group[j].e3Attack);
            setLane (e1Decay, j, group[j].e1Decay);
            setLane (e2Decay, j, group[j].e2Decay);
            setLane (e1, j, group[j].envelopes->e1);
            setLane (e2, j, group[j].envelopes->e2);
            setLane (e3, j, group[j].envelopes->e3);
        }
    }

    TARVOCK_ALWAYS_INLINE void step (int i) noexcept
    {
        V level;

        for (int j = 0; j < laneWidth<V>; ++j)
            setLane (level, j, lanes[j].levels[i]);

        e1 = select (level >= e1, e1 * e1Keep + level * e1Attack, e1 - e1Decay);
        e1 = maxOf (e1, splat<V> (silenceDb));

        // E3 collects E2's jumps, then follows E2 down at once and up with the 50 ms attack.
        const auto rising = e1 >= e2;
        e3 = select (rising, e3 + (e1 - e2), e3);
        e2 = select (rising, e1, e2 - e2Decay);
        e2 = maxOf (e2, splat<V> (e2Floor));
        e3 = select (e2 > e3, e3 + (e2 - e3) * e3Attack, e2);

        for (int j = 0; j < laneWidth<V>; ++j)
            lanes[j].levels[i] = getLane (e3, j);
    }

    TARVOCK_ALWAYS_INLINE void store() noexcept
    {
        for (int j = 0; j < laneWidth<V>; ++j)
            *lanes[j].envelopes = { getLane (e1, j), getLane (e2, j), getLane (e3, j) };
    }
};

void Saturator::process (int channel, float* samples, int numSamples, float thresholdDb, bool allowE2Decay) noexcept
{
    if (channel < 0 || channel >= getNumChannels() || samples == nullptr)
        return;

    // Three passes per chunk: the levels (vector), the envelope recurrence (the only serial part,
    // kept free of transcendental maths), then drive and clipper (vector). The levels only steer
    // smooth envelopes here, so single precision serves.
    constexpr int chunk = 256;
    float envelope[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min (chunk, numSamples - start);
        auto* x = samples + start;
        vectormath::levelDbFast (x, envelope, n);
        const auto lane = envelopeLane (channel, envelope, allowE2Decay);
        runSingleLanes<EnvelopeChain> (&lane, 1, n);
        vectormath::driveAndClip (x, envelope, thresholdDb, maxDriveRangeDb, maxDrivenSample, n);
    }
}

void Saturator::computeLevels (int channel, const float* samples, int numSamples) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
        vectormath::levelDbFast (samples, levelsOf (channel), numSamples);
}

void Saturator::runEnvelopes (int channel, int numSamples, bool allowE2Decay) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
    {
        const auto lane = envelopeLane (channel, levelsOf (channel), allowE2Decay);
        runSingleLanes<EnvelopeChain> (&lane, 1, numSamples);
    }
}

void Saturator::runEnvelopeLanes (const LaneChannel* channels, int count, int numSamples) noexcept
{
    std::array<EnvelopeLane, maxLanes> laneList;
    int numLanes = 0;

    for (int k = 0; k < count; ++k)
    {
        auto& sat = *channels[k].saturator;
        const auto ch = channels[k].channel;

        if (ch < 0 || ch >= sat.getNumChannels() || numSamples > sat.blockCapacity)
            continue;

        if (numLanes == maxLanes)
            sat.runEnvelopes (ch, numSamples, channels[k].allowE2Decay);
        else
            laneList[(size_t) numLanes++] = sat.envelopeLane (ch, sat.levelsOf (ch), channels[k].allowE2Decay);
    }

    runLanes<EnvelopeChain> (laneList.data(), numLanes, numSamples);
}

void Saturator::clip (int channel, float* samples, int numSamples, float thresholdDb) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
        vectormath::driveAndClip (samples, levelsOf (channel), thresholdDb, maxDriveRangeDb, maxDrivenSample, numSamples);
}

} // namespace tarvock
