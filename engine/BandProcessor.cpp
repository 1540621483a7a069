#include "engine/BandProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvock
{

namespace
{
    /** Bands O and P keep a linear-phase oversampler: their content is all upper harmonics, where
        the IIR's phase shift would smear transients most. */
    constexpr int firstEquirippleBand = 14;
    constexpr float upTransitionWidth = 0.05f;
    constexpr float upStopbandDb = -90.0f;
    constexpr float downTransitionWidth = 0.06f;
    constexpr float downStopbandDb = -75.0f;
    constexpr double defaultSampleRate = 44100.0;

    /** The attack leaves this share of the band time to the detector's look-back. */
    constexpr float detectorDelayFraction = 0.05f;
    constexpr float msToSeconds = 0.001f;

    /** The look-back is full up to this compression mix and gone from the upper one on: a mostly
        dry mix needs no look-ahead, a fully compressed one gets it from the attack alone. */
    constexpr float fullLookBackMix = 0.33f;
    constexpr float noLookBackMix = 0.75f;

    constexpr float gateThresholdBaseDb = 70.0f;
    constexpr float gateThresholdRangeDb = 45.0f;
    constexpr float minimumGateShare = 0.0001f;

    constexpr float saturationDbPerPercent = 0.28f;
    /** Keeps the make-up rescale finite at the lowest threshold. */
    constexpr float saturationRescaleOffsetDb = 41.0f;
    constexpr float maxSaturationRescale = 5.0f;
    /** A little extra level for heavy saturation: 0 dB up to -35 dB, 0.6 dB at -12 dB. */
    constexpr float maxSaturationTrimDb = 0.6f;
    constexpr float trimStartDb = -35.0f;
    constexpr float trimSpanDb = 23.0f;

    bool isValidRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0;
    }

    void storeIfFinite (std::atomic<float>& target, float value) noexcept
    {
        if (std::isfinite (value))
            target.store (value, std::memory_order_relaxed);
    }

    juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& buffer, int numChannels, int startSample, int numSamples) noexcept
    {
        return { buffer.getArrayOfWritePointers(), numChannels, startSample, numSamples };
    }
}

BandProcessor::BandProcessor (int index)
    : bandIndex (std::clamp (index, 0, numBands - 1)),
      oversamplingType (bandIndex >= firstEquirippleBand ? juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                                                         : juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)
{
}

void BandProcessor::prepare (int numChannels, int blockSize, double newSampleRate)
{
    numChannels = std::clamp (numChannels, 0, maxChannels);
    blockSize = std::max (blockSize, 1);
    const auto rate = isValidRate (newSampleRate) ? newSampleRate : defaultSampleRate;

    sampleRate.store (rate, std::memory_order_relaxed);
    numPreparedChannels = numChannels;
    preparedBlockSize = blockSize;

    // What the audio thread last brought into effect goes back to a new band's values, so the
    // pending targets are applied to the reset state exactly as in a new band: a prepared band
    // sounds the same whatever it went through before.
    appliedAmountPercent = 0.0f;
    appliedRatio = 1.0f;
    saturationThresholdDb = initialSaturationThresholdDb;
    saturationTrimDb = 0.0f;
    previousSaturationTrimDb = 0.0f;
    alignmentDelay = 0.0f;
    appliedDetectorDelaySamples = -1.0f;
    blockCompressionMix = compressionMix.load (std::memory_order_relaxed);
    blockSaturationMix = saturationMix.load (std::memory_order_relaxed);

    const auto bufferChannels = std::max (numChannels, 1);
    compressor.prepare (numChannels, blockSize, rate);
    saturator.prepare (numChannels, 2 * blockSize);
    saturator.setRate (rate * oversamplingFactor);
    compressorCopy.setSize (bufferChannels, blockSize);
    saturatorBuffer.setSize (bufferChannels, blockSize);

    for (auto* line : { &dryDelay, &alignmentDelayLine })
        line->prepare (bufferChannels, pathDelayCapacity, blockSize);

    dryDelay.setDelay (std::min (saturatorLatency, (float) pathDelayCapacity));
    alignmentDelayLine.setDelay (alignmentDelay);

    halfBand.reset();
    halfBandFir.prepare (blockSize);
    halfBandFir.reset();
    oversampledBuffer.setSize (oversamplerChannels, 2 * blockSize);

    compressorMatcher.prepare (numChannels, blockSize, rate, compressorMatcherSettings);
    saturatorMatcher.prepare (numChannels, blockSize, rate, saturatorMatcherSettings);
    bandMatcher.prepare (numChannels, blockSize, rate, bandMatcherSettings);

    configuredRate = 0.0;   // the stages are rebuilt for the new block size too
    configureOversampling();

    // The band's own constants; the attack and the look-back depend on the rate.
    setRatio (bandRatios[(size_t) bandIndex]);
    setAttackTime (bandTimesMs[(size_t) bandIndex]);
    setDetectorDelayFromTime (bandTimesMs[(size_t) bandIndex]);
}

