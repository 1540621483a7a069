#include "engine/BandProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    constexpr int defaultBlockSize = 512;
    constexpr double defaultSampleRate = 44100.0;

    /** The attack leaves this share of the band time to the detector's look-back. */
    constexpr float detectorDelayFraction = 0.05f;
    constexpr float minimumTimeMs = 0.0001f;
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

    float timeCoefficient (float timeMs, double sampleRate) noexcept
    {
        return timeMs < minimumTimeMs ? 1.0f : onePoleCoefficient (timeMs * msToSeconds, sampleRate);
    }

    void storeIfFinite (std::atomic<float>& target, float value) noexcept
    {
        if (std::isfinite (value))
            target.store (value, std::memory_order_relaxed);
    }

    /** Non-finite samples become silence before they can poison any state. */
    void zeroNonFinite (float* samples, int numSamples) noexcept
    {
        constexpr auto largest = std::numeric_limits<float>::max();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = samples[i];
            samples[i] = std::abs (v) <= largest ? v : 0.0f;
        }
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

    oversampler.reset();
    oversampler.initProcessing ((size_t) blockSize);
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

    oversampler.reset();
    oversampler.initProcessing ((size_t) (preparedBlockSize > 0 ? preparedBlockSize : defaultBlockSize));

    useHalfBand = oversamplingFactor == 2 && oversamplingType == juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR
                  && halfBand.setDesign (upTransitionWidth, upStopbandDb, downTransitionWidth, downStopbandDb);
    useHalfBandFir = oversamplingFactor == 2 && oversamplingType == juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                     && halfBandFir.setDesign (upTransitionWidth, upStopbandDb, downTransitionWidth, downStopbandDb);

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
    storeIfFinite (attackCoefficient, timeCoefficient (bandTimeMs - detectorDelayFraction * bandTimeMs, currentSampleRate()));
}

void BandProcessor::setReleaseTime (float releaseMs) noexcept
{
    storeIfFinite (releaseCoefficient, timeCoefficient (releaseMs, currentSampleRate()));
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

    compressor.setAttackCoefficient (attackCoefficient.load (std::memory_order_relaxed));
    compressor.setReleaseCoefficient (releaseCoefficient.load (std::memory_order_relaxed));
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
void BandProcessor::process (juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    applyPendingSettings();

    const auto channels = std::min ({ numChannels, band.getNumChannels(), numPreparedChannels });
    const auto total = std::min (numSamples, band.getNumSamples());

    if (channels <= 0 || total <= 0 || preparedBlockSize <= 0)
        return;

    for (int ch = 0; ch < channels; ++ch)
        zeroNonFinite (band.getWritePointer (ch), total);

    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const auto pieceLength = std::min (preparedBlockSize, total - start);
        auto piece = viewOf (band, channels, start, pieceLength);
        processPiece (piece, pieceLength);
    }
}

template <typename Function>
void BandProcessor::forHalfBandPairs (const SaturatorWork* work, int count, Function&& function) noexcept
{
    int waiting = -1;

    for (int k = 0; k < count; ++k)
    {
        if (work[k].path != SaturatorWork::Path::halfBand || work[k].numChannels != oversamplerChannels)
            continue;

        if (waiting < 0)
        {
            waiting = k;
            continue;
        }

        function (waiting, k);
        waiting = -1;
    }
}

