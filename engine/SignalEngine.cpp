#include "engine/SignalEngine.h"

#include "engine/Crossover.h"

#include <cmath>

namespace tarvock
{

namespace
{
    template <size_t... index>
    std::array<BandProcessor, sizeof... (index)> makeBands (std::index_sequence<index...>)
    {
        return { BandProcessor ((int) index)... };
    }

    // An entry every ~5.8 ms: a 120-entry ring then spans 0.7 s of the meter.
    constexpr double historySeconds = 0.0058333334;

    const LoudnessMatcher::Settings outputMatcherSettings { 8.0f, 10.0f, -10.0f, 0.1f };
}

SignalEngine::SignalEngine()
    : bands (makeBands (std::make_index_sequence<numBands>()))
{
    for (auto& flag : soloFlags)
        flag.store (0, std::memory_order_relaxed);
}

void SignalEngine::setSolo (int band, bool soloed) noexcept
{
    if (band >= 0 && band < numBands)
        soloFlags[(size_t) band].store (soloed ? 1 : 0, std::memory_order_relaxed);
}

void SignalEngine::setBypassed (bool bypassed) noexcept
{
    published.processingEnabled.store (bypassed ? 0 : 1, std::memory_order_relaxed);
}

void SignalEngine::configureBandLatencies()
{
    // Every band is delayed to the saturator latency of the highest band, so all line up.
    const auto reference = bands.back().getSaturatorLatency();
    for (int b = 0; b < numBands - 1; ++b)
        bands[(size_t) b].setAlignmentDelay (reference - bands[(size_t) b].getSaturatorLatency());
    bands.back().setAlignmentDelay (0.0f);
}

bool SignalEngine::prepare (double newSampleRate, int newMaxBlockSize, int newNumChannels)
{
    // Rates outside the usable range leave the engine unprepared, which passes audio through.
    const bool usableRate = std::isfinite (newSampleRate) && newSampleRate >= minimumSampleRate
                            && newSampleRate <= maximumSampleRate;
    newMaxBlockSize = juce::jlimit (1, 1 << 16, newMaxBlockSize);
    newNumChannels = juce::jlimit (0, 2, newNumChannels);

    const bool changed = ! prepared || newSampleRate != sampleRate || newMaxBlockSize != maxBlockSize
                         || newNumChannels != numChannels;
    if (! changed)
        return false;

    if (! usableRate || newNumChannels == 0)
    {
        prepared = false;
        latency = 0.0f;
        latencySamples = 0;
        return true;
    }

    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    numChannels = newNumChannels;

    pieceBuffer.setSize (numChannels, maxBlockSize);
    dryBuffer.setSize (numChannels, maxBlockSize);
    for (auto& buffer : bandBuffers)
        buffer.setSize (numChannels, maxBlockSize);

    const auto design = designCrossover (sampleRate);
    convolver.prepare (sampleRate, maxBlockSize, numChannels);
    convolver.loadResponses (design.bandResponses);

    historyInterval = juce::jmax (1, (int) (sampleRate * historySeconds));
    historyCounter = 0;

    for (auto& band : bands)
        band.prepare (numChannels, maxBlockSize, sampleRate);

    configureBandLatencies();

    outputMatcher.prepare (numChannels, maxBlockSize, sampleRate, outputMatcherSettings);

    latency = (float) design.totalDelay + bands.back().getSaturatorLatency() + (float) convolver.getLatency();
    latencySamples = (int) latency;

    // A whole-sample delay: the line copies, so the bypassed signal is the input exactly.
    dryDelay.prepare (numChannels, latencySamples, maxBlockSize);
    dryDelay.setDelay ((float) latencySamples);

    prepared = true;
    return true;
}

void SignalEngine::process (juce::AudioBuffer<float>& buffer, int numSamples, bool hostBypassed)
{
    if (! prepared)
        return;

    juce::ScopedNoDenormals noDenormals;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());

    // Channels the engine was not prepared for carry nothing.
    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (numSamples <= 0)
    {
        processPiece (buffer, 0, 0, hostBypassed);
        return;
    }

    for (int start = 0; start < numSamples; start += maxBlockSize)
        processPiece (buffer, start, juce::jmin (maxBlockSize, numSamples - start), hostBypassed);
}

/** One piece of the host block (at most the prepared size) taken through the whole path, one
    named step after another. */