void BandProcessor::configureOversampling()
{
    const auto rate = currentSampleRate();

    // The stages depend on the rate and the prepared block size alone; preparation has built
    // them, so a later call (a bulk update at the first block) neither allocates nor resets.
    if (rate == configuredRate)
        return;

    configuredRate = rate;
    oversamplingFactor = rate < oversamplingRateLimit ? 2 : 1;

    oversampler.clearOversamplingStages();

    if (oversamplingFactor == 2)
        oversampler.addOversamplingStage (oversamplingType, upTransitionWidth, upStopbandDb, downTransitionWidth, downStopbandDb);
    else
        oversampler.addDummyOversamplingStage();   // never run; keeps the framework's "at least one stage" rule

    useHalfBand = oversamplingFactor == 2 && oversamplingType == juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR
                  && halfBand.setDesign (upTransitionWidth, upStopbandDb, downTransitionWidth, downStopbandDb);
    const auto useHalfBandFir = oversamplingFactor == 2 && oversamplingType == juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                                && halfBandFir.setDesign (upTransitionWidth, upStopbandDb, downTransitionWidth, downStopbandDb);

    // The saturator oversamples through our own half-band kernels only. The designs are fixed, so
    // they always fit; were one ever not to, the band would saturate at the base rate (aliasing,
    // no latency) rather than take a second, untested route.
    jassert (oversamplingFactor == 1 || useHalfBand || useHalfBandFir);

    if (oversamplingFactor == 2 && ! useHalfBand && ! useHalfBandFir)
        oversamplingFactor = 1;

    saturatorLatency = oversamplingFactor == 2 ? oversampler.getLatencyInSamples() : 0.0f;
    dryDelay.setDelay (std::min (saturatorLatency, (float) pathDelayCapacity));

    saturator.setRate (rate * oversamplingFactor);
    compressor.setTrackerSmoothing (rate);
}

//==============================================================================
void BandProcessor::setCompressionAmount (float percent) noexcept
{
    if (std::isfinite (percent))
        targetAmountPercent.store (std::clamp (percent, 0.0f, 100.0f), std::memory_order_relaxed);
}

void BandProcessor::setRatio (float ratio) noexcept
{
    if (std::isfinite (ratio))
        targetRatio.store (std::max (ratio, 1.0f), std::memory_order_relaxed);
}

void BandProcessor::setAttackTime (float bandTimeMs) noexcept
{
    storeIfFinite (attackTimeMs, bandTimeMs - detectorDelayFraction * bandTimeMs);
}

void BandProcessor::setReleaseTime (float releaseMs) noexcept
{
    storeIfFinite (releaseTimeMs, releaseMs);
}