void BandProcessor::processGroup (BandProcessor* const* group, juce::AudioBuffer<float>* const* bandBuffers, int count,
                                  int numChannels, int numSamples) noexcept
{
    constexpr int maxGroup = maxGroupSize;
    auto channelsOf = [&] (int k)
    {
        return std::min ({ numChannels, bandBuffers[k]->getNumChannels(), group[k]->numPreparedChannels });
    };

    const auto channels = count > 0 ? channelsOf (0) : 0;
    bool shared = count > 0 && count <= maxGroup && channels > 0 && numSamples > 0;

    for (int k = 0; k < count && shared; ++k)
        shared = channelsOf (k) == channels && numSamples <= group[k]->preparedBlockSize
                 && numSamples <= bandBuffers[k]->getNumSamples();

    if (! shared)
    {
        for (int k = 0; k < count; ++k)
            group[k]->process (*bandBuffers[k], numChannels, numSamples);

        return;
    }

    // The same steps as process(), band by band, except that the detector recurrences of all
    // the bands run side by side between the first half of the chain and the second.
    juce::ScopedNoDenormals noDenormals;
    std::array<BandCompressor*, maxGroup> compressors {};
    std::array<BandCompressor::Block, maxGroup> blocks {};

    for (int k = 0; k < count; ++k)
    {
        auto& b = *group[k];
        b.applyPendingSettings();

        for (int ch = 0; ch < channels; ++ch)
            zeroNonFinite (bandBuffers[k]->getWritePointer (ch), numSamples);

        auto piece = viewOf (*bandBuffers[k], channels, 0, numSamples);
        blocks[(size_t) k] = b.beginPiece (piece, numSamples);
        compressors[(size_t) k] = &b.compressor;
    }

    BandCompressor::followPeakLanes (compressors.data(), blocks.data(), count);

    for (int k = 0; k < count; ++k)
        compressors[(size_t) k]->delayPeaks (blocks[(size_t) k]);

    BandCompressor::runDetectorLanes (compressors.data(), blocks.data(), count);

    // The saturators' envelope recurrences likewise, once every band of the group is up to them.
    std::array<SaturatorWork, maxGroup> work;

    for (int k = 0; k < count; ++k)
    {
        auto piece = viewOf (*bandBuffers[k], channels, 0, numSamples);
        work[(size_t) k] = group[k]->middlePiece (piece, numSamples, blocks[(size_t) k], false);
    }

    // Bands on the IIR half-band go up and down two at a time, one per half of a vector.
    forHalfBandPairs (work.data(), count, [&] (int ka, int kb)
    {
        auto& a = *group[ka];
        auto& b = *group[kb];

        if (HalfBandOversampler::processUpPair (a.halfBand, bandBuffers[ka]->getArrayOfReadPointers(), a.oversampledBuffer.getArrayOfWritePointers(),
                                                b.halfBand, bandBuffers[kb]->getArrayOfReadPointers(), b.oversampledBuffer.getArrayOfWritePointers(),
                                                numSamples))
            work[(size_t) ka].upsampled = work[(size_t) kb].upsampled = true;
    });

    for (int k = 0; k < count; ++k)
    {
        auto piece = viewOf (*bandBuffers[k], channels, 0, numSamples);
        group[k]->upsample (work[(size_t) k], piece);
        group[k]->measureSaturatorLevels (work[(size_t) k]);
    }

    std::array<Saturator::LaneChannel, maxGroup * maxChannels> saturatorLanes;
    int numSaturatorLanes = 0;
    bool sameLength = true;

    for (int k = 0; k < count; ++k)
    {
        const auto& w = work[(size_t) k];
        sameLength = sameLength && w.length == work[0].length;

        if (w.saturate)
            for (int ch = 0; ch < w.numChannels; ++ch)
                saturatorLanes[(size_t) numSaturatorLanes++] = { &group[k]->saturator, ch, w.allowE2Decay[(size_t) ch] };
    }

    if (sameLength)
    {
        Saturator::runEnvelopeLanes (saturatorLanes.data(), numSaturatorLanes, work[0].length);
    }
    else
    {
        for (int k = 0; k < count; ++k)
            if (work[(size_t) k].saturate)
                for (int ch = 0; ch < work[(size_t) k].numChannels; ++ch)
                    group[k]->saturator.runEnvelopes (ch, work[(size_t) k].length, work[(size_t) k].allowE2Decay[(size_t) ch]);
    }

    for (int k = 0; k < count; ++k)
        group[k]->clipSaturated (work[(size_t) k]);

    forHalfBandPairs (work.data(), count, [&] (int ka, int kb)
    {
        auto& a = *group[ka];
        auto& b = *group[kb];

        if (HalfBandOversampler::processDownPair (a.halfBand, a.oversampledBuffer.getArrayOfReadPointers(), a.saturatorBuffer.getArrayOfWritePointers(),
                                                  b.halfBand, b.oversampledBuffer.getArrayOfReadPointers(), b.saturatorBuffer.getArrayOfWritePointers(),
                                                  numSamples))
        {
            a.halfBand.snapStatesToZero();
            b.halfBand.snapStatesToZero();
            work[(size_t) ka].downsampled = work[(size_t) kb].downsampled = true;
        }
    });

    for (int k = 0; k < count; ++k)
    {
        auto piece = viewOf (*bandBuffers[k], channels, 0, numSamples);
        group[k]->endPiece (piece, numSamples, work[(size_t) k]);
    }
}

