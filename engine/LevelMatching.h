#pragma once

#include "engine/DspMath.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvock
{

/** Mean square per channel over a ring of 5 ms bins. The bin being filled is left out of every
    reading, so a reading always covers whole bins and never jumps with a half-full one. */
class BinnedMeanSquare
{
public:
    /** Bins are int (sample rate) / 200 samples long: 5 ms. */
    static constexpr int binsPerSecond = 200;

    /** Allocates and clears; a non-positive channel count, bin count or rate leaves it unprepared. */
    void prepare (int numChannels, int numBins, double sampleRate);
    void reset();

    bool isPrepared() const noexcept { return prepared; }
    int getNumChannels() const noexcept { return numChannels; }

    /** Adds squared samples to the channel's bins. */
    void add (int channel, const float* samples, int numSamples) noexcept;

    /** Mean square over every bin but the current one (0 for an unprepared meter or bad channel). */
    float meanSquare (int channel) const noexcept;

private:
    std::vector<float> bins;           // numChannels * numBins sums of squares
    std::vector<int> currentBin;       // per channel
    std::vector<int> samplesInBin;     // per channel
    // The completed bins only change when a bin completes, so their sum is kept until then: a
    // short block would otherwise add up every bin on every reading.
    std::vector<std::int64_t> binsCompleted;          // per channel, counts up for good
    mutable std::vector<std::int64_t> sumValidAt;     // binsCompleted when the sum was taken; -1: none
    mutable std::vector<float> completedSum;
    int numChannels = 0;
    int numBins = 0;
    int samplesPerBin = 1;
    bool prepared = false;
};

//==============================================================================
/** One-second RMS level per channel. */
class RmsWindow
{
public:
    static constexpr int numBins = BinnedMeanSquare::binsPerSecond;

    void prepare (int numChannels, double sampleRate);
    void reset();

    /** Adds channels [0, min (prepared, buffer channels)). */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** dB; silenceDb when unprepared or for a channel out of range. */
    float level (int channel) const noexcept;

private:
    BinnedMeanSquare window;
};

//==============================================================================
/** Short-term (3 s) loudness over all channels, K-weighting-like: a 60 Hz high-pass and a
    +4 dB shelf above 1.5 kHz, surround channels 4 and 5 weighted 1.4. */
class LoudnessMeter
{
public:
    static constexpr int numBins = 3 * BinnedMeanSquare::binsPerSecond;

    void prepare (int numChannels, int blockSize, double sampleRate);
    void reset();

    /** Filters a copy, never the signal. Blocks longer than the prepared size go in pieces. */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** dB (LUFS-like); silenceDb when unprepared or silent. */
    float loudness() const noexcept;

private:
    using Filter = juce::dsp::IIR::Filter<float>;

    BinnedMeanSquare window;
    juce::AudioBuffer<float> workBuffer;
    std::vector<Filter> highPass, shelf;
    bool prepared = false;
};

//==============================================================================
/** A make-up gain in dB that slowly moves a processed level onto a reference level.

    Band instances measure per-channel RMS and keep one gain per channel; the processor instance
    compares input and output loudness and keeps one gain for all channels. The gain is applied
    once per block as a linear ramp from the previous to the current value. */
class LevelMatcher
{
public:
    struct Settings
    {
        float timeConstantSeconds;
        float maxGainDb;
        float minGainDb;
        float slewDbPerSecond;
    };

    /** Levels and gains survive a call with unchanged channel count, block size and rate;
        otherwise they restart from silenceDb and 0 dB. */
    void prepare (int numChannels, int blockSize, double sampleRate, Settings settings);
    bool isPrepared() const noexcept { return prepared; }

    // Band use: per-channel RMS ---------------------------------------------------------------
    void measureReference (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The compressor's make-up follows the band's input, measured once by the band matcher. */
    void copyReferenceFrom (const LevelMatcher& other) noexcept;

    void measureOutput (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Moves each channel's gain towards reference - output, soft-limited to the slew rate. */
    void update (int numSamples) noexcept;

    // Processor use: loudness, one gain for all channels ---------------------------------------
    LoudnessMeter& inputMeter() noexcept { return inputLoudnessMeter; }
    LoudnessMeter& outputMeter() noexcept { return outputLoudnessMeter; }

    /** Proportional beyond 2 dB of difference, additionally slew-limited within it. */
    void updateFromLoudness (float inputLoudness, float outputLoudness, int numSamples) noexcept;

    // Both -------------------------------------------------------------------------------------
    /** Per channel a linear ramp from the previous to the current gain. */
    void applyGain (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Current gain in dB; 0 for a channel out of range. */
    float gainDb (int channel) const noexcept;
    /** Last measured levels in dB; silenceDb for a channel out of range. */
    float referenceDb (int channel) const noexcept;
    float outputDb (int channel) const noexcept;

    /** current = clamp (current * multiply + add) on every channel; used when a stage's setting
        changes, so its make-up follows the new amount at once instead of over seconds. */
    void rescaleGains (float multiply, float add = 0.0f) noexcept;

private:
    float clampGain (float db) const noexcept;
    float slewStep (float step, float maxStep) const noexcept;

    static constexpr float silentReferenceDb = -120.0f;
    static constexpr float proportionalRangeDb = 2.0f;

    std::vector<float> currentGain, previousGain, referenceLevel, outputLevel;
    int numChannels = 2;
    int blockSize = 4096;
    double sampleRate = 44100.0;
    float coefficient = 1.0f;
    float slewLimit = 0.0f;
    float maxGain = 0.0f;
    float minGain = 0.0f;
    bool prepared = false;

    LoudnessMeter inputLoudnessMeter, outputLoudnessMeter;
    RmsWindow referenceWindow, outputWindow;
};

} // namespace tarvock
