#pragma once

#include "engine/DspMath.h"

#include <vector>

namespace tarvock
{

/** Envelope-normalised soft clipper.

    Three envelopes follow the signal level: E1 a peak-hold with a 10 ms attack, E2 a slow
    release of E1 that only falls while the stage is not already adding make-up, and E3 a 50 ms
    smoothing of E2 that also collects E2's jumps. The drive puts E3 at the threshold before the
    rational tanh and the division by the same drive restores the level, so only the waveform's
    shape changes, not its loudness.

    Runs at the (possibly oversampled) rate given to setRate(). Not thread-safe: audio thread and
    preparation only. */
class Saturator
{
public:
    static constexpr float e1Reset = silenceDb;
    static constexpr float e2Reset = -25.0f;
    static constexpr float e3Reset = -25.0f;
    static constexpr float e2Floor = -60.0f;
    /** E2 falls only while make-up plus trim stays below this, so a stage that is already being
        lifted does not also keep lowering its own reference. */
    static constexpr float e2DecayMakeupLimitDb = 1.0f;

    /** Sizes the per-channel envelopes and resets them, and makes room for the split steps
        below to take blocks of up to maxBlockLength samples; allocates. */
    void prepare (int numChannels, int maxBlockLength = 0);
    void reset() noexcept;

    /** Envelope constants for the rate the clipper runs at (base rate × oversampling factor). */
    void setRate (double processingRate) noexcept;

    /** Saturates one channel in place. allowE2Decay is the block's make-up condition. */
    void process (int channel, float* samples, int numSamples, float thresholdDb, bool allowE2Decay) noexcept;

    /** process() in three steps, so an owner can run the envelope recurrences of several bands
        side by side (runEnvelopeLanes) in between; the same results. numSamples at most the
        prepared block length. */
    void computeLevels (int channel, const float* samples, int numSamples) noexcept;
    void runEnvelopes (int channel, int numSamples, bool allowE2Decay) noexcept;
    void clip (int channel, float* samples, int numSamples, float thresholdDb) noexcept;

    struct LaneChannel
    {
        Saturator* saturator;
        int channel;
        bool allowE2Decay;
    };

    /** runEnvelopes() of several channels (of one or several saturators) at once. */
    static void runEnvelopeLanes (const LaneChannel* channels, int count, int numSamples) noexcept;

    int getBlockCapacity() const noexcept { return blockCapacity; }
    int getNumChannels() const noexcept { return (int) envelopes.size(); }

    struct Envelopes
    {
        float e1 = e1Reset, e2 = e2Reset, e3 = e3Reset;
    };

    Envelopes getEnvelopes (int channel) const noexcept;

private:
    // The envelope recurrence, written once for any lane width, and what one channel's lane of it
    // reads, writes and runs with for the block (Saturator.cpp).
    struct EnvelopeLane;
    template <typename V> struct EnvelopeChain;
    EnvelopeLane envelopeLane (int channel, float* levels, bool allowE2Decay) noexcept;
    float* levelsOf (int channel) noexcept { return levelBuffer.data() + (size_t) channel * (size_t) blockCapacity; }

    std::vector<Envelopes> envelopes;
    std::vector<float> levelBuffer;   // channel after channel, blockCapacity each
    int blockCapacity = 0;
    float e1Decay = 0.0f;      // E1 never falls during playback
    float e2Decay = 0.0f;      // dB per sample
    float attack10ms = 1.0f;   // E1 attack coefficient
    float attack50ms = 1.0f;   // E3 attack coefficient
};

} // namespace tarvock