void BandProcessor::setGate (bool on, float depthDb) noexcept
{
    if (! std::isfinite (depthDb))
        return;

    depthDb = std::clamp (depthDb, 0.0f, maxGateDepthDb);
    const auto threshold = (gateThresholdBaseDb + (float) bandIndex)
                         - gateThresholdRangeDb * std::sqrt (std::max (depthDb / maxGateDepthDb, minimumGateShare));

    gateOn.store (on ? 1 : 0, std::memory_order_relaxed);
    gateDepthDb.store (depthDb, std::memory_order_relaxed);
    gateThresholdDb.store (threshold, std::memory_order_relaxed);
}

void BandProcessor::setDetectorDelayFromTime (float bandTimeMs) noexcept
{
    storeIfFinite (detectorTimeMs, bandTimeMs);
}

float BandProcessor::detectorDelayFor (float bandTimeMs, float mix, double rate) noexcept
{
    const auto share = mix <= fullLookBackMix ? 1.0f
                     : mix >= noLookBackMix  ? 0.0f
                                             : (noLookBackMix - mix) / (noLookBackMix - fullLookBackMix);
    const auto samples = detectorDelayFraction * bandTimeMs * share * msToSeconds * (float) rate;
    return std::clamp (samples, 0.0f, (float) BandCompressor::detectorDelayCapacity);
}

void BandProcessor::setCompressionMix (float fraction) noexcept
{
    if (std::isfinite (fraction))
        compressionMix.store (std::clamp (fraction, 0.0f, 1.0f), std::memory_order_relaxed);
}

void BandProcessor::setSaturationAmount (float percent) noexcept
{
    if (std::isfinite (percent))
        targetSaturationThresholdDb.store (std::clamp (saturationDbPerPercent * percent + minSaturationThresholdDb,
                                                       minSaturationThresholdDb, maxSaturationThresholdDb),
                                           std::memory_order_relaxed);
}

void BandProcessor::setSaturationMix (float fraction) noexcept
{
    if (std::isfinite (fraction))
        saturationMix.store (std::clamp (fraction, 0.0f, 1.0f), std::memory_order_relaxed);
}

void BandProcessor::setAlignmentDelay (float samples) noexcept
{
    if (std::isfinite (samples))
        alignmentDelaySamples.store (std::clamp (samples, 0.0f, (float) pathDelayCapacity), std::memory_order_relaxed);
}

//==============================================================================
void BandProcessor::applyPendingSettings() noexcept
{
    // The rewrites run in this order: amount, ratio, saturation amount. Several changes since the
    // last block coalesce into one rewrite from the applied value to the newest target.
    if (const auto amount = targetAmountPercent.load (std::memory_order_relaxed); amount != appliedAmountPercent)
    {
        const auto rescale = compressor.setAmount (amount);
        compressorMatcher.rescaleGains (rescale.multiply, rescale.add);
        appliedAmountPercent = amount;
    }

    if (const auto ratio = targetRatio.load (std::memory_order_relaxed); ratio != appliedRatio)
    {
        compressorMatcher.rescaleGains (compressor.setRatio (ratio));
        appliedRatio = ratio;
    }

    if (const auto threshold = targetSaturationThresholdDb.load (std::memory_order_relaxed); threshold != saturationThresholdDb)
    {
        saturatorMatcher.rescaleGains (std::min (maxSaturationRescale,
                                                 (threshold + saturationRescaleOffsetDb) / (saturationThresholdDb + saturationRescaleOffsetDb)));
        saturationThresholdDb = threshold;
        const auto u = std::clamp ((saturationThresholdDb - trimStartDb) / trimSpanDb, 0.0f, 1.0f);
        saturationTrimDb = maxSaturationTrimDb * u * u * u;
    }

    // The compressor turns the times into coefficients at its own rate, and only when they change.
    compressor.setAttackTime (attackTimeMs.load (std::memory_order_relaxed));
    compressor.setReleaseTime (releaseTimeMs.load (std::memory_order_relaxed));
    compressor.setGate (gateOn.load (std::memory_order_relaxed) != 0,
                        gateDepthDb.load (std::memory_order_relaxed),
                        gateThresholdDb.load (std::memory_order_relaxed));
    blockCompressionMix = compressionMix.load (std::memory_order_relaxed);

    // The look-back follows the mix this block uses, so it is the same however the mix was reached.
    if (const auto delay = detectorDelayFor (detectorTimeMs.load (std::memory_order_relaxed), blockCompressionMix,
                                             currentSampleRate());
        delay != appliedDetectorDelaySamples)
    {
        compressor.setDetectorDelay (delay);
        appliedDetectorDelaySamples = delay;
    }

    blockSaturationMix = saturationMix.load (std::memory_order_relaxed);

    if (const auto delay = alignmentDelaySamples.load (std::memory_order_relaxed); delay != alignmentDelay)
    {
        alignmentDelay = delay;
        alignmentDelayLine.setDelay (alignmentDelay);
    }
}

