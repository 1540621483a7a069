#include "engine/LevelMatching.h"
#include "engine/simd/VectorMath.h"

namespace tarvock
{

namespace
{
    /** Samples are limited to this magnitude before squaring, and NaN counts as silence: a
        bad block then inflates a reading for at most one window and never poisons a filter
        or a sum for good (1e15 squared, times a 3 s window, still fits a float). */
    constexpr float maxMeteredMagnitude = 1.0e15f;

    inline float sanitiseSample (float x) noexcept
    {
        return std::isnan (x) ? 0.0f : juce::jlimit (-maxMeteredMagnitude, maxMeteredMagnitude, x);
    }

    inline float meanSquareToDb (float meanSquare) noexcept
    {
        return std::max (10.0f * std::log10 (std::max (meanSquare, minimumMagnitude)), silenceDb);
    }

    inline bool isUsableRate (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0;
    }

    inline int samplesToUse (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        return juce::jlimit (0, buffer.getNumSamples(), numSamples);
    }

    // Loudness pre-filter.
    constexpr float highPassHz = 60.0f;
    constexpr float shelfHz = 1500.0f;
    constexpr float shelfQ = 0.707f;
    constexpr float shelfGain = 1.585f;   // +4 dB

    /** Keeps the filter designs below Nyquist at absurdly low rates. */
    constexpr double maxCutoffFraction = 0.45;

    /** The filtered copy is made in pieces of at most this many samples: every matcher owns two
        meters, and a copy the size of a huge host block would only cost memory. */
    constexpr int maxPieceLength = 2048;

    /** Channels 4 and 5 are the surround pair of a 5.1 layout and count louder. */
    constexpr float surroundWeight = 1.4f;

    /** ITU loudness uses -0.691; this meter was calibrated with -0.621. */
    constexpr float loudnessOffsetDb = -0.621f;
} // namespace

//==============================================================================
void BinnedMeanSquare::prepare (int channels, int binCount, double sampleRate)
{
    prepared = channels > 0 && binCount > 1 && isUsableRate (sampleRate);

    if (! prepared)
    {
        numChannels = 0;
        return;
    }

    numChannels = channels;
    numBins = binCount;
    // int (rate) / 200 rounds down, as the bins were defined; never 0 so a bin always completes.
    samplesPerBin = std::max (1, static_cast<int> (std::min (sampleRate, 1.0e9)) / binsPerSecond);

    bins.assign (static_cast<size_t> (numChannels * numBins), 0.0f);
    currentBin.assign (static_cast<size_t> (numChannels), 0);
    samplesInBin.assign (static_cast<size_t> (numChannels), 0);
    binsCompleted.assign (static_cast<size_t> (numChannels), 0);
    sumValidAt.assign (static_cast<size_t> (numChannels), -1);
    completedSum.assign (static_cast<size_t> (numChannels), 0.0f);
}

void BinnedMeanSquare::reset()
{
    std::fill (bins.begin(), bins.end(), 0.0f);
    std::fill (currentBin.begin(), currentBin.end(), 0);
    std::fill (samplesInBin.begin(), samplesInBin.end(), 0);
    std::fill (sumValidAt.begin(), sumValidAt.end(), -1);
}

void BinnedMeanSquare::add (int channel, const float* samples, int numSamples) noexcept
{
    if (! prepared || ! juce::isPositiveAndBelow (channel, numChannels))
        return;

    auto* channelBins = bins.data() + channel * numBins;
    auto& current = currentBin[(size_t) channel];
    auto& count = samplesInBin[(size_t) channel];

    // A bin at a time: the squares of one run are summed in four interleaved partial sums (so
    // the additions overlap instead of waiting on each other) and then added to the bin.
    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min (numSamples - i, samplesPerBin - count);
        channelBins[current] += vectormath::sumOfSquares (samples + i, run, maxMeteredMagnitude);
        count += run;
        i += run;

        if (count >= samplesPerBin)
        {
            ++binsCompleted[(size_t) channel];
            current = current + 1 == numBins ? 0 : current + 1;
            channelBins[current] = 0.0f;
            count = 0;
        }
    }
}

