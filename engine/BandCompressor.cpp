#include "engine/BandCompressor.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvock
{

namespace
{
    /** The over-compression feedback moves this share of the excess per sample at 44.1 kHz. */
    constexpr float feedbackPerSampleAt44k = 0.05f;
    constexpr double referenceRate = 44100.0;
    /** Amount and ratio changes never scale the reduction or make-up by more than this. */
    constexpr float maxRescale = 1.5f;
    constexpr float makeupPerAmountDb = 0.025f;
    constexpr float minimumRatio = 1.0f;
    constexpr float ratioNeverSet = 1.001f;
    constexpr float msToSeconds = 0.001f;

    float timeCoefficient (float ms, double sampleRate) noexcept
    {
        return ms < BandCompressor::minimumTimeMs ? 1.0f : onePoleCoefficient (ms * msToSeconds, sampleRate);
    }
}

using namespace lanes;

namespace
{
    /** One gain stage's knee: 0 below it, `linear` above it, quadratic in between. The linear
        branch is an argument because the third stage takes the detector level itself there. */
    template <typename V>
    TARVOCK_ALWAYS_INLINE V knee (V u, V slope, V linear) noexcept
    {
        const auto half = splat<V> (BandCompressor::kneeHalfWidthDb);
        const auto k = u + half;
        const auto quadratic = slope * k * k / splat<V> (4.0f * BandCompressor::kneeHalfWidthDb);
        return select (u < -half, V {}, select (u > half, linear, quadratic));
    }

    /** Three stacked knees; the stage offsets are the stage constants times the amount fraction. */
    template <typename V>
    TARVOCK_ALWAYS_INLINE V stackedKnees (V d, V slope, V secondStageOffset, V thirdStageOffset) noexcept
    {
        const auto carry = splat<V> (BandCompressor::stageCarryOver);
        const auto a1 = knee (d, slope, slope * d);
        const auto u2 = d - carry * a1 - secondStageOffset;
        const auto a2 = knee (u2, slope, slope * u2);
        const auto u3 = d - carry * (a1 + a2) - thirdStageOffset;
        const auto a3 = knee (u3, slope, slope * d);
        return a1 + a2 + a3;
    }
}

float BandCompressor::kneeReduction (float u, float slope) noexcept
{
    return knee (u, slope, slope * u);
}

float BandCompressor::targetReduction (float d, float slope, float amountFraction) noexcept
{
    return stackedKnees (d, slope, secondStageOffsetDb * amountFraction, thirdStageOffsetDb * amountFraction);
}

void BandCompressor::prepare (int numChannels, int blockSize, double newSampleRate)
{
    numChannels = std::max (numChannels, 0);
    blockSize = std::max (blockSize, 1);
    sampleRate = newSampleRate > 0.0 ? newSampleRate : referenceRate;

    state.resize ((size_t) numChannels);

    for (auto* buffer : { &detector, &peaks, &delayedPeaks })
        buffer->setSize (std::max (numChannels, 1), blockSize);

    trackerDecay = (float) (trackerDecayDbPerSecond / sampleRate);
    gateOpening = onePoleCoefficient (gateOpeningSeconds, sampleRate);
    feedbackRate = sampleRate >= 1.0 ? (float) (feedbackPerSampleAt44k * referenceRate / sampleRate) : 0.0f;
    setTrackerSmoothing (sampleRate);
    attack = timeCoefficient (attackMs, sampleRate);
    release = timeCoefficient (releaseMs, sampleRate);

    // Amount and ratio go back to "never set": their next setting then rewrites the freshly reset
    // state exactly as it would in a new compressor, so a prepared band sounds the same however
    // it got there.
    amountDb = 0.0f;
    amountFraction = 0.0f;
    ratio = 1.0f;

    detectorDelayLine.prepare (std::max (numChannels, 1), detectorDelayCapacity, blockSize);
    detectorDelayLine.setDelay (detectorDelay);
    reset();
}

void BandCompressor::reset() noexcept
{
    for (size_t ch = 0; ch < state.size(); ++ch)
    {
        const auto& constants = constantsFor ((int) ch);
        state[ch] = { silenceDb, constants.trackerFloorDb, constants.trackerFloorDb, 0.0f, 0.0f };
    }

    detectorDelayLine.reset();
}

BandCompressor::MakeupRescale BandCompressor::setAmount (float percent) noexcept
{
    const auto fraction = std::clamp (percent, 0.0f, 100.0f) / 100.0f;
    const auto newAmount = maxAmountDb * fraction;
    const auto delta = newAmount - amountDb;
    const auto scale = std::min (maxRescale, (newAmount + 1.0f) / (amountDb < 0.0f ? 1.0f : amountDb + 1.0f));

    // Shifting Q and S with T keeps P - T - Q unchanged: turning the knob moves the threshold,
    // it does not make the tracker jump or re-trigger.
    for (auto& s : state)
    {
        s.hold -= delta;
        s.reference -= delta;
        s.reduction *= scale;
    }

    amountDb = newAmount;
    amountFraction = fraction;
    return { scale, makeupPerAmountDb * delta };
}

float BandCompressor::setRatio (float newRatio) noexcept
{
    newRatio = std::max (newRatio, minimumRatio);
    const auto change = ratio < ratioNeverSet ? 1.0f : (1.0f - 1.0f / newRatio) / (1.0f - 1.0f / ratio);
    const auto scale = std::min (maxRescale, change);

    for (auto& s : state)
        s.reduction *= scale;

    ratio = newRatio;
    return scale;
}

void BandCompressor::setAttackTime (float ms) noexcept
{
    if (std::isfinite (ms) && ms != attackMs)
    {
        attackMs = ms;
        attack = timeCoefficient (ms, sampleRate);
    }
}

void BandCompressor::setReleaseTime (float ms) noexcept
{
    if (std::isfinite (ms) && ms != releaseMs)
    {
        releaseMs = ms;
        release = timeCoefficient (ms, sampleRate);
    }
}

void BandCompressor::setGate (bool on, float depthDb, float thresholdDb) noexcept
{
    gateOn = on;
    gateDepthDb = depthDb;
    gateThresholdDb = thresholdDb;
}

void BandCompressor::setDetectorDelay (float samples) noexcept
{
    detectorDelay = std::clamp (samples, 0.0f, (float) detectorDelayCapacity);

    if (detectorDelay != detectorDelayLine.getDelay())
        detectorDelayLine.setDelay (detectorDelay);
}

void BandCompressor::setTrackerSmoothing (double rate) noexcept
{
    trackerSmoothing = onePoleCoefficient (trackerSmoothingSeconds, rate);
}

BandCompressor::ChannelState BandCompressor::getState (int channel) const noexcept
{
    return channel >= 0 && channel < getNumChannels() ? state[(size_t) channel] : ChannelState {};
}

void BandCompressor::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                              int numChannels, int numSamples) noexcept
{
    const auto block = beginBlock (input, output, numChannels, numSamples);
    runDetectors (block);
    finishBlock (output, output, block);
}

