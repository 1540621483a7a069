#pragma once

#include "engine/DspMath.h"
#include "engine/ThiranDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tarvock
{

/** Level-relative compressor with a gate, for one band.

    The threshold is not fixed in dBFS: a slow hold tracker follows the band's own peak level and
    compression starts `amount` dB below it, so every band reacts to its own recent dynamics, not
    to an absolute level. Channel 1 is side and uses the side tracker constants; every other
    channel uses the mid ones.

    Not thread-safe on its own: every call comes from the audio thread, or from preparation while
    audio is stopped. BandProcessor hands settings over from other threads. */
class BandCompressor
{
public:
    /** Soft knee: 4 dB wide, centred on the threshold. */
    static constexpr float kneeHalfWidthDb = 2.0f;
    /** Offsets of the second and third gain stage per unit of amount fraction. */
    static constexpr float secondStageOffsetDb = 7.2f;
    static constexpr float thirdStageOffsetDb = 12.6f;
    /** How much of the earlier stages' reduction each later stage sees as already done. */
    static constexpr float stageCarryOver = 0.3f;
    /** Below this slope the over-compression feedback would divide by almost nothing; it then
        moves flatSlopeFeedbackGain × the excess instead. */
    static constexpr float minimumFeedbackSlope = 0.1f;
    static constexpr float flatSlopeFeedbackGain = 10.0f;

    static constexpr float peakDecayDbPerSample = 0.01f;
    static constexpr float trackerDecayDbPerSecond = 2.0f;
    static constexpr float fastTrackerDecayFactor = 5.0f;
    static constexpr float gateOpeningSeconds = 0.001f;
    static constexpr float trackerSmoothingSeconds = 4.0f;
    static constexpr float maxAmountDb = 25.0f;
    static constexpr int detectorDelayCapacity = 44100;
    static constexpr float minimumTimeMs = 0.0001f;

    struct ChannelConstants
    {
        float fastThresholdDb;
        float trackerFloorDb;
    };

    static constexpr ChannelConstants midConstants { 10.0f, -75.0f };
    static constexpr ChannelConstants sideConstants { -10.0f, -95.0f };
    static constexpr int sideChannel = 1;

    static const ChannelConstants& constantsFor (int channel) noexcept
    {
        return channel == sideChannel ? sideConstants : midConstants;
    }

    /** Per-channel detector state, all in dB. */
    struct ChannelState
    {
        float peak = silenceDb;     // P
        float hold = 0.0f;          // Q, the hold tracker of P - T
        float reference = 0.0f;     // S, the smoothed tracker
        float reduction = 0.0f;     // H
        float gate = 0.0f;          // g
    };

    /** Knee of one gain stage: 0 below the knee, slope × u above it, quadratic between. */
    static float kneeReduction (float u, float slope) noexcept;

    /** Target reduction in dB for a detector level d above the reference: three stacked knees,
        the later ones offset by the amount fraction c; the third one's linear branch takes d
        itself, so heavy overshoots are caught in full. */
    static float targetReduction (float d, float slope, float amountFraction) noexcept;

    /** Allocates the per-channel state and the detector delay and resets everything, amount and
        ratio included (back to "never set"). */
    void prepare (int numChannels, int blockSize, double sampleRate);

    /** Back to the initial state; keeps the settings. */
    void reset() noexcept;

    //==============================================================================
    /** Make-up rescaling the owner applies to its matcher: gain = gain × multiply + add. */
    struct MakeupRescale
    {
        float multiply = 1.0f;
        float add = 0.0f;
    };

    /** Amount in percent (0..100). Shifts Q and S with the threshold so the tracker does not
        re-trigger, scales H, and returns how the stage's make-up follows. */
    MakeupRescale setAmount (float percent) noexcept;

    /** Scales H by the change of slope; returns the make-up multiplier. */
    float setRatio (float ratio) noexcept;

    /** Attack and release as time constants in ms. The compressor keeps the times and derives
        its coefficients from them at the prepared rate, here and again in prepare(), so a new
        rate needs no new setting. Times below minimumTimeMs mean none; non-finite ones are
        ignored. */
    void setAttackTime (float ms) noexcept;
    void setReleaseTime (float ms) noexcept;
    void setGate (bool on, float depthDb, float thresholdDb) noexcept;
    void setDetectorDelay (float samples) noexcept;
    /** The tracker's 4 s smoothing for the base rate. */
    void setTrackerSmoothing (double sampleRate) noexcept;

    //==============================================================================
    /** Detector from `input`, gain applied to `output` (the working copy); both hold at least
        numChannels channels of numSamples samples, numSamples at most the prepared block size. */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                  int numChannels, int numSamples) noexcept;

    /** The same work in three steps, so the owner can run the detector recurrences of several
        bands side by side (runDetectorLanes) between the first and the last step. */
    struct Block
    {
        int numChannels = 0, numSamples = 0;
    };

    /** Detector levels, peak follower and look-back delay; returns the channels and samples the
        block has (none if there is nothing to do). */
    Block beginBlock (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      int numChannels, int numSamples) noexcept;
    /** beginBlock() in its three steps: the detector levels, the peak follower, the look-back. */
    Block measureLevels (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                         int numChannels, int numSamples) noexcept;
    void followPeaks (Block block) noexcept;
    void delayPeaks (Block block) noexcept;

    /** followPeaks() of several compressors at once, like runDetectorLanes(). */
    static void followPeakLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept;

    void runDetectors (Block block) noexcept;
    /** output = input with the gain reduction applied (they may be the same buffer). */
    void finishBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, Block block) noexcept;

    /** runDetectors() of several compressors at once, each channel of each one in a vector lane;
        the results are those of calling runDetectors() on each. Every block must have the same
        number of samples. */
    static void runDetectorLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept;

    int getNumChannels() const noexcept { return (int) state.size(); }
    ChannelState getState (int channel) const noexcept;
    float getAmountDb() const noexcept { return amountDb; }
    float getRatio() const noexcept { return ratio; }
    float getDetectorDelay() const noexcept { return detectorDelay; }
    float getAttackTimeMs() const noexcept { return attackMs; }
    float getReleaseTimeMs() const noexcept { return releaseMs; }
    /** The one-pole coefficients the detector runs with at the prepared rate. */
    float getAttackCoefficient() const noexcept { return attack; }
    float getReleaseCoefficient() const noexcept { return release; }
    bool isGateOn() const noexcept { return gateOn; }
    float getGateDepthDb() const noexcept { return gateDepthDb; }
    float getGateThresholdDb() const noexcept { return gateThresholdDb; }

