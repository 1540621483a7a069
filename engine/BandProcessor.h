#pragma once

#include "engine/BandCompressor.h"
#include "engine/HalfBandFir.h"
#include "engine/HalfBandOversampler.h"
#include "engine/BandConstants.h"
#include "engine/LevelMatching.h"
#include "engine/Saturator.h"
#include "engine/ThiranDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvock
{

/** The chain of one band, in place on the band signal (mid/side):
    compressor on a copy with make-up, compression mix, oversampled saturator on a copy with
    make-up and trim, latency-compensated saturation mix, alignment delay, and a matcher that
    brings the band's output level back to its input level.

    Threads: prepare() and configureOversampling() with audio stopped (or at the very start of the
    first block); process() on the audio thread; the setters from any thread at any time. A setter
    only stores its target in an atomic; process() picks the targets up at the start of the next
    block and does the rewrites of state and make-up gains that some of them need itself, so a
    rewrite never interleaves with the sample loop and nothing ever blocks. */
class BandProcessor
{
public:
    /** Band index 0..15: decides the oversampling filter type and offsets the gate threshold. */
    explicit BandProcessor (int bandIndex = 0);

    /** Sizes every buffer, delay line and state vector, builds the oversampling and resets
        everything, so the band then sounds as a new one given the same settings; sets the band's
        own ratio, attack and look-back time. Allocates. */
    void prepare (int numChannels, int blockSize, double sampleRate);

    /** Processes the band in place: a group of one. Blocks longer than the prepared size go in
        pieces; no allocation, no locks. */
    void process (juce::AudioBuffer<float>& band, int numChannels, int numSamples) noexcept;

    /** Bands per group: mid and side of eight bands fill two chains of eight lanes (or two
        rounds of two chains of four), enough independent recurrences to keep the processor busy. */
    static constexpr int maxGroupSize = 8;

    /** Processes up to maxGroupSize bands in place, each with the samples it gives on its own,
        but faster: every step of the chain runs for the whole group before the next, so the
        compressors' detectors and the saturators' envelopes run side by side in vector lanes.
        Bands whose channel count, block length, prepared size or oversampling differ from the
        first one's go on their own. */
    static void processGroup (BandProcessor* const* bands, juce::AudioBuffer<float>* const* bandBuffers, int count,
                              int numChannels, int numSamples) noexcept;

    /** Brings every setting stored by the setters into effect. Called by process(); public for
        code that sets up the band while audio is stopped. Audio thread (or audio stopped) only. */
    void applyPendingSettings() noexcept;

    //==============================================================================
    // Setters: any thread, never block; take effect from the next block.

    /** Band compression parameter in percent (0..100): the threshold sits 25 dB × v / 100 below
        the tracked level. */
    void setCompressionAmount (float percent) noexcept;
    void setRatio (float ratio) noexcept;
    /** Attack from the band time: 0.95 of it, so the detector delay fits inside. Times are kept
        in milliseconds and become coefficients at the rate the band runs at, so they stay right
        after a new preparation without being set again. */
    void setAttackTime (float bandTimeMs) noexcept;
    /** Release time constant in milliseconds, kept like the attack. */
    void setReleaseTime (float releaseMs) noexcept;
    /** depthDb is the gating parameter (0..6 dB); the threshold follows from it and the band. */
    void setGate (bool on, float depthDb) noexcept;
    /** Detector look-back from the band time, shortened as the compression mix grows: each block
        derives it from the band time and the compression mix that block uses. */
    void setDetectorDelayFromTime (float bandTimeMs) noexcept;
    /** Share of the compressed copy, 0..1. */
    void setCompressionMix (float fraction) noexcept;
    /** Band saturation parameter in percent (0..100). */
    void setSaturationAmount (float percent) noexcept;
    /** Share of the saturated copy, 0..1. */
    void setSaturationMix (float fraction) noexcept;
    /** Delay in samples added after the saturation mix so every band lines up with band P. */
    void setAlignmentDelay (float samples) noexcept;

    /** Oversampling factor and stage, saturator latency and rate-dependent constants. prepare()
        runs it; another call for the same rate changes nothing and allocates nothing. Never
        concurrently with process(). */
    void configureOversampling();

    /** Look-back in samples for a band time, a compression mix (0..1) and a rate. */
    static float detectorDelayFor (float bandTimeMs, float compressionMix, double sampleRate) noexcept;

    float getSaturatorLatency() const noexcept { return saturatorLatency; }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }

    //==============================================================================
    // Audio thread, right after process().

    /** Compressor make-up of channel 0 in dB. */
    float getCompressorMakeupDb() const noexcept;
    /** Smoothed gain reduction H of channel 0 in dB. */
    float getGainReductionDb() const noexcept;
    /** Gate attenuation g of channel 0 in dB. */
    float getGateAttenuationDb() const noexcept;

    const BandCompressor& getCompressor() const noexcept { return compressor; }
    const Saturator& getSaturator() const noexcept { return saturator; }
    const BandLevelMatcher& getCompressorMatcher() const noexcept { return compressorMatcher; }
    const BandLevelMatcher& getSaturatorMatcher() const noexcept { return saturatorMatcher; }
    const BandLevelMatcher& getBandMatcher() const noexcept { return bandMatcher; }
    int getBandIndex() const noexcept { return bandIndex; }

    static constexpr int pathDelayCapacity = 512;
    /** Delays this short are skipped: the lines would only smear the signal. */
    static constexpr float minimumPathDelay = 0.001f;
    /** At and above this rate the saturator's aliasing lands far above hearing: no oversampling. */
    static constexpr double oversamplingRateLimit = 160000.0;
    static constexpr float minSaturationThresholdDb = -40.0f;
    static constexpr float maxSaturationThresholdDb = -12.0f;
    static constexpr float initialSaturationThresholdDb = -35.0f;
    static constexpr float maxGateDepthDb = 6.0f;
    /** The oversampler always has two channels (mid and side); a mono band uses the first. */
    static constexpr int oversamplerChannels = 2;
    /** Channels beyond this pass untouched: buffer views up to here need no heap. */
    static constexpr int maxChannels = 31;

    static constexpr BandLevelMatcher::Settings compressorMatcherSettings { 4.0f, 15.0f, 0.0f, 0.2f };
    static constexpr BandLevelMatcher::Settings saturatorMatcherSettings { 8.0f, 10.0f, -10.0f, 0.2f };
    static constexpr BandLevelMatcher::Settings bandMatcherSettings { 4.0f, 5.0f, -5.0f, 0.1f };

private:
    /** The chain for a group of bands, one named step after another (BandProcessor.cpp). */
    struct Group;

    /** What the saturator works on in one piece: the (oversampled) channels, and how to get
        back to the base rate. */
    struct SaturatorPlan
    {
        enum class Path { baseRate, halfBand, halfBandFir };
        Path path = Path::baseRate;
        std::array<float*, maxChannels> data {};
        std::array<bool, maxChannels> allowE2Decay {};
        int numChannels = 0, length = 0, baseSamples = 0;
        bool saturate = false;

        /** The half-band kernels read the band itself, not the saturator's copy of it. */
        bool readsBand() const noexcept { return path != Path::baseRate; }
    };

    // The saturator's side trip, band by band: where it works, up, levels, clip, down.
    SaturatorPlan planSaturator (int numChannels, int numSamples) noexcept;
    void upsample (const SaturatorPlan& plan, const juce::AudioBuffer<float>& band) noexcept;
    void measureSaturatorLevels (SaturatorPlan& plan) noexcept;
    void clipSaturated (const SaturatorPlan& plan) noexcept;
    void downsample (const SaturatorPlan& plan) noexcept;

    double currentSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    const int bandIndex;
    const juce::dsp::Oversampling<float>::FilterType oversamplingType;

    // Targets written by the setters (any thread), read at block start by the audio thread.
    std::atomic<float> targetAmountPercent { 0.0f };
    std::atomic<float> targetRatio { 1.0f };
    std::atomic<float> targetSaturationThresholdDb { initialSaturationThresholdDb };
    std::atomic<float> attackTimeMs { 0.0f };
    std::atomic<float> releaseTimeMs { 0.0f };
    std::atomic<std::int32_t> gateOn { 0 };
    std::atomic<float> gateDepthDb { 0.0f };
    std::atomic<float> gateThresholdDb { 0.0f };
    std::atomic<float> detectorTimeMs { 0.0f };
    std::atomic<float> compressionMix { 0.5f };
    std::atomic<float> saturationMix { 0.0f };
    std::atomic<float> alignmentDelaySamples { 0.0f };
    std::atomic<double> sampleRate { 44100.0 };

    // Values the audio thread last brought into effect.
    float appliedAmountPercent = 0.0f;
    float appliedRatio = 1.0f;
    float saturationThresholdDb = initialSaturationThresholdDb;
    float saturationTrimDb = 0.0f;
    float previousSaturationTrimDb = 0.0f;
    float alignmentDelay = 0.0f;
    float appliedDetectorDelaySamples = -1.0f;
    float blockCompressionMix = 0.5f;
    float blockSaturationMix = 0.0f;

    int numPreparedChannels = 0;
    int preparedBlockSize = 0;

    BandCompressor compressor;
    Saturator saturator;
    BandLevelMatcher compressorMatcher, saturatorMatcher, bandMatcher;

    juce::AudioBuffer<float> compressorCopy, saturatorBuffer;
    // The framework's design, used for the latency it reports; our own kernels run it, with the
    // framework's samples, so the saturator never goes through the framework's oversampler.
    juce::dsp::Oversampling<float> oversampler { oversamplerChannels };
    HalfBandOversampler halfBand;
    HalfBandFir halfBandFir;
    juce::AudioBuffer<float> oversampledBuffer;
    bool useHalfBand = false;   // the IIR design (else the FIR one) when oversampling
    int oversamplingFactor = 1;
    double configuredRate = 0.0;   // rate the oversampling stages were built for; 0: none yet
    float saturatorLatency = 0.0f;

    ThiranDelay dryDelay, alignmentDelayLine;

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free
                   && std::atomic<double>::is_always_lock_free);
};

} // namespace tarvock