//==============================================================================
/** One piece (at most the prepared block) of a group of bands that share channel count, block
    length and prepared size, taken through the chain one named step at a time. Each step does its
    work for every band of the group before the next step begins, so the per-sample recurrences of
    all the bands run side by side in vector lanes; every band still sees its own steps in the same
    order, so a band gives the same samples in any group, and on its own (a group of one). */
struct BandProcessor::Group
{
    BandProcessor* const* bands;
    juce::AudioBuffer<float>* const* buffers;
    int count, numChannels, start, numSamples;

    std::array<BandCompressor::Block, maxGroupSize> blocks {};
    std::array<SaturatorPlan, maxGroupSize> plans {};

    void run() noexcept
    {
        measureInputs();
        followPeaks();
        delayPeaks();
        runDetectors();
        compress();
        planSaturation();
        upsample();
        measureSaturatorLevels();
        runSaturatorEnvelopes();
        clip();
        downsample();
        mixSaturation();
        alignAndMatch();
    }

    BandProcessor& band (int k) const noexcept { return *bands[k]; }
    juce::AudioBuffer<float> piece (int k) const noexcept { return viewOf (*buffers[k], numChannels, start, numSamples); }
    juce::AudioBuffer<float> compressed (int k) const noexcept { return viewOf (band (k).compressorCopy, numChannels, 0, numSamples); }
    juce::AudioBuffer<float> saturated (int k) const noexcept { return viewOf (band (k).saturatorBuffer, numChannels, 0, numSamples); }

    /** The band matcher's reference (also the compressor matcher's) and the detector levels. */
    void measureInputs() noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            auto& b = band (k);
            const auto input = piece (k);
            b.bandMatcher.measureReference (input, numSamples);
            b.compressorMatcher.copyReferenceFrom (b.bandMatcher);