void BandProcessor::processPiece (juce::AudioBuffer<float>& band, int numSamples) noexcept
{
    const auto block = beginPiece (band, numSamples);
    compressor.followPeaks (block);
    compressor.delayPeaks (block);
    compressor.runDetectors (block);
    auto work = middlePiece (band, numSamples, block, true);

    if (work.saturate)
        for (int ch = 0; ch < work.numChannels; ++ch)
            saturator.runEnvelopes (ch, work.length, work.allowE2Decay[(size_t) ch]);

    endPiece (band, numSamples, work);
}

BandCompressor::Block BandProcessor::beginPiece (juce::AudioBuffer<float>& band, int numSamples) noexcept
{
    const auto channels = band.getNumChannels();

    bandMatcher.measureReference (band, numSamples);
    compressorMatcher.copyReferenceFrom (bandMatcher);

    // The compressor writes its output to a copy: the band itself stays the dry side of the
    // compression mix.
    auto compressed = viewOf (compressorCopy, channels, 0, numSamples);
    return compressor.measureLevels (band, compressed, channels, numSamples);
}

BandProcessor::SaturatorWork BandProcessor::middlePiece (juce::AudioBuffer<float>& band, int numSamples,
                                                        BandCompressor::Block block, bool upsampleNow) noexcept
{
    const auto channels = band.getNumChannels();
    auto compressed = viewOf (compressorCopy, channels, 0, numSamples);
    compressor.finishBlock (band, compressed, block);

    // Channels the compressor did not take (none, with the prepared sizes) pass uncompressed.
    for (int ch = block.numChannels; ch < channels; ++ch)
        compressed.copyFrom (ch, 0, band, ch, 0, numSamples);

    compressorMatcher.applyGain (compressed, numSamples);
    compressorMatcher.measureOutput (compressed, numSamples);
    compressorMatcher.update (numSamples);

    const auto compMix = blockCompressionMix;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* b = band.getWritePointer (ch);
        const auto* c = compressed.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            b[i] += (c[i] - b[i]) * compMix;
    }

    // The saturator works on a copy of the band. Our own half-band kernels read the band itself
    // and write the copy when they come back down, so only the channels they leave out need it.
    auto saturated = viewOf (saturatorBuffer, channels, 0, numSamples);
    auto work = planSaturator (channels, numSamples);
    const auto readsBand = work.path == SaturatorWork::Path::halfBand || work.path == SaturatorWork::Path::halfBandFir;

    for (int ch = readsBand ? work.numChannels : 0; ch < channels; ++ch)
        saturated.copyFrom (ch, 0, band, ch, 0, numSamples);

    saturatorMatcher.measureReference (readsBand ? band : saturated, numSamples);

    if (upsampleNow)
    {
        upsample (work, readsBand ? band : saturated);
        measureSaturatorLevels (work);
    }

    return work;
}

void BandProcessor::endPiece (juce::AudioBuffer<float>& band, int numSamples, SaturatorWork& work) noexcept
{
    const auto channels = band.getNumChannels();
    auto saturated = viewOf (saturatorBuffer, channels, 0, numSamples);

    clipSaturated (work);
    downsample (work);

    const auto trimStart = dbToGain (previousSaturationTrimDb);
    const auto trimEnd = dbToGain (saturationTrimDb);

    for (int ch = 0; ch < channels; ++ch)
        saturated.applyGainRamp (ch, 0, numSamples, trimStart, trimEnd);

    previousSaturationTrimDb = saturationTrimDb;

    saturatorMatcher.applyGain (saturated, numSamples);
    saturatorMatcher.measureOutput (saturated, numSamples);
    saturatorMatcher.update (numSamples);

    // The unsaturated side waits for the oversampler so the mix does not comb-filter.
    if (saturatorLatency > minimumPathDelay)
        dryDelay.process (band.getArrayOfWritePointers(), channels, numSamples);

    const auto satMix = blockSaturationMix;
    const auto dryShare = 1.0f - satMix;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* b = band.getWritePointer (ch);
        const auto* s = saturated.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
            b[i] = b[i] * dryShare + s[i] * satMix;
    }

    if (alignmentDelay > minimumPathDelay)
        alignmentDelayLine.process (band.getArrayOfWritePointers(), channels, numSamples);

    bandMatcher.applyGain (band, numSamples);
    bandMatcher.measureOutput (band, numSamples);
    bandMatcher.update (numSamples);
}