BandCompressor::Block BandCompressor::beginBlock (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                                  int numChannels, int numSamples) noexcept
{
    const auto block = measureLevels (input, output, numChannels, numSamples);
    followPeaks (block);
    delayPeaks (block);
    return block;
}

BandCompressor::Block BandCompressor::measureLevels (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                                     int numChannels, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, getNumChannels(), input.getNumChannels(), output.getNumChannels() });
    numSamples = std::min ({ numSamples, detector.getNumSamples(), input.getNumSamples(), output.getNumSamples() });

    if (numChannels <= 0 || numSamples <= 0)
        return {};

    for (int ch = 0; ch < numChannels; ++ch)
        vectormath::levelDb (input.getReadPointer (ch), detector.getWritePointer (ch), numSamples);

    return { numChannels, numSamples };
}

void BandCompressor::delayPeaks (Block block) noexcept
{
    if (block.numChannels > 0 && block.numSamples > 0)
        detectorDelayLine.process (peaks.getArrayOfReadPointers(), delayedPeaks.getArrayOfWritePointers(),
                                   block.numChannels, block.numSamples);
}

void BandCompressor::finishBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, Block block) noexcept
{
    for (int ch = 0; ch < block.numChannels; ++ch)
        vectormath::applyReductionDb (input.getReadPointer (ch), output.getWritePointer (ch), detector.getReadPointer (ch),
                                      block.numSamples);
}