            // The compressor writes its output to a copy: the band itself stays the dry side of
            // the compression mix.
            blocks[(size_t) k] = b.compressor.measureLevels (input, compressed (k), numChannels, numSamples);
        }
    }

    void followPeaks() noexcept
    {
        std::array<BandCompressor*, maxGroupSize> compressors {};

        for (int k = 0; k < count; ++k)
            compressors[(size_t) k] = &band (k).compressor;

        BandCompressor::followPeakLanes (compressors.data(), blocks.data(), count);
    }

    void delayPeaks() noexcept
    {
        for (int k = 0; k < count; ++k)
            band (k).compressor.delayPeaks (blocks[(size_t) k]);
    }

    void runDetectors() noexcept
    {
        std::array<BandCompressor*, maxGroupSize> compressors {};

        for (int k = 0; k < count; ++k)
            compressors[(size_t) k] = &band (k).compressor;

        BandCompressor::runDetectorLanes (compressors.data(), blocks.data(), count);
    }

    /** Gain reduction, compressor make-up and the compression mix, into the band. */
    void compress() noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            auto& b = band (k);
            auto input = piece (k);
            auto copy = compressed (k);
            const auto block = blocks[(size_t) k];
            b.compressor.finishBlock (input, copy, block);

            // Channels the compressor did not take (none, with the prepared sizes) pass uncompressed.
            for (int ch = block.numChannels; ch < numChannels; ++ch)
                copy.copyFrom (ch, 0, input, ch, 0, numSamples);

            b.compressorMatcher.applyGain (copy, numSamples);
            b.compressorMatcher.measureOutput (copy, numSamples);
            b.compressorMatcher.update (numSamples);

            const auto mix = b.blockCompressionMix;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = input.getWritePointer (ch);
                const auto* c = copy.getReadPointer (ch);

                for (int i = 0; i < numSamples; ++i)
                    x[i] += (c[i] - x[i]) * mix;
            }
        }
    }

    /** Where each saturator works, and its matcher's reference. The saturator works on a copy of
        the band; the half-band kernels read the band itself and write the copy when they come
        back down, so only the channels they leave out need copying. */
    void planSaturation() noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            auto& b = band (k);
            const auto input = piece (k);
            auto copy = saturated (k);
            auto& plan = plans[(size_t) k];
            plan = b.planSaturator (numChannels, numSamples);

            for (int ch = plan.readsBand() ? plan.numChannels : 0; ch < numChannels; ++ch)
                copy.copyFrom (ch, 0, input, ch, 0, numSamples);

            b.saturatorMatcher.measureReference (plan.readsBand() ? input : copy, numSamples);
        }
    }

    /** Calls pair (a, b) for the bands on the IIR half-band with both channels, two by two; each
        band that has no partner, or whose pair declines (it needs eight lanes), goes to alone (k). */
    template <typename Pair, typename Alone>
    void inHalfBandPairs (Pair&& pair, Alone&& alone) noexcept
    {
        int waiting = -1;

        for (int k = 0; k < count; ++k)
        {
            const auto& plan = plans[(size_t) k];

            if (plan.path != SaturatorPlan::Path::halfBand || plan.numChannels != oversamplerChannels)
            {
                alone (k);
            }
            else if (waiting < 0)
            {
                waiting = k;
            }
            else
            {
                if (! pair (waiting, k))
                {
                    alone (waiting);
                    alone (k);
                }

                waiting = -1;
            }
        }

        if (waiting >= 0)
            alone (waiting);
    }

    /** Up to the saturator's rate; two IIR bands at a time, one per half of a vector. */
    void upsample() noexcept
    {
        inHalfBandPairs ([this] (int ka, int kb)
        {
            auto& a = band (ka);
            auto& b = band (kb);
            return HalfBandOversampler::processUpPair (a.halfBand, piece (ka).getArrayOfReadPointers(), a.oversampledBuffer.getArrayOfWritePointers(),
                                                       b.halfBand, piece (kb).getArrayOfReadPointers(), b.oversampledBuffer.getArrayOfWritePointers(),
                                                       numSamples);
        },
        [this] (int k) { band (k).upsample (plans[(size_t) k], piece (k)); });
    }

    void measureSaturatorLevels() noexcept
    {
        for (int k = 0; k < count; ++k)
            band (k).measureSaturatorLevels (plans[(size_t) k]);
    }

    void runSaturatorEnvelopes() noexcept
    {
        std::array<Saturator::LaneChannel, maxGroupSize * maxChannels> lanes;
        int numLanes = 0;

        for (int k = 0; k < count; ++k)
        {
            const auto& plan = plans[(size_t) k];

            if (plan.saturate)
                for (int ch = 0; ch < plan.numChannels; ++ch)
                    lanes[(size_t) numLanes++] = { &band (k).saturator, ch, plan.allowE2Decay[(size_t) ch] };
        }

        // The bands of a group share block length and oversampling factor, so the saturators'
        // length too.
        Saturator::runEnvelopeLanes (lanes.data(), numLanes, plans[0].length);
    }

    void clip() noexcept
    {
        for (int k = 0; k < count; ++k)
            band (k).clipSaturated (plans[(size_t) k]);
    }

    /** Back to the base rate, into the saturator's copy; IIR bands two at a time as on the way up. */
    void downsample() noexcept
    {
        inHalfBandPairs ([this] (int ka, int kb)
        {
            auto& a = band (ka);
            auto& b = band (kb);

            if (! HalfBandOversampler::processDownPair (a.halfBand, a.oversampledBuffer.getArrayOfReadPointers(), a.saturatorBuffer.getArrayOfWritePointers(),
                                                        b.halfBand, b.oversampledBuffer.getArrayOfReadPointers(), b.saturatorBuffer.getArrayOfWritePointers(),
                                                        numSamples))
                return false;

            a.halfBand.snapStatesToZero();
            b.halfBand.snapStatesToZero();
            return true;
        },
        [this] (int k) { band (k).downsample (plans[(size_t) k]); });
    }

    /** Trim, saturator make-up and the saturation mix against the latency-compensated band. */
    void mixSaturation() noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            auto& b = band (k);
            auto output = piece (k);
            auto copy = saturated (k);

            const auto trimStart = dbToGain (b.previousSaturationTrimDb);
            const auto trimEnd = dbToGain (b.saturationTrimDb);

            for (int ch = 0; ch < numChannels; ++ch)
                copy.applyGainRamp (ch, 0, numSamples, trimStart, trimEnd);

            b.previousSaturationTrimDb = b.saturationTrimDb;

            b.saturatorMatcher.applyGain (copy, numSamples);
            b.saturatorMatcher.measureOutput (copy, numSamples);
            b.saturatorMatcher.update (numSamples);

            // The unsaturated side waits for the oversampler so the mix does not comb-filter.
            if (b.saturatorLatency > minimumPathDelay)
                b.dryDelay.process (output.getArrayOfWritePointers(), numChannels, numSamples);

            const auto mix = b.blockSaturationMix;
            const auto dryShare = 1.0f - mix;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = output.getWritePointer (ch);
                const auto* y = copy.getReadPointer (ch);

                for (int i = 0; i < numSamples; ++i)
                    x[i] = x[i] * dryShare + y[i] * mix;
            }
        }
    }

    /** The delay that lines the band up with the slowest one, and the band's own matcher. */
    void alignAndMatch() noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            auto& b = band (k);
            auto output = piece (k);

            if (b.alignmentDelay > minimumPathDelay)
                b.alignmentDelayLine.process (output.getArrayOfWritePointers(), numChannels, numSamples);

            b.bandMatcher.applyGain (output, numSamples);
            b.bandMatcher.measureOutput (output, numSamples);
            b.bandMatcher.update (numSamples);
        }
    }
};