private:
    // The per-sample recurrences, each written once for any lane width, and what one channel's
    // lane of them reads, writes and runs with for the block (BandCompressor.cpp).
    struct PeakLane;
    struct DetectorLane;
    template <typename V> struct PeakChain;
    template <typename V> struct DetectorChain;
    PeakLane peakLane (int channel) noexcept;
    DetectorLane detectorLane (int channel) noexcept;

    std::vector<ChannelState> state;
    // One block each: the band input in dB (then the dB to apply), the peak follower, and the
    // peak follower after the detector delay. The peak follower depends on the input alone, so
    // it runs ahead of the rest and the delay works on whole blocks.
    juce::AudioBuffer<float> detector, peaks, delayedPeaks;
    ThiranDelay detectorDelayLine;

    double sampleRate = 44100.0;
    float amountDb = 0.0f;           // T
    float amountFraction = 0.0f;     // c
    float ratio = 1.0f;              // R: 1 means "never set", so the first ratio rescales nothing
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float attack = 1.0f;    // from attackMs at sampleRate
    float release = 1.0f;   // from releaseMs at sampleRate
    bool gateOn = false;
    float gateDepthDb = 0.0f;
    float gateThresholdDb = 0.0f;
    float detectorDelay = 0.0f;
    float trackerDecay = trackerDecayDbPerSecond / 44100.0f;
    float trackerSmoothing = 0.0f;
    float gateOpening = 1.0f;
    float feedbackRate = 0.05f;
};

} // namespace tarvock