//==============================================================================
// The per-sample recurrences, each written once for a sample type V: float when a band runs on
// its own, four or eight lanes when several bands and channels run side by side. A lane is one
// channel of one compressor.

/** Where one channel's peak follower reads and writes. */
struct BandCompressor::PeakLane
{
    const float* levels;
    float* peaks;
    float* peak;
};

/** The peak follower: jumps to a higher level, otherwise falls peakDecayDbPerSample per sample,
    never below silence. */
template <typename V>
struct BandCompressor::PeakChain
{
    const PeakLane* lanes;
    V peak;

    TARVOCK_ALWAYS_INLINE void load (const PeakLane* group) noexcept
    {
        lanes = group;

        for (int j = 0; j < laneWidth<V>; ++j)
            setLane (peak, j, *group[j].peak);
    }

    TARVOCK_ALWAYS_INLINE void step (int i) noexcept
    {
        V level;

        for (int j = 0; j < laneWidth<V>; ++j)
            setLane (level, j, lanes[j].levels[i]);

        peak = select (level >= peak, level, peak - splat<V> (peakDecayDbPerSample));
        peak = maxOf (peak, splat<V> (silenceDb));

        for (int j = 0; j < laneWidth<V>; ++j)
            lanes[j].peaks[i] = getLane (peak, j);
    }

    TARVOCK_ALWAYS_INLINE void store() noexcept
    {
        for (int j = 0; j < laneWidth<V>; ++j)
            *lanes[j].peak = getLane (peak, j);
    }
};

/** Where one channel's detector reads and writes, and everything its recurrence needs that is
    constant for the block. */
struct BandCompressor::DetectorLane
{
    float* levels;              // the detector in dB, overwritten with the dB to apply
    const float* peaks;
    const float* delayedPeaks;
    ChannelState* state;
    float threshold;            // T: compression starts this far below the tracked level
    float slope;                // 1 - 1/R
    float secondStageOffset, thirdStageOffset;
    float maxReduction;         // (1 - 1/R) T: deeper reductions feed back into the reference
    float fastTrackerDecay, slowTrackerDecay;
    float fastTrackerThreshold, trackerFloor;
    float trackerSmoothingCoefficient, attackCoefficient, releaseCoefficient, gateOpeningCoefficient;
    float feedbackRate, feedbackGain;
    float gateDepth;
    float gateOffset;           // T - gate threshold: the gate closes below S + this
    bool gateActive;
};

BandCompressor::PeakLane BandCompressor::peakLane (int channel) noexcept
{
    return { detector.getReadPointer (channel), peaks.getWritePointer (channel), &state[(size_t) channel].peak };
}

BandCompressor::DetectorLane BandCompressor::detectorLane (int channel) noexcept
{
    const auto slope = 1.0f - 1.0f / ratio;
    const auto& constants = constantsFor (channel);

    return {
        detector.getWritePointer (channel),
        peaks.getReadPointer (channel),
        delayedPeaks.getReadPointer (channel),
        &state[(size_t) channel],
        amountDb,
        slope,
        secondStageOffsetDb * amountFraction,
        thirdStageOffsetDb * amountFraction,
        std::max (0.0f, slope * amountDb),
        fastTrackerDecayFactor * trackerDecay,
        trackerDecay,
        constants.fastThresholdDb,
        constants.trackerFloorDb,
        trackerSmoothing,
        attack,
        release,
        gateOpening,
        feedbackRate,
        slope > minimumFeedbackSlope ? 1.0f / slope : flatSlopeFeedbackGain,
        gateDepthDb,
        amountDb - gateThresholdDb,   // x < S + T - θg, rearranged so the comparison costs one add
        gateOn
    };
}