float BinnedMeanSquare::meanSquare (int channel) const noexcept
{
    if (! prepared || ! juce::isPositiveAndBelow (channel, numChannels))
        return 0.0f;

    const auto scale = static_cast<float> (numBins - 1) * static_cast<float> (samplesPerBin);

    if (sumValidAt[(size_t) channel] == binsCompleted[(size_t) channel])
        return completedSum[(size_t) channel] / scale;

    const auto* channelBins = bins.data() + channel * numBins;
    const auto current = currentBin[(size_t) channel];

    // Every bin but the current one, in four partial sums: a chain of 200 (or 600) dependent
    // additions per reading was a large share of a short block's time.
    float partial[4] {};
    auto sumRange = [&] (int from, int to)
    {
        int b = from;

        for (; b + 4 <= to; b += 4)
            for (int lane = 0; lane < 4; ++lane)
                partial[lane] += channelBins[b + lane];

        for (; b < to; ++b)
            partial[0] += channelBins[b];
    };

    sumRange (0, current);
    sumRange (current + 1, numBins);

    const auto sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    completedSum[(size_t) channel] = sum;
    sumValidAt[(size_t) channel] = binsCompleted[(size_t) channel];
    return sum / scale;
}

//==============================================================================
void RmsWindow::prepare (int numChannels, double sampleRate)
{
    window.prepare (numChannels, numBins, sampleRate);
}

void RmsWindow::reset()
{
    window.reset();
}

void RmsWindow::add (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto n = samplesToUse (buffer, numSamples);
    const auto channels = std::min (window.getNumChannels(), buffer.getNumChannels());

    for (int c = 0; c < channels; ++c)
        window.add (c, buffer.getReadPointer (c), n);
}

float RmsWindow::level (int channel) const noexcept
{
    if (! window.isPrepared() || ! juce::isPositiveAndBelow (channel, window.getNumChannels()))
        return silenceDb;

    return meanSquareToDb (window.meanSquare (channel));
}

//==============================================================================
void LoudnessMeter::prepare (int numChannels, int blockSize, double sampleRate)
{
    window.prepare (numChannels, numBins, sampleRate);
    prepared = window.isPrepared();

    if (! prepared)
        return;

    workBuffer.setSize (numChannels, juce::jlimit (1, maxPieceLength, blockSize));

    const auto maxCutoff = static_cast<float> (sampleRate * maxCutoffFraction);
    const auto highPassCoefficients = juce::dsp::IIR::Coefficients<float>::makeFirstOrderHighPass (
        sampleRate, std::min (highPassHz, maxCutoff));
    const auto shelfCoefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf (
        sampleRate, std::min (shelfHz, maxCutoff), shelfQ, shelfGain);

    highPass.clear();
    shelf.clear();

    for (int c = 0; c < numChannels; ++c)
    {
        highPass.emplace_back (highPassCoefficients);
        shelf.emplace_back (shelfCoefficients);
    }
}

void LoudnessMeter::reset()
{
    window.reset();

    for (auto* filters : { &highPass, &shelf })
        for (auto& filter : *filters)
            filter.reset();
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! prepared)
        return;

    const auto total = samplesToUse (buffer, numSamples);
    const auto channels = std::min (window.getNumChannels(), buffer.getNumChannels());
    const auto pieceLength = workBuffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c);
        auto* work = workBuffer.getWritePointer (c);

        for (int start = 0; start < total; start += pieceLength)
        {
            const auto n = std::min (pieceLength, total - start);

            for (int i = 0; i < n; ++i)
                work[i] = sanitiseSample (source[start + i]);

            juce::dsp::AudioBlock<float> block (&work, 1, static_cast<size_t> (n));
            juce::dsp::ProcessContextReplacing<float> context (block);
            highPass[(size_t) c].process (context);
            shelf[(size_t) c].process (context);
            highPass[(size_t) c].snapToZero();
            shelf[(size_t) c].snapToZero();

            window.add (c, work, n);
        }
    }
}