void BandProcessor::process (juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept
{
    auto* self = this;
    auto* buffer = &band;
    processGroup (&self, &buffer, 1, numChannels, numSamples);
}

void BandProcessor::processGroup (BandProcessor* const* bands, juce::AudioBuffer<float>* const* bandBuffers, int count,
                                  int numChannels, int numSamples) noexcept
{
    if (count <= 0)
        return;

    auto channelsOf = [&] (int k)
    {
        return std::min ({ numChannels, bandBuffers[k]->getNumChannels(), bands[k]->numPreparedChannels });
    };

    auto samplesOf = [&] (int k) { return std::min (numSamples, bandBuffers[k]->getNumSamples()); };

    const auto channels = channelsOf (0);
    const auto total = samplesOf (0);
    const auto pieceLength = bands[0]->preparedBlockSize;
    bool sameShape = count <= maxGroupSize;

    for (int k = 1; k < count && sameShape; ++k)
        sameShape = channelsOf (k) == channels && samplesOf (k) == total && bands[k]->preparedBlockSize == pieceLength
                    && bands[k]->oversamplingFactor == bands[0]->oversamplingFactor;

    // Bands that do not share a shape each go on their own.
    if (! sameShape)
    {
        for (int k = 0; k < count; ++k)
            processGroup (bands + k, bandBuffers + k, 1, numChannels, numSamples);

        return;
    }

    juce::ScopedNoDenormals noDenormals;

    for (int k = 0; k < count; ++k)
        bands[k]->applyPendingSettings();

    if (channels <= 0 || total <= 0 || pieceLength <= 0)
        return;

    for (int k = 0; k < count; ++k)
        for (int ch = 0; ch < channels; ++ch)
            zeroNonFinite (bandBuffers[k]->getWritePointer (ch), total);

    // Blocks longer than the prepared size go in pieces.
    for (int start = 0; start < total; start += pieceLength)
    {
        Group group { bands, bandBuffers, count, channels, start, std::min (pieceLength, total - start) };
        group.run();
    }
}

BandProcessor::SaturatorPlan BandProcessor::planSaturator (int numChannels, int numSamples) noexcept
{
    SaturatorPlan plan;

    // Channels beyond the oversampler's two (never mid or side) stay unsaturated when it runs.
    plan.numChannels = oversamplingFactor == 1 ? numChannels : std::min (numChannels, oversamplerChannels);
    plan.length = oversamplingFactor * numSamples;
    plan.baseSamples = numSamples;
    plan.path = oversamplingFactor == 1 ? SaturatorPlan::Path::baseRate
              : useHalfBand            ? SaturatorPlan::Path::halfBand
                                       : SaturatorPlan::Path::halfBandFir;

    auto& buffer = oversamplingFactor == 1 ? saturatorBuffer : oversampledBuffer;

    for (int ch = 0; ch < plan.numChannels; ++ch)
        plan.data[(size_t) ch] = buffer.getWritePointer (ch);

    // Longer than the saturator has room for cannot happen with the prepared sizes; such a
    // block would pass unsaturated rather than overrun anything.
    plan.saturate = plan.length <= saturator.getBlockCapacity();
    return plan;
}

void BandProcessor::upsample (const SaturatorPlan& plan, const juce::AudioBuffer<float>& band) noexcept
{
    if (plan.path == SaturatorPlan::Path::halfBand)
        halfBand.processUp (band.getArrayOfReadPointers(), oversampledBuffer.getArrayOfWritePointers(), plan.numChannels, plan.baseSamples);
    else if (plan.path == SaturatorPlan::Path::halfBandFir)
        halfBandFir.processUp (band.getArrayOfReadPointers(), oversampledBuffer.getArrayOfWritePointers(), plan.numChannels, plan.baseSamples);
}

void BandProcessor::measureSaturatorLevels (SaturatorPlan& plan) noexcept
{
    if (! plan.saturate)
        return;

    for (int ch = 0; ch < plan.numChannels; ++ch)
    {
        plan.allowE2Decay[(size_t) ch] = saturatorMatcher.gainDb (ch) + saturationTrimDb < Saturator::e2DecayMakeupLimitDb;
        saturator.computeLevels (ch, plan.data[(size_t) ch], plan.length);
    }
}

void BandProcessor::clipSaturated (const SaturatorPlan& plan) noexcept
{
    if (plan.saturate)
        for (int ch = 0; ch < plan.numChannels; ++ch)
            saturator.clip (ch, plan.data[(size_t) ch], plan.length, saturationThresholdDb);
}

void BandProcessor::downsample (const SaturatorPlan& plan) noexcept
{
    auto* const* base = saturatorBuffer.getArrayOfWritePointers();

    if (plan.path == SaturatorPlan::Path::halfBand)
    {
        halfBand.processDown (oversampledBuffer.getArrayOfReadPointers(), base, plan.numChannels, plan.baseSamples);
        halfBand.snapStatesToZero();
    }
    else if (plan.path == SaturatorPlan::Path::halfBandFir)
    {
        halfBandFir.processDown (oversampledBuffer.getArrayOfReadPointers(), base, plan.numChannels, plan.baseSamples);
    }
}

//==============================================================================
float BandProcessor::getCompressorMakeupDb() const noexcept
{
    return compressorMatcher.gainDb (0);
}

float BandProcessor::getGainReductionDb() const noexcept
{
    return compressor.getState (0).reduction;
}

float BandProcessor::getGateAttenuationDb() const noexcept
{
    return compressor.getState (0).gate;
}

} // namespace tarvock