/** The detector: the hold tracker Q of P - T, its smoothing S (the reference), the gate g and
    the smoothed reduction H of three stacked knees, with the over-compression feedback. */
template <typename V>
struct BandCompressor::DetectorChain
{
    const DetectorLane* lanes;
    V threshold, slope, secondStageOffset, thirdStageOffset, maxReduction, fastTrackerDecay, slowTrackerDecay,
      fastTrackerThreshold, trackerFloor, trackerSmoothingCoefficient, attackCoefficient, releaseCoefficient,
      gateOpeningCoefficient, feedbackRate, feedbackGain, gateDepth, gateOffset;
    V hold, reference, reduction, gate;
    Mask<V> gateActive;

    TARVOCK_ALWAYS_INLINE void load (const DetectorLane* group) noexcept
    {
        lanes = group;

        for (int j = 0; j < laneWidth<V>; ++j)
        {
            const auto& lane = group[j];
            setLane (threshold, j, lane.threshold);
            setLane (slope, j, lane.slope);
            setLane (secondStageOffset, j, lane.secondStageOffset);
            setLane (thirdStageOffset, j, lane.thirdStageOffset);
            setLane (maxReduction, j, lane.maxReduction);
            setLane (fastTrackerDecay, j, lane.fastTrackerDecay);
            setLane (slowTrackerDecay, j, lane.slowTrackerDecay);
            setLane (fastTrackerThreshold, j, lane.fastTrackerThreshold);
            setLane (trackerFloor, j, lane.trackerFloor);
            setLane (trackerSmoothingCoefficient, j, lane.trackerSmoothingCoefficient);
            setLane (attackCoefficient, j, lane.attackCoefficient);
            setLane (releaseCoefficient, j, lane.releaseCoefficient);
            setLane (gateOpeningCoefficient, j, lane.gateOpeningCoefficient);
            setLane (feedbackRate, j, lane.feedbackRate);
            setLane (feedbackGain, j, lane.feedbackGain);
            setLane (gateDepth, j, lane.gateDepth);
            setLane (gateOffset, j, lane.gateOffset);
            setMaskLane<V> (gateActive, j, lane.gateActive);
            setLane (hold, j, lane.state->hold);
            setLane (reference, j, lane.state->reference);
            setLane (reduction, j, lane.state->reduction);
            setLane (gate, j, lane.state->gate);
        }
    }

    TARVOCK_ALWAYS_INLINE void step (int i) noexcept
    {
        V x, peak, delayedPeak;

        for (int j = 0; j < laneWidth<V>; ++j)
        {
            setLane (x, j, lanes[j].levels[i]);
            setLane (peak, j, lanes[j].peaks[i]);
            setLane (delayedPeak, j, lanes[j].delayedPeaks[i]);
        }

        const auto f = peak - threshold;
        const auto decay = select (hold > fastTrackerThreshold, fastTrackerDecay, slowTrackerDecay);
        hold = select (f >= hold, f, maxOf (hold - decay, trackerFloor));
        reference += (hold - reference) * trackerSmoothingCoefficient;

        const auto closing = gateActive & (x < reference + gateOffset);
        gate = select (closing, gate + (gateDepth - gate) * attackCoefficient, gate - gate * gateOpeningCoefficient);

        const auto target = stackedKnees (delayedPeak - reference, slope, secondStageOffset, thirdStageOffset);
        reduction += (target - reduction) * select (target > reduction, attackCoefficient, releaseCoefficient);

        // A reduction held beyond (1 - 1/R) T moves the reference up instead, so the stage
        // settles back to that depth rather than pumping ever deeper.
        const auto over = reduction > maxReduction;
        const auto excess = (reduction - maxReduction) * feedbackRate;
        reference = select (over, reference + excess * feedbackGain, reference);
        reduction = select (over, maxOf (V {}, reduction - excess), reduction);

        const auto out = reduction + gate;

        for (int j = 0; j < laneWidth<V>; ++j)
            lanes[j].levels[i] = getLane (out, j);
    }