float LoudnessMeter::loudness() const noexcept
{
    if (! prepared)
        return silenceDb;

    constexpr int firstSurroundChannel = 4;
    constexpr int lastSurroundChannel = 5;
    auto weightedSum = 0.0f;

    for (int c = 0; c < window.getNumChannels(); ++c)
    {
        const auto weight = (c >= firstSurroundChannel && c <= lastSurroundChannel) ? surroundWeight : 1.0f;
        weightedSum += weight * std::max (window.meanSquare (c), minimumMagnitude);
    }

    return std::max (10.0f * std::log10 (weightedSum) + loudnessOffsetDb, silenceDb);
}

//==============================================================================
namespace
{
    /** Below this the reference counts as silent: nothing to match. */
    constexpr float silentReferenceDb = -120.0f;
    /** The loudness matcher is slew-limited only this close to its target. */
    constexpr float proportionalRangeDb = 2.0f;
}

bool MatchedGain::prepareGains (int channels, int newBlockSize, double newSampleRate, Settings settings)
{
    if (channels <= 0 || ! isUsableRate (newSampleRate))
    {
        prepared = false;
        return false;
    }

    newBlockSize = std::max (1, newBlockSize);

    coefficient = onePoleCoefficient (settings.timeConstantSeconds, newSampleRate);
    slewLimit = std::isfinite (settings.slewDbPerSecond) ? std::max (0.0f, settings.slewDbPerSecond) : 0.0f;
    maxGain = std::isfinite (settings.maxGainDb) ? settings.maxGainDb : 0.0f;
    minGain = std::isfinite (settings.minGainDb) ? std::min (settings.minGainDb, maxGain) : std::min (0.0f, maxGain);

    const auto shapeChanged = ! prepared || channels != numChannels || newBlockSize != blockSize
                              || newSampleRate != sampleRate;

    if (shapeChanged)
    {
        numChannels = channels;
        blockSize = newBlockSize;
        sampleRate = newSampleRate;
        currentGain.assign (static_cast<size_t> (numChannels), 0.0f);
        previousGain.assign (static_cast<size_t> (numChannels), 0.0f);
    }

    // New limits may be narrower than the old ones: the gains never leave the range.
    for (auto* gains : { &currentGain, &previousGain })
        for (auto& g : *gains)
            g = clampGain (g);

    prepared = true;
    return shapeChanged;
}

float MatchedGain::clampGain (float db) const noexcept
{
    return std::min (maxGain, std::max (minGain, db));
}

float MatchedGain::stepTowards (float difference, float referenceDb, float gain, int numSamples) const noexcept
{
    const auto step = difference * coefficient * static_cast<float> (numSamples);

    // With a silent reference there is nothing to match: only relax towards 0 dB.
    return referenceDb < silentReferenceDb && gain * step > 0.0f ? 0.0f : step;
}

float MatchedGain::slewLimited (float step, int numSamples) const noexcept
{
    // The plain rational tanh would let a silent output push the gain many times faster.
    const auto maxStep = static_cast<float> (slewLimit / (sampleRate / numSamples));
    return maxStep > 0.0f ? maxStep * boundedRationalTanh (step / maxStep) : 0.0f;
}

void MatchedGain::applyGain (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! prepared)
        return;

    const auto n = samplesToUse (buffer, numSamples);
    const auto channels = std::min (numChannels, buffer.getNumChannels());

    if (n == 0)
        return;

    int c = 0;

    // Two ramping channels share one loop: each gain is a running sum, a chain of dependent
    // additions, and two chains side by side overlap. The arithmetic is the framework's ramp's.
    if (channels >= 2 && ! buffer.hasBeenCleared())
    {
        auto g0 = dbToGain (previousGain[0]), g1 = dbToGain (previousGain[1]);
        const auto end0 = dbToGain (currentGain[0]), end1 = dbToGain (currentGain[1]);

        if (g0 != end0 && g1 != end1)
        {
            const auto step0 = (end0 - g0) / (float) n, step1 = (end1 - g1) / (float) n;
            auto* d0 = buffer.getWritePointer (0);
            auto* d1 = buffer.getWritePointer (1);

            for (int i = 0; i < n; ++i)
            {
                d0[i] *= g0;
                d1[i] *= g1;
                g0 += step0;
                g1 += step1;
            }

            c = 2;
        }
    }

    for (; c < channels; ++c)
        buffer.applyGainRamp (c, 0, n, dbToGain (previousGain[(size_t) c]), dbToGain (currentGain[(size_t) c]));
}

