#pragma once

#include "engine/BandConstants.h"
#include "engine/BandConvolver.h"
#include "engine/BandProcessor.h"
#include "engine/LevelMatching.h"
#include "engine/PublishedValues.h"
#include "engine/ThiranDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace tarvock
{

/** The whole signal path: mid/side coding, the sixteen-band split, the band chains, solo-aware
    summing, output loudness matching and the latency-aligned bypass.

    Threads: prepare() runs with audio stopped; process() on the audio thread; the setters from any
    thread (they only store atomics, so they never block the audio thread). */
class SignalEngine
{
public:
    SignalEngine();

    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;

    /** Builds everything that depends on rate, block size and channel count, and resets every
        state, so the engine then sounds as a new one given the same settings. A call with the
        same three values as the previous one changes nothing and returns false. */
    bool prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Processes the block in place. Blocks longer than the prepared size are processed in pieces.
        hostBypassed gives the same output as the bypass setting (the input delayed by the
        latency, the chains and meters still running), for a host's own bypass switch. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, bool hostBypassed = false);

    bool isPrepared() const noexcept { return prepared; }

    /** Total latency in samples (fractional) and the whole part reported to the host. */
    float getLatency() const noexcept { return latency; }
    int getLatencySamples() const noexcept { return latencySamples; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getHistoryInterval() const noexcept { return historyInterval; }

    // Settings, from any thread.
    void setSolo (int band, bool soloed) noexcept;
    void setBypassed (bool bypassed) noexcept;
    BandProcessor& getBand (int band) noexcept { return bands[(size_t) band]; }


    PublishedValues published;

private:
    /** Lines every band up with the saturator latency of the highest one. */
    void configureBandLatencies();
    /** The path for one piece of the host block, one named step after another (SignalEngine.cpp). */
    struct Piece;
    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool hostBypassed);
    void sumBands (juce::AudioBuffer<float>& out, int startSample, int numChannels, int numSamples);
    void writeHistoryEntry();

    std::array<BandProcessor, numBands> bands;
    LoudnessMatcher outputMatcher;
    BandConvolver convolver;

    std::array<std::atomic<std::int32_t>, numBands> soloFlags;
    std::array<bool, numBands> soloSnapshot {};
    bool anySolo = false;

    double sampleRate = 44100.0;
    int numChannels = 0;
    int maxBlockSize = 4096;
    bool prepared = false;

    float latency = 0.0f;
    int latencySamples = 0;
    int historyInterval = 1;
    int historyCounter = 0;

    juce::AudioBuffer<float> pieceBuffer;   // one piece of the host block, channels of the engine
    juce::AudioBuffer<float> dryBuffer;
    std::array<juce::AudioBuffer<float>, numBands> bandBuffers;

    // The bypassed (dry) signal's delay: the whole-sample latency, so bypass stays aligned with
    // what the host compensates at every sample rate.
    ThiranDelay dryDelay;
};

} // namespace tarvock