    TARVOCK_ALWAYS_INLINE void store() noexcept
    {
        for (int j = 0; j < laneWidth<V>; ++j)
        {
            lanes[j].state->hold = getLane (hold, j);
            lanes[j].state->reference = getLane (reference, j);
            lanes[j].state->reduction = getLane (reduction, j);
            lanes[j].state->gate = getLane (gate, j);
        }
    }
};

//==============================================================================
namespace
{
    /** Calls run (lanes, count, numSamples) on every channel of a block, at most maxLanes at a time. */
    template <typename MakeLane, typename Run>
    void forChannelLanes (int numChannels, int numSamples, MakeLane&& makeLane, Run&& run) noexcept
    {
        using Lane = decltype (makeLane (0));
        std::array<Lane, maxLanes> laneList;

        // maxLanes is even, so mid and side of a band always share a call.
        for (int first = 0; first < numChannels; first += maxLanes)
        {
            const auto count = std::min (maxLanes, numChannels - first);

            for (int j = 0; j < count; ++j)
                laneList[(size_t) j] = makeLane (first + j);

            run (laneList.data(), count, numSamples);
        }
    }

    /** Calls run (lanes, count, numSamples) once on the channels of several compressors that share
        a block length; anything that does not fit that shape goes to runAlone (compressor, block). */
    template <typename MakeLane, typename RunAlone, typename Run>
    void forCompressorLanes (BandCompressor* const* compressors, const BandCompressor::Block* blocks, int count,
                             MakeLane&& makeLane, RunAlone&& runAlone, Run&& run) noexcept
    {
        using Lane = decltype (makeLane (*compressors[0], 0));
        std::array<Lane, maxLanes> laneList;
        int numLanes = 0;
        const auto numSamples = count > 0 ? blocks[0].numSamples : 0;

        for (int c = 0; c < count; ++c)
        {
            auto& compressor = *compressors[c];
            const auto block = blocks[c];

            if (block.numSamples != numSamples || numLanes + block.numChannels > maxLanes)
            {
                runAlone (compressor, block);
                continue;
            }

            for (int ch = 0; ch < block.numChannels; ++ch)
                laneList[(size_t) numLanes++] = makeLane (compressor, ch);
        }

        run (laneList.data(), numLanes, numSamples);
    }
}

void BandCompressor::followPeaks (Block block) noexcept
{
    // The peak follower depends on the input alone, so it runs ahead of the rest.
    forChannelLanes (block.numChannels, block.numSamples, [this] (int ch) { return peakLane (ch); },
                     [] (const PeakLane* lanes, int count, int n) { runSingleLanes<PeakChain> (lanes, count, n); });
}

void BandCompressor::runDetectors (Block block) noexcept
{
    forChannelLanes (block.numChannels, block.numSamples, [this] (int ch) { return detectorLane (ch); },
                     [] (const DetectorLane* lanes, int count, int n) { runSingleLanes<DetectorChain> (lanes, count, n); });
}

void BandCompressor::followPeakLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept
{
    forCompressorLanes (compressors, blocks, count,
                        [] (BandCompressor& c, int ch) { return c.peakLane (ch); },
                        [] (BandCompressor& c, Block b) { c.followPeaks (b); },
                        [] (const PeakLane* lanes, int n, int numSamples) { runLanes<PeakChain> (lanes, n, numSamples); });
}

void BandCompressor::runDetectorLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept
{
    forCompressorLanes (compressors, blocks, count,
                        [] (BandCompressor& c, int ch) { return c.detectorLane (ch); },
                        [] (BandCompressor& c, Block b) { c.runDetectors (b); },
                        [] (const DetectorLane* lanes, int n, int numSamples) { runLanes<DetectorChain> (lanes, n, numSamples); });
}

} // namespace tarvock