BandProcessor::SaturatorWork BandProcessor::planSaturator (int numChannels, int numSamples) noexcept
{
    SaturatorWork work;

    // Channels beyond the oversampler's two (never mid or side) stay unsaturated when it runs.
    work.numChannels = oversamplingFactor == 1 ? numChannels : std::min (numChannels, oversamplerChannels);
    work.length = oversamplingFactor * numSamples;
    work.baseSamples = numSamples;

    if (oversamplingFactor == 1)
    {
        work.path = SaturatorWork::Path::baseRate;

        for (int ch = 0; ch < work.numChannels; ++ch)
            work.data[(size_t) ch] = saturatorBuffer.getWritePointer (ch);
    }
    else if ((useHalfBand || useHalfBandFir) && oversampledBuffer.getNumSamples() >= 2 * numSamples)
    {
        work.path = useHalfBand ? SaturatorWork::Path::halfBand : SaturatorWork::Path::halfBandFir;

        for (int ch = 0; ch < work.numChannels; ++ch)
            work.data[(size_t) ch] = oversampledBuffer.getWritePointer (ch);
    }
    else
    {
        work.path = SaturatorWork::Path::framework;   // its buffer is known once it has run
    }

    // Longer than the saturator has room for cannot happen with the prepared sizes; such a
    // block would pass unsaturated rather than overrun anything.
    work.saturate = work.length <= saturator.getBlockCapacity();
    return work;
}

void BandProcessor::upsample (SaturatorWork& work, const juce::AudioBuffer<float>& source) noexcept
{
    if (std::exchange (work.upsampled, true))
        return;

    if (work.path == SaturatorWork::Path::halfBand)
    {
        halfBand.processUp (source.getArrayOfReadPointers(), oversampledBuffer.getArrayOfWritePointers(),
                            work.numChannels, work.baseSamples);
    }
    else if (work.path == SaturatorWork::Path::halfBandFir)
    {
        halfBandFir.processUp (source.getArrayOfReadPointers(), oversampledBuffer.getArrayOfWritePointers(),
                               work.numChannels, work.baseSamples);
    }
    else if (work.path == SaturatorWork::Path::framework)
    {
        juce::dsp::AudioBlock<float> block (saturatorBuffer.getArrayOfWritePointers(), (size_t) work.numChannels,
                                            0, (size_t) work.baseSamples);
        auto up = oversampler.processSamplesUp (block);
        work.length = (int) up.getNumSamples();
        work.saturate = work.length <= saturator.getBlockCapacity();

        for (int ch = 0; ch < work.numChannels; ++ch)
            work.data[(size_t) ch] = up.getChannelPointer ((size_t) ch);
    }
}

void BandProcessor::measureSaturatorLevels (SaturatorWork& work) noexcept
{
    if (! work.saturate)
        return;

    for (int ch = 0; ch < work.numChannels; ++ch)
    {
        work.allowE2Decay[(size_t) ch] = saturatorMatcher.gainDb (ch) + saturationTrimDb < Saturator::e2DecayMakeupLimitDb;
        saturator.computeLevels (ch, work.data[(size_t) ch], work.length);
    }
}

void BandProcessor::clipSaturated (SaturatorWork& work) noexcept
{
    if (work.saturate && ! std::exchange (work.clipped, true))
        for (int ch = 0; ch < work.numChannels; ++ch)
            saturator.clip (ch, work.data[(size_t) ch], work.length, saturationThresholdDb);
}

void BandProcessor::downsample (SaturatorWork& work) noexcept
{
    if (std::exchange (work.downsampled, true))
        return;

    auto* const* base = saturatorBuffer.getArrayOfWritePointers();

    switch (work.path)
    {
        case SaturatorWork::Path::baseRate:
            break;

        case SaturatorWork::Path::halfBand:
            halfBand.processDown (oversampledBuffer.getArrayOfReadPointers(), base, work.numChannels, work.baseSamples);
            halfBand.snapStatesToZero();
            break;

        case SaturatorWork::Path::halfBandFir:
            halfBandFir.processDown (oversampledBuffer.getArrayOfReadPointers(), base, work.numChannels, work.baseSamples);
            break;

        case SaturatorWork::Path::framework:
        {
            juce::dsp::AudioBlock<float> block (base, (size_t) work.numChannels, 0, (size_t) work.baseSamples);
            oversampler.processSamplesDown (block);
            break;
        }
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