struct SignalEngine::Piece
{
    SignalEngine& engine;
    juce::AudioBuffer<float>& host;
    int start, numSamples;
    bool hostBypassed;

    int hostChannels = 0;   // channels of the host buffer the engine reads and writes
    bool enabled = true;
    float inputLoudness = silenceDb;

    void run() noexcept
    {
        takeSettings();
        takeInput();
        delayDry();
        measureInput();
        encodeMidSide();
        splitBands();
        processBands();
        publishBandMeters();
        sumBands();
        decodeMidSide();
        matchOutputLoudness();
        writeOutput();
    }

    /** One consistent view of bypass and solo for the whole piece. */
    void takeSettings() noexcept
    {
        hostChannels = juce::jmin (engine.numChannels, host.getNumChannels());
        enabled = engine.published.processingEnabled.load (std::memory_order_relaxed) != 0 && ! hostBypassed;
        engine.anySolo = false;

        for (int b = 0; b < numBands; ++b)
        {
            engine.soloSnapshot[(size_t) b] = engine.soloFlags[(size_t) b].load (std::memory_order_relaxed) != 0;
            engine.anySolo = engine.anySolo || engine.soloSnapshot[(size_t) b];
        }
    }

    /** Non-finite input becomes silence before it reaches any filter, meter or follower. The
        engine works on a copy with its own channel count, so a host buffer that carries fewer
        channels than prepared still finds its missing channels silent. */
    void takeInput() noexcept
    {
        auto& piece = engine.pieceBuffer;

        for (int ch = 0; ch < hostChannels; ++ch)
        {
            piece.copyFrom (ch, 0, host, ch, start, numSamples);
            zeroNonFinite (piece.getWritePointer (ch), numSamples);
        }

        for (int ch = hostChannels; ch < engine.numChannels; ++ch)
            piece.clear (ch, 0, numSamples);
    }

    /** The dry (bypassed) signal, delayed by the reported latency. */
    void delayDry() noexcept
    {
        engine.dryDelay.process (engine.pieceBuffer.getArrayOfReadPointers(), engine.dryBuffer.getArrayOfWritePointers(),
                                 engine.numChannels, numSamples);
    }

    /** Input loudness, measured on left/right after the latency delay: it then describes exactly
        the audio that leaves the plug-in now, whatever sizes the host's blocks have, so the output
        follower compares like with like. */
    void measureInput() noexcept
    {
        auto& meter = engine.outputMatcher.inputMeter();
        meter.add (engine.dryBuffer, numSamples);
        inputLoudness = meter.loudness();
        engine.published.inputLoudness.store (inputLoudness, std::memory_order_relaxed);
    }

