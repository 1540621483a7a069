#include "engine/Saturator.h"
#include "engine/VectorMath.h"

#include <algorithm>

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

void Saturator::recur (Envelopes& env, float* levels, int numSamples, bool allowE2Decay) const noexcept
{
    const auto c10 = attack10ms;
    const auto keep10 = 1.0f - c10;
    const auto c50 = attack50ms;
    const auto decay1 = e1Decay;
    const auto decay2 = allowE2Decay ? e2Decay : 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = levels[i];
        env.e1 = level >= env.e1 ? env.e1 * keep10 + level * c10 : env.e1 - decay1;
        env.e1 = std::max (env.e1, silenceDb);

        const auto rising = env.e1 >= env.e2;
        env.e3 = rising ? env.e3 + (env.e1 - env.e2) : env.e3;
        env.e2 = rising ? env.e1 : env.e2 - decay2;
        env.e2 = std::max (env.e2, e2Floor);
        env.e3 = env.e2 > env.e3 ? env.e3 + (env.e2 - env.e3) * c50 : env.e2;
        levels[i] = env.e3;
    }
}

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
        recur (envelopes[(size_t) channel], envelope, n, allowE2Decay);
        vectormath::driveAndClip (x, envelope, thresholdDb, maxDriveRangeDb, maxDrivenSample, n);
    }
}

void Saturator::computeLevels (int channel, const float* samples, int numSamples) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
        vectormath::levelDbFast (samples, levelBuffer.data() + (size_t) channel * (size_t) blockCapacity, numSamples);
}

void Saturator::runEnvelopes (int channel, int numSamples, bool allowE2Decay) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
        recur (envelopes[(size_t) channel], levelBuffer.data() + (size_t) channel * (size_t) blockCapacity, numSamples, allowE2Decay);
}

void Saturator::clip (int channel, float* samples, int numSamples, float thresholdDb) noexcept
{
    if (channel >= 0 && channel < getNumChannels() && numSamples <= blockCapacity)
        vectormath::driveAndClip (samples, levelBuffer.data() + (size_t) channel * (size_t) blockCapacity, thresholdDb,
                                  maxDriveRangeDb, maxDrivenSample, numSamples);
}

} // namespace tarvock
