#include "engine/BandCompressor.h"
#include "engine/VectorMath.h"

#include <algorithm>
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
}

float BandCompressor::kneeReduction (float u, float slope) noexcept
{
    if (u < -kneeHalfWidthDb)
        return 0.0f;

    if (u > kneeHalfWidthDb)
        return slope * u;

    const auto k = u + kneeHalfWidthDb;
    return slope * k * k / (4.0f * kneeHalfWidthDb);
}

float BandCompressor::targetReduction (float d, float slope, float amountFraction) noexcept
{
    const auto a1 = kneeReduction (d, slope);
    const auto a2 = kneeReduction (d - stageCarryOver * a1 - secondStageOffsetDb * amountFraction, slope);
    const auto u3 = d - stageCarryOver * (a1 + a2) - thirdStageOffsetDb * amountFraction;
    const auto a3 = u3 > kneeHalfWidthDb ? slope * d : kneeReduction (u3, slope);
    return a1 + a2 + a3;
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

void BandCompressor::followPeaks (Block block) noexcept
{
    // The peak follower depends on the input alone, so it runs ahead of the rest; mid and side
    // share one loop so their two chains overlap.
    const auto numSamples = block.numSamples;
    int ch = 0;

    for (; ch + 2 <= block.numChannels; ch += 2)
    {
        const auto* xa = detector.getReadPointer (ch);
        const auto* xb = detector.getReadPointer (ch + 1);
        auto* pa = peaks.getWritePointer (ch);
        auto* pb = peaks.getWritePointer (ch + 1);
        auto peakA = state[(size_t) ch].peak;
        auto peakB = state[(size_t) ch + 1].peak;

        for (int i = 0; i < numSamples; ++i)
        {
            pa[i] = peakA = followPeak (peakA, xa[i]);
            pb[i] = peakB = followPeak (peakB, xb[i]);
        }

        state[(size_t) ch].peak = peakA;
        state[(size_t) ch + 1].peak = peakB;
    }

    for (; ch < block.numChannels; ++ch)
    {
        const auto* x = detector.getReadPointer (ch);
        auto* p = peaks.getWritePointer (ch);
        auto peak = state[(size_t) ch].peak;

        for (int i = 0; i < numSamples; ++i)
            p[i] = peak = followPeak (peak, x[i]);

        state[(size_t) ch].peak = peak;
    }
}

void BandCompressor::delayPeaks (Block block) noexcept
{
    if (block.numChannels > 0 && block.numSamples > 0)
        detectorDelayLine.process (peaks.getArrayOfReadPointers(), delayedPeaks.getArrayOfWritePointers(),
                                   block.numChannels, block.numSamples);
}

void BandCompressor::runDetectors (Block block) noexcept
{
    int ch = 0;

    for (; ch + 2 <= block.numChannels; ch += 2)
        runDetector (ch, 2, block.numSamples);

    for (; ch < block.numChannels; ++ch)
        runDetector (ch, 1, block.numSamples);
}

void BandCompressor::finishBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, Block block) noexcept
{
    for (int ch = 0; ch < block.numChannels; ++ch)
        vectormath::applyReductionDb (input.getReadPointer (ch), output.getWritePointer (ch), detector.getReadPointer (ch),
                                      block.numSamples);
}

namespace
{
    /** Everything the per-sample recurrence needs that is constant for the block. */
    struct DetectorConstants
    {
        float slope, maxReduction, threshold, fraction, fastDecay, slowDecay, cS, cA, cR, cO, kappa,
              feedbackScale, gateDepth, gateOffset;
        bool gateActive;
    };

    inline float detectorStep (BandCompressor::ChannelState& s, const DetectorConstants& k,
                               const BandCompressor::ChannelConstants& channel, float x, float peak,
                               float delayedPeak) noexcept
    {
        const auto f = peak - k.threshold;

        if (f >= s.hold)
            s.hold = f;
        else
            s.hold = std::max (s.hold - (s.hold > channel.fastThresholdDb ? k.fastDecay : k.slowDecay),
                               channel.trackerFloorDb);

        s.reference += (s.hold - s.reference) * k.cS;

        if (k.gateActive && x < s.reference + k.gateOffset)
            s.gate += (k.gateDepth - s.gate) * k.cA;
        else
            s.gate -= s.gate * k.cO;

        const auto target = BandCompressor::targetReduction (delayedPeak - s.reference, k.slope, k.fraction);
        s.reduction += (target - s.reduction) * (target > s.reduction ? k.cA : k.cR);

        // A reduction held beyond (1 - 1/R) T moves the reference up instead, so the stage
        // settles back to that depth rather than pumping ever deeper.
        if (s.reduction > k.maxReduction)
        {
            const auto excess = (s.reduction - k.maxReduction) * k.kappa;
            s.reference += excess * k.feedbackScale;
            s.reduction = std::max (0.0f, s.reduction - excess);
        }

        return s.reduction + s.gate;
    }
}

void BandCompressor::runDetector (int firstChannel, int numChannels, int numSamples) noexcept
{
    const auto slope = 1.0f - 1.0f / ratio;
    const DetectorConstants k {
        slope,
        std::max (0.0f, slope * amountDb),
        amountDb,
        amountFraction,
        fastTrackerDecayFactor * trackerDecay,
        trackerDecay,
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

    // levels[] (the detector in dB) is overwritten with the reduction plus gate to apply.
    if (numChannels == 2)
    {
        // Two independent recurrences in one loop: their dependency chains overlap.
        const auto a = firstChannel, b = firstChannel + 1;
        auto* levelsA = detector.getWritePointer (a);
        auto* levelsB = detector.getWritePointer (b);
        const auto* peaksA = peaks.getReadPointer (a);
        const auto* peaksB = peaks.getReadPointer (b);
        const auto* delayedA = delayedPeaks.getReadPointer (a);
        const auto* delayedB = delayedPeaks.getReadPointer (b);
        const auto& constantsA = constantsFor (a);
        const auto& constantsB = constantsFor (b);
        auto sa = state[(size_t) a];
        auto sb = state[(size_t) b];

        for (int i = 0; i < numSamples; ++i)
        {
            levelsA[i] = detectorStep (sa, k, constantsA, levelsA[i], peaksA[i], delayedA[i]);
            levelsB[i] = detectorStep (sb, k, constantsB, levelsB[i], peaksB[i], delayedB[i]);
        }

        state[(size_t) a] = sa;
        state[(size_t) b] = sb;
        return;
    }

    auto* levels = detector.getWritePointer (firstChannel);
    const auto* peakLevels = peaks.getReadPointer (firstChannel);
    const auto* delayedPeakLevels = delayedPeaks.getReadPointer (firstChannel);
    const auto& constants = constantsFor (firstChannel);
    auto s = state[(size_t) firstChannel];

    for (int i = 0; i < numSamples; ++i)
        levels[i] = detectorStep (s, k, constants, levels[i], peakLevels[i], delayedPeakLevels[i]);

    state[(size_t) firstChannel] = s;
}

} // namespace tarvock