    /** Left/right to mid/side: m = (l + r) / 2, s = (l - r) / 2. */
    void encodeMidSide() noexcept
    {
        if (engine.numChannels < 2)
            return;

        auto* left = engine.pieceBuffer.getWritePointer (0);
        auto* right = engine.pieceBuffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const float l = left[i], r = right[i];
            left[i] = 0.5f * (l + r);
            right[i] = 0.5f * (l - r);
        }
    }

    void splitBands() noexcept
    {
        engine.convolver.process (engine.pieceBuffer, engine.bandBuffers, engine.numChannels, numSamples);
    }

    /** Eight bands at a time: with two channels that makes sixteen detector and envelope
        recurrences to run side by side (two chains of eight vector lanes), while the group's
        buffers still stay in cache between the parts of its chains. */
    void processBands() noexcept
    {
        constexpr int groupSize = BandProcessor::maxGroupSize;

        for (int first = 0; first < numBands; first += groupSize)
        {
            std::array<BandProcessor*, groupSize> group;
            std::array<juce::AudioBuffer<float>*, groupSize> buffers;

            for (int k = 0; k < groupSize; ++k)
            {
                group[(size_t) k] = &engine.bands[(size_t) (first + k)];
                buffers[(size_t) k] = &engine.bandBuffers[(size_t) (first + k)];
            }

            BandProcessor::processGroup (group.data(), buffers.data(), groupSize, engine.numChannels, numSamples);
        }
    }

    /** Gate readouts every piece; a history entry of the bands' gain changes once an interval. */
    void publishBandMeters() noexcept
    {
        for (int b = 0; b < numBands; ++b)
            engine.published.gateAttenuation[(size_t) b].store (engine.bands[(size_t) b].getGateAttenuationDb(),
                                                                std::memory_order_relaxed);

        engine.historyCounter += numSamples;

        if (engine.historyCounter >= engine.historyInterval)
        {
            engine.writeHistoryEntry();
            // At most one entry per block; the carried remainder is bounded so long blocks can
            // never make it grow without limit (one entry per block is all they can show anyway).
            engine.historyCounter = juce::jmin (engine.historyCounter - engine.historyInterval, engine.historyInterval - 1);
        }
    }

    void sumBands() noexcept
    {
        engine.sumBands (engine.pieceBuffer, 0, engine.numChannels, numSamples);
    }

    /** Mid/side back to left/right: l = m + s, r = m - s. */
    void decodeMidSide() noexcept
    {
        if (engine.numChannels < 2)
            return;

        auto* mid = engine.pieceBuffer.getWritePointer (0);
        auto* side = engine.pieceBuffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            const float m = mid[i], s = side[i];
            mid[i] = m + s;
            side[i] = m - s;
        }
    }

    /** The output gain that brings the output's loudness back to the input's; held while
        anything is soloed, so a soloed band is heard at the level it has in the mix. */
    void matchOutputLoudness() noexcept
    {
        auto& matcher = engine.outputMatcher;
        matcher.applyGain (engine.pieceBuffer, numSamples);
        matcher.outputMeter().add (engine.pieceBuffer, numSamples);
        const float outputLoudness = matcher.outputMeter().loudness();
        engine.published.outputLoudness.store (outputLoudness, std::memory_order_relaxed);

        if (! engine.anySolo)
            matcher.update (inputLoudness, outputLoudness, numSamples);
    }

    /** The processed piece, or the delayed input when bypassed: the chains and meters run either
        way, so switching is seamless. */
    void writeOutput() noexcept
    {
        const auto& result = enabled ? engine.pieceBuffer : engine.dryBuffer;

        for (int ch = 0; ch < hostChannels; ++ch)
            host.copyFrom (ch, start, result, ch, 0, numSamples);
    }
};

void SignalEngine::processPiece (juce::AudioBuffer<float>& host, int start, int numSamples, bool hostBypassed)
{
    Piece piece { *this, host, start, numSamples, hostBypassed };
    piece.run();
}

void SignalEngine::sumBands (juce::AudioBuffer<float>& out, int startSample, int channels, int n)
{
    // Pair the bands first (3 into 2, 5 into 4, ...), then add the pairs: the same order of
    // additions whether or not anything is soloed, so soloing does not change rounding.
    std::array<bool, numBands> holds {};   // whether a band buffer holds signal that must be summed

    for (int j = 1; j < numBands / 2; ++j)
    {
        const auto even = (size_t) (2 * j), odd = even + 1;
        const bool keepEven = ! anySolo || soloSnapshot[even];
        const bool keepOdd = ! anySolo || soloSnapshot[odd];

        if (keepOdd)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                if (keepEven)
                    bandBuffers[even].addFrom (ch, 0, bandBuffers[odd], ch, 0, n);
                else
                    bandBuffers[even].copyFrom (ch, 0, bandBuffers[odd], ch, 0, n);
            }
        }

        holds[even] = keepEven || keepOdd;
    }

    holds[0] = ! anySolo || soloSnapshot[0];
    holds[1] = ! anySolo || soloSnapshot[1];

    bool outputClear = true;
    for (int b = 0; b < numBands; ++b)
    {
        if (! holds[(size_t) b])
            continue;

        for (int ch = 0; ch < channels; ++ch)
        {
            if (outputClear)
                out.copyFrom (ch, startSample, bandBuffers[(size_t) b], ch, 0, n);
            else
                out.addFrom (ch, startSample, bandBuffers[(size_t) b], ch, 0, n);
        }
        outputClear = false;
    }

    if (outputClear)
        for (int ch = 0; ch < channels; ++ch)
            out.clear (ch, startSample, n);
}

void SignalEngine::writeHistoryEntry()
{
    const int index = (published.bandHistoryIndex.load (std::memory_order_relaxed) + 1) % historyLength;

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const float entry = band.getCompressorMakeupDb() - (band.getGainReductionDb() + band.getGateAttenuationDb());
        published.bandHistory[(size_t) b][(size_t) index].store (entry, std::memory_order_relaxed);
    }

    published.bandHistoryIndex.store (index, std::memory_order_relaxed);
}

} // namespace tarvock