float MatchedGain::gainDb (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, (int) currentGain.size()) ? currentGain[(size_t) channel] : 0.0f;
}

void MatchedGain::rescaleGains (float multiply, float add) noexcept
{
    for (auto& g : currentGain)
    {
        const auto rescaled = g * multiply + add;

        if (std::isfinite (rescaled))
            g = clampGain (rescaled);
    }
}

//==============================================================================
void BandLevelMatcher::prepare (int channels, int newBlockSize, double newSampleRate, Settings settings)
{
    if (! prepareGains (channels, newBlockSize, newSampleRate, settings))
        return;

    const auto size = static_cast<size_t> (numChannels);
    referenceLevel.assign (size, silenceDb);
    outputLevel.assign (size, silenceDb);
    referenceWindow.prepare (numChannels, newSampleRate);
    outputWindow.prepare (numChannels, newSampleRate);
}

void BandLevelMatcher::measureReference (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! prepared)
        return;

    referenceWindow.add (buffer, numSamples);

    for (int c = 0; c < numChannels; ++c)
        referenceLevel[(size_t) c] = referenceWindow.level (c);
}

void BandLevelMatcher::copyReferenceFrom (const BandLevelMatcher& other) noexcept
{
    if (! prepared)
        return;

    const auto n = std::min (referenceLevel.size(), other.referenceLevel.size());
    std::copy_n (other.referenceLevel.begin(), n, referenceLevel.begin());
}

void BandLevelMatcher::measureOutput (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! prepared)
        return;

    outputWindow.add (buffer, numSamples);

    for (int c = 0; c < numChannels; ++c)
        outputLevel[(size_t) c] = outputWindow.level (c);
}

void BandLevelMatcher::update (int numSamples) noexcept
{
    if (! prepared || numSamples <= 0)
        return;

    for (size_t c = 0; c < currentGain.size(); ++c)
    {
        previousGain[c] = currentGain[c];
        const auto step = slewLimited (stepTowards (referenceLevel[c] - outputLevel[c], referenceLevel[c], currentGain[c], numSamples),
                                       numSamples);

        if (std::isfinite (step))
            currentGain[c] = clampGain (currentGain[c] + step);
    }
}

float BandLevelMatcher::referenceDb (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, (int) referenceLevel.size()) ? referenceLevel[(size_t) channel] : silenceDb;
}

float BandLevelMatcher::outputDb (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, (int) outputLevel.size()) ? outputLevel[(size_t) channel] : silenceDb;
}

//==============================================================================
void LoudnessMatcher::prepare (int channels, int newBlockSize, double newSampleRate, Settings settings)
{
    if (! prepareGains (channels, newBlockSize, newSampleRate, settings))
        return;

    inputLoudnessMeter.prepare (numChannels, std::max (1, newBlockSize), newSampleRate);
    outputLoudnessMeter.prepare (numChannels, std::max (1, newBlockSize), newSampleRate);
}

void LoudnessMatcher::update (float inputLoudness, float outputLoudness, int numSamples) noexcept
{
    if (! prepared || numSamples <= 0 || currentGain.empty())
        return;

    const auto previous = currentGain.front();
    const auto difference = inputLoudness - outputLoudness;
    auto step = stepTowards (difference, inputLoudness, previous, numSamples);

    // Far from the target the approach is a plain one-pole; close to it, also slew-limited.
    if (std::abs (difference) < proportionalRangeDb)
        step = slewLimited (step, numSamples);

    const auto current = std::isfinite (step) ? clampGain (previous + step) : previous;

    std::fill (previousGain.begin(), previousGain.end(), previous);
    std::fill (currentGain.begin(), currentGain.end(), current);
}

} // namespace tarvock
