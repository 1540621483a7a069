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
/** The gain law every matcher shares: a make-up gain in dB per channel that a one-pole step per
    block moves towards a level difference, soft-limited to a slew rate (no step while the
    reference is silent, except back towards 0 dB), held within a range, and applied once per
    block as a linear ramp from the previous to the current value.

    What the difference is measured on is the matcher's own: BandLevelMatcher compares per-channel
    RMS, LoudnessMatcher the loudness of all channels together. */
class MatchedGain
{
public:
    struct Settings
    {
        float timeConstantSeconds;
        float maxGainDb;
        float minGainDb;
        float slewDbPerSecond;
    };

    bool isPrepared() const noexcept { return prepared; }

    /** Per channel a linear ramp from the previous to the current gain. */
    void applyGain (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Current gain in dB; 0 for a channel out of range. */
    float gainDb (int channel) const noexcept;

    /** current = clamp (current * multiply + add) on every channel; used when a stage's setting
        changes, so its make-up follows the new amount at once instead of over seconds. */
    void rescaleGains (float multiply, float add = 0.0f) noexcept;

protected:
    /** Takes the settings; returns true when the channel count, block size or rate changed (the
        gains then restart from 0 dB and the owner restarts its measurements), false when they
        survive. Leaves the matcher unprepared for no channels or an unusable rate. */
    bool prepareGains (int numChannels, int blockSize, double sampleRate, Settings settings);

    /** The step a level difference asks of `gain` over numSamples: a one-pole share of it, none
        when the reference is silent and the step would lead away from 0 dB. */
    float stepTowards (float difference, float referenceDb, float gain, int numSamples) const noexcept;
    /** A step soft-limited to the slew rate: small steps pass almost unchanged, large ones
        approach the limit but never pass it. */
    float slewLimited (float step, int numSamples) const noexcept;
    float clampGain (float db) const noexcept;

    std::vector<float> currentGain, previousGain;
    int numChannels = 2;
    bool prepared = false;

private:
    int blockSize = 4096;
    double sampleRate = 44100.0;
    float coefficient = 1.0f;
    float slewLimit = 0.0f;
    float maxGain = 0.0f;
    float minGain = 0.0f;
};

//==============================================================================
/** A band stage's matcher: moves each channel's gain until the stage's output RMS (over one
    second) matches its reference's. */
class BandLevelMatcher : public MatchedGain
{
public:
    /** Levels and gains survive a call with unchanged channel count, block size and rate;
        otherwise they restart from silenceDb and 0 dB. */
    void prepare (int numChannels, int blockSize, double sampleRate, Settings settings);

    void measureReference (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The compressor's make-up follows the band's input, measured once by the band matcher. */
    void copyReferenceFrom (const BandLevelMatcher& other) noexcept;

    void measureOutput (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Moves each channel's gain towards reference - output. */
    void update (int numSamples) noexcept;

    /** Last measured levels in dB; silenceDb for a channel out of range. */
    float referenceDb (int channel) const noexcept;
    float outputDb (int channel) const noexcept;

private:
    std::vector<float> referenceLevel, outputLevel;
    RmsWindow referenceWindow, outputWindow;
};

//==============================================================================
/** The processor's output matcher: one gain for all channels that brings the output's loudness
    back to the input's. */
class LoudnessMatcher : public MatchedGain
{
public:
    /** Meters and gain survive a call with unchanged channel count, block size and rate;
        otherwise they restart. */
    void prepare (int numChannels, int blockSize, double sampleRate, Settings settings);

    LoudnessMeter& inputMeter() noexcept { return inputLoudnessMeter; }
    LoudnessMeter& outputMeter() noexcept { return outputLoudnessMeter; }

    /** Proportional beyond 2 dB of difference, additionally slew-limited within it. */
    void update (float inputLoudness, float outputLoudness, int numSamples) noexcept;

private:
    LoudnessMeter inputLoudnessMeter, outputLoudnessMeter;
};

} // namespace tarvock
