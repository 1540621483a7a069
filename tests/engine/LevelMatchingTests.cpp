/*
 * Tests the level-measuring and gain-matching pieces: a sliding RMS window, a weighted loudness
 * meter, the per-band matcher and the whole-processor matcher. SineSource makes continuous
 * per-channel sines, run feeds them block by block to any sink, and BandLoop drives a
 * BandLevelMatcher in the order measure reference, apply gain, measure output, update. The tests
 * check calibrated levels, convergence, slew and range limits, and behaviour on silence, empty
 * blocks, non-finite samples, bad preparation and reshaping.
 */
#include "engine/LevelMatching.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvock;

namespace
{
// Bin lengths and step sizes derive from the rate, so each test repeats at every rate here, from
// 22.05 to 192 kHz.
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int blockSize = 512;

// 10 log10 2 is about 3.01 dB, the rise when a second equal channel doubles the summed power.
const float tenLog10Of2 = 10.0f * std::log10 (2.0f);
// 10 log10 1.4 is about 1.46 dB, the rise the surround channels 4 and 5 show over channel 0 in the
// loudness test.
const float tenLog10Of1p4 = 10.0f * std::log10 (1.4f);

/** The band matchers' and the processor matcher's constants. */
constexpr MatchedGain::Settings bandOutputSettings { 4.0f, 5.0f, -5.0f, 0.1f };
// As the tests below read them, the second and third values are the gain ceiling and floor in dB
// and the fourth is the slew limit in dB per second; a floor of 0 means this matcher never cuts.
constexpr MatchedGain::Settings compressorSettings { 4.0f, 15.0f, 0.0f, 0.2f };
// Its first value, 8, matches the divisor in the one-pole step that the LoudnessMatcher rule test
// expects.
constexpr MatchedGain::Settings processorSettings { 8.0f, 10.0f, -10.0f, 0.1f };

/** Continuous sines, one amplitude per channel, written block after block. */
struct SineSource
{
    double frequency;
    double sampleRate;
    std::vector<float> amplitudes;
    // Kept between fill calls so consecutive blocks continue the same waveform with no phase jump
    // at block edges.
    double phase = 0.0;

    void fill (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        // Radians per sample: 1000 Hz at 48 kHz gives 2π / 48, about 0.131.
        const auto increment = twoPi * frequency / sampleRate;

        for (int i = 0; i < numSamples; ++i)
        {
            // One sine value per sample is shared by every channel and only scaled, so channels
            // differ in level but never in phase; amplitudes needs an entry for each buffer
            // channel.
            const auto s = static_cast<float> (std::sin (phase));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, s * amplitudes[(size_t) c]);
            // Wrapping into [0, 2π) keeps the phase small, so long runs do not lose precision in
            // std::sin.
            phase = std::fmod (phase + increment, twoPi);
        }
    }
};

/** Feeds `seconds` of the source to `sink` in blocks of blockSize. */
template <typename Sink>
void run (SineSource& source, int numChannels, double seconds, Sink&& sink)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    // Truncated to whole samples: 3.5 s at 44100 Hz is 154350 samples, 301 full blocks and a final
    // one of 238.
    auto remaining = static_cast<int> (seconds * source.sampleRate);

    while (remaining > 0)
    {
        // The last block may be shorter; the buffer stays blockSize long, so every sink must use n
        // rather than the buffer length.
        const auto n = std::min (blockSize, remaining);
        source.fill (buffer, n);
        sink (buffer, n);
        remaining -= n;
    }
}

// The default 3.5 s is longer than the three seconds the meter needs to fill, so the reading is
// the steady one.
float loudnessOf (double sampleRate, double frequency, std::vector<float> amplitudes, double seconds = 3.5)
{
    const auto numChannels = static_cast<int> (amplitudes.size());
    LoudnessMeter meter;
    meter.prepare (numChannels, blockSize, sampleRate);
    SineSource source { frequency, sampleRate, std::move (amplitudes) };
    run (source, numChannels, seconds, [&] (auto& b, int n) { meter.add (b, n); });
    return meter.loudness();
}

/** One band-style block: reference and output sines at fixed levels, the matcher's gain on the output. */
struct BandLoop
{
    // Both sources share one frequency and start at phase 0, so their level ratio is fixed and the
    // matcher has a single target per channel.
    BandLevelMatcher matcher;
    SineSource reference, output;
    juce::AudioBuffer<float> referenceBuffer, outputBuffer;

    // Both buffers take their channel count from the reference amplitudes, so outputAmps needs at
    // least that many entries.
    BandLoop (double sampleRate, MatchedGain::Settings settings, std::vector<float> referenceAmps, std::vector<float> outputAmps)
        : reference { 1000.0, sampleRate, std::move (referenceAmps) },
          output { 1000.0, sampleRate, std::move (outputAmps) },
          referenceBuffer ((int) reference.amplitudes.size(), blockSize),
          outputBuffer ((int) reference.amplitudes.size(), blockSize)
    {
        matcher.prepare (referenceBuffer.getNumChannels(), blockSize, sampleRate, settings);
    }

    // The output is measured after the gain is applied, so the gain settles where the two levels
    // meet: a -10 dB reference and a -12 dB output converge to +2 dB.
    void block()
    {
        reference.fill (referenceBuffer, blockSize);
        output.fill (outputBuffer, blockSize);
        matcher.measureReference (referenceBuffer, blockSize);
        matcher.applyGain (outputBuffer, blockSize);
        matcher.measureOutput (outputBuffer, blockSize);
        matcher.update (blockSize);
    }

    void seconds (double s)
    {
        // Rounds down to whole blocks: 60 s is 5625 blocks at 48 kHz but 5167 at 44100 Hz.
        for (auto i = 0; i < static_cast<int> (s * reference.sampleRate / blockSize); ++i)
            block();
    }
};
} // namespace

//==============================================================================
TEST (RmsWindow, FullScaleSineReadsMinus3dBAfterOneSecond)
{
    for (auto sampleRate : sampleRates)
    {
        RmsWindow window;
        window.prepare (2, sampleRate);
        SineSource source { 997.0, sampleRate, { 1.0f, 0.1f } };
        run (source, 2, 1.0, [&] (auto& b, int n) { window.add (b, n); });

        // A full-scale sine has a mean square of 1/2, 10 log10 0.5 = -3.0103 dB; channel 1 at
        // amplitude 0.1 reads 20 dB lower.
        EXPECT_NEAR (window.level (0), -3.0103f, 0.01f) << sampleRate;
        EXPECT_NEAR (window.level (1), -23.0103f, 0.01f) << sampleRate;

        // Half a second earlier the window was only half full: 3 dB short.
        RmsWindow half;
        half.prepare (1, sampleRate);
        // Restarts the sine so the half-second run sees the same signal as the full one.
        source.phase = 0.0;
        run (source, 1, 0.5, [&] (auto& b, int n) { half.add (b, n); });
        EXPECT_NEAR (half.level (0), -6.02f, 0.05f) << sampleRate;
    }
}

TEST (RmsWindow, TheBinInProgressIsNeverCounted)
{
    for (auto sampleRate : sampleRates)
    {
        // The test assumes 200 bins per second: 240 samples at 48 kHz, 110 at 22050 Hz after
        // integer division.
        const auto samplesPerBin = static_cast<int> (sampleRate) / 200;
        RmsWindow window;
        window.prepare (1, sampleRate);

        juce::AudioBuffer<float> ones (1, samplesPerBin);
        // Clears the new buffer before the loop fills it with ones.
        ones.applyGain (0.0f);
        for (int i = 0; i < samplesPerBin; ++i)
            ones.setSample (0, i, 1.0f);

        // One sample short of a complete bin, so no bin has been counted and the level is exactly
        // silenceDb.
        window.add (ones, samplesPerBin - 1);
        EXPECT_EQ (window.level (0), silenceDb) << sampleRate;

        // The completed bin is one of the 199 counted: 10 log10 (1 / 199).
        window.add (ones, 1);
        EXPECT_NEAR (window.level (0), -10.0f * std::log10 (199.0f), 1.0e-3f) << sampleRate;
    }
}

TEST (RmsWindow, SilenceUnpreparedAndBadChannelsReadSilence)
{
    RmsWindow window;
    EXPECT_EQ (window.level (0), silenceDb);

    juce::AudioBuffer<float> buffer (4, blockSize);
    buffer.clear();
    window.add (buffer, blockSize); // unprepared: nothing to do, no crash

    window.prepare (2, 48000.0);
    for (int i = 0; i < 200; ++i)
        window.add (buffer, blockSize);

    // Channel 2 is past the two prepared channels and -1 is negative; both read silence rather
    // than fail.
    EXPECT_EQ (window.level (0), silenceDb);
    EXPECT_EQ (window.level (2), silenceDb);
    EXPECT_EQ (window.level (-1), silenceDb);

    // Bad rates leave it unprepared rather than dividing by zero.
    for (auto badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        RmsWindow bad;
        // Zero, negative and NaN rates are all tried.
        bad.prepare (2, badRate);
        bad.add (buffer, blockSize);
        EXPECT_EQ (bad.level (0), silenceDb);
    }
}

TEST (RmsWindow, NonFiniteSamplesDoNotPoisonTheWindowForGood)
{
    RmsWindow window;
    window.prepare (1, 48000.0);

    juce::AudioBuffer<float> bad (1, blockSize);
    bad.clear();
    bad.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (0, 7, std::numeric_limits<float>::infinity());
    // A NaN and an infinity land in the same block.
    window.add (bad, blockSize);
    EXPECT_FALSE (std::isnan (window.level (0)));

    SineSource source { 440.0, 48000.0, { 0.5f } };
    // 1.1 s is longer than the one-second window, so the bad block has left it; a 0.5 sine then
    // reads -6.02 - 3.01, about -9.03 dB.
    run (source, 1, 1.1, [&] (auto& b, int n) { window.add (b, n); });
    EXPECT_NEAR (window.level (0), gainToDb (0.5f) - 3.0103f, 0.01f);
}

//==============================================================================
TEST (LoudnessMeter, ChannelSumsAndSurroundWeights)
{
    for (auto sampleRate : sampleRates)
    {
        SCOPED_TRACE (sampleRate);
        // The variable names follow the channel index that carries the sine: channel 3 must count
        // like channel 0, channels 4 and 5 are weighted 1.4, and two equal channels add their
        // powers.
        const auto one = loudnessOf (sampleRate, 1000.0, { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        const auto two = loudnessOf (sampleRate, 1000.0, { 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f });
        const auto four = loudnessOf (sampleRate, 1000.0, { 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f });
        const auto five = loudnessOf (sampleRate, 1000.0, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f });
        const auto three = loudnessOf (sampleRate, 1000.0, { 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f });

        EXPECT_NEAR (two - one, tenLog10Of2, 1.0e-3f);
        EXPECT_NEAR (four - one, tenLog10Of1p4, 1.0e-3f);
        EXPECT_NEAR (five - one, tenLog10Of1p4, 1.0e-3f);
        EXPECT_NEAR (three - one, 0.0f, 1.0e-3f);
    }
}

TEST (LoudnessMeter, WeightingShapeAndCalibration)
{
    // A full-scale sine has a mean square of 1/2 (-3.01 dB); the meter adds its filter gain and
    // its -0.621 dB offset. The first-order 60 Hz high-pass costs 10 log10 (1 + (60/f)^2) dB,
    // the shelf adds nothing well below 1.5 kHz and its full +4 dB near Nyquist.
    struct Case { double frequencyFraction; double frequencyHz; float expectedDb; float tolerance; };
    // At 20 Hz, (60 / 20)^2 = 9, so the high-pass costs 10 log10 10 = 10 dB.
    const float highPassAt20 = -10.0f * std::log10 (1.0f + 9.0f);
    // The 300 Hz case's -0.17 dB is the same high-pass rule: (60 / 300)^2 = 0.04 and 10 log10 1.04
    // is about 0.17.
    const Case cases[] = {
        { 0.0, 300.0, -3.0103f - 0.621f - 0.17f, 0.15f },
        { 0.0, 20.0, -3.0103f - 0.621f + highPassAt20, 0.15f },
        { 0.45, 0.0, -3.0103f - 0.621f + 4.0f, 0.15f },
    };

    for (auto sampleRate : sampleRates)
        for (const auto& c : cases)
        {
            // A zero frequencyHz selects a fraction of the rate: 0.45 at 48 kHz is 21.6 kHz, close
            // enough to Nyquist for the full shelf gain.
            const auto frequency = c.frequencyHz > 0.0 ? c.frequencyHz : c.frequencyFraction * sampleRate;
            EXPECT_NEAR (loudnessOf (sampleRate, frequency, { 1.0f }), c.expectedDb, c.tolerance)
                << sampleRate << " Hz rate, " << frequency << " Hz";
        }
}

TEST (LoudnessMeter, NeedsThreeSecondsAndIgnoresTheBinInProgress)
{
    const auto sampleRate = 48000.0;
    const auto full = loudnessOf (sampleRate, 1000.0, { 1.0f }, 3.1);
    const auto oneSecond = loudnessOf (sampleRate, 1000.0, { 1.0f }, 1.0);
    // The one-second reading is 10 log10 3, about 4.77 dB, below the full one, so the meter
    // averages over its whole three-second span even before that span has filled.
    EXPECT_NEAR (full - oneSecond, 10.0f * std::log10 (3.0f), 0.05f);

    LoudnessMeter meter;
    meter.prepare (1, blockSize, sampleRate);
    // 239 samples is one short of 48000 / 200 = 240, so no bin completes and the meter still reads
    // silence.
    juce::AudioBuffer<float> buffer (1, 239);
    for (int i = 0; i < 239; ++i)
        buffer.setSample (0, i, 1.0f);
    meter.add (buffer, 239);
    EXPECT_EQ (meter.loudness(), silenceDb);
}

TEST (LoudnessMeter, LongBlocksInPiecesReadTheSameAsShortBlocksAndTheSignalIsUntouched)
{
    const auto sampleRate = 44100.0;
    const auto total = static_cast<int> (sampleRate * 3.2);

    juce::AudioBuffer<float> signal (2, total);
    SineSource source { 3000.0, sampleRate, { 0.7f, 0.2f } };
    source.fill (signal, total);
    juce::AudioBuffer<float> original (signal);

    LoudnessMeter whole, pieces;
    // Both are prepared for 64-sample blocks, yet whole gets all 3.2 s in one call, so the meter
    // must split long input itself.
    whole.prepare (2, 64, sampleRate);
    pieces.prepare (2, 64, sampleRate);

    whole.add (signal, total);

    for (int start = 0; start < total; start += 64)
    {
        const auto n = std::min (64, total - start);
        // The view points into signal's own channel data, so pieces meters the same samples with
        // no copy.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, n);
        pieces.add (block, n);
    }

    EXPECT_NEAR (whole.loudness(), pieces.loudness(), 1.0e-4f);
    EXPECT_GT (whole.loudness(), -20.0f);

    // Every 97th sample is compared, enough to show that the meter only reads its input.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; i += 97)
            ASSERT_EQ (signal.getSample (c, i), original.getSample (c, i));

    // More samples than the buffer holds are limited to the buffer.
    LoudnessMeter overlong;
    overlong.prepare (2, 64, sampleRate);
    // Four times the buffer length is asked for; the reading must equal the whole-signal one.
    overlong.add (signal, total * 4);
    EXPECT_NEAR (overlong.loudness(), whole.loudness(), 1.0e-4f);
}

TEST (LoudnessMeter, SilenceUnpreparedAndNonFiniteInput)
{
    LoudnessMeter unprepared;
    EXPECT_EQ (unprepared.loudness(), silenceDb);

    const auto sampleRate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (2, blockSize, sampleRate);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    // 400 blocks of 512 at 48 kHz is about 4.3 s of silence, longer than the window.
    for (int i = 0; i < 400; ++i)
        meter.add (silence, blockSize);
    EXPECT_EQ (meter.loudness(), silenceDb);

    juce::AudioBuffer<float> bad (2, blockSize);
    bad.clear();
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 20, std::numeric_limits<float>::infinity());
    bad.setSample (1, 21, -std::numeric_limits<float>::infinity());
    meter.add (bad, blockSize);
    // NaN and both infinities in one block must still leave a finite reading.
    EXPECT_TRUE (std::isfinite (meter.loudness()));

    // Once the bad block has left the window, the filters and bins read as if it never happened.
    SineSource source { 1000.0, sampleRate, { 0.5f, 0.5f } };
    // 3.5 s of sine pushes the bad block out of the three-second window.
    run (source, 2, 3.5, [&] (auto& b, int n) { meter.add (b, n); });
    // A fresh meter on the same sine gives the reading to compare against.
    EXPECT_NEAR (meter.loudness(), loudnessOf (sampleRate, 1000.0, { 0.5f, 0.5f }), 1.0e-3f);
}

//==============================================================================
TEST (BandLevelMatcher, BandGainsConvergeToTheReferencePerChannel)
{
    for (auto sampleRate : sampleRates)
    {
        SCOPED_TRACE (sampleRate);
        // Channel 0 needs +2 dB, channel 1 needs -1.5 dB.
        BandLoop loop (sampleRate, bandOutputSettings, { dbToGain (-10.0f), dbToGain (-20.0f) },
                       { dbToGain (-12.0f), dbToGain (-18.5f) });
        // 60 s is ample for both gaps: even at the 5 dB/s slew of these settings, 2 dB takes under
        // half a second.
        loop.seconds (60.0);

        EXPECT_NEAR (loop.matcher.gainDb (0), 2.0f, 0.05f);
        EXPECT_NEAR (loop.matcher.gainDb (1), -1.5f, 0.05f);
        // The reference reads as an RMS level: a sine of amplitude -10 dB gives -10 - 3.01 =
        // -13.01 dB.
        EXPECT_NEAR (loop.matcher.referenceDb (0), -13.01f, 0.02f);
        EXPECT_NEAR (loop.matcher.outputDb (1), loop.matcher.referenceDb (1), 0.05f);
    }
}

TEST (BandLevelMatcher, BandGainNeverMovesFasterThanItsSlewLimitAndClampsAtItsRange)
{
    // Each case starts 1 dB inside its range and is pushed hard towards the limit: a 54 dB gap
    // is far beyond the soft slew knee, so the limit itself must hold, not just shape the approach.
    struct Case { const char* name; MatchedGain::Settings settings; float referenceDb, outputDb, startDb, endDb; };
    // The reference and output levels drive the gain towards the limit named by each case; the
    // first two use the ±5 dB band range, the others the 0 to +15 dB compressor range.
    const Case cases[] = {
        { "band up to +5", bandOutputSettings, -6.0f, -60.0f, 4.0f, 5.0f },
        { "band down to -5", bandOutputSettings, -60.0f, -6.0f, -4.0f, -5.0f },
        { "compressor up to +15", compressorSettings, -6.0f, -60.0f, 14.0f, 15.0f },
        { "compressor never below 0", compressorSettings, -60.0f, -6.0f, 1.0f, 0.0f },
    };

    for (auto sampleRate : sampleRates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string (sampleRate));
            BandLoop loop (sampleRate, c.settings, { dbToGain (c.referenceDb) }, { dbToGain (c.outputDb) });
            // rescaleGains (0, x) multiplies the current gain by 0 and adds x, which sets the gain
            // to x.
            loop.matcher.rescaleGains (0.0f, c.startDb);
            // At 48 kHz, 5 dB/s over 512 samples allows about 0.053 dB per block; 15 dB/s allows
            // about 0.16.
            const auto maxStep = c.settings.slewDbPerSecond * static_cast<float> (blockSize / sampleRate);
            auto largestStep = 0.0f;

            // 15 s is well beyond the 0.2 s (or under 0.1 s) the last 1 dB takes at these slew
            // limits.
            for (int i = 0; i < static_cast<int> (15.0 * sampleRate / blockSize); ++i)
            {
                const auto before = loop.matcher.gainDb (0);
                loop.block();
                const auto after = loop.matcher.gainDb (0);
                largestStep = std::max (largestStep, std::abs (after - before));
                ASSERT_LE (after, c.settings.maxGainDb);
                ASSERT_GE (after, c.settings.minGainDb);
            }

            // The largest step sits within 0.01% above and 1% below the limit, so the limit both
            // holds and is reached.
            EXPECT_LE (largestStep, maxStep * 1.0001f);
            EXPECT_GE (largestStep, maxStep * 0.99f);
            // The gain ends exactly on the bound, not merely near it.
            EXPECT_FLOAT_EQ (loop.matcher.gainDb (0), c.endDb);
        }
}

TEST (BandLevelMatcher, SilentReferenceOnlyLetsTheGainReturnTowardsZero)
{
    struct Case { float startDb; float outputDb; bool expectMove; };
    const Case cases[] = {
        { 3.0f, -10.0f, true },   // output louder: lowering +3 dB is a return towards 0
        { -3.0f, -10.0f, false }, // lowering -3 dB further would move away from 0
        { -3.0f, -250.0f, false },  // both silent: nothing to match
    };

    for (auto sampleRate : sampleRates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.startDb) + " dB at " + std::to_string (sampleRate));
            // A zero amplitude makes the reference silent for every block.
            BandLoop loop (sampleRate, bandOutputSettings, { 0.0f }, { dbToGain (c.outputDb) });
            loop.matcher.rescaleGains (0.0f, c.startDb);

            auto previous = loop.matcher.gainDb (0);
            for (int i = 0; i < static_cast<int> (5.0 * sampleRate / blockSize); ++i)
            {
                loop.block();
                const auto g = loop.matcher.gainDb (0);
                // The gain's magnitude may shrink or hold but must never grow in any block.
                ASSERT_LE (std::abs (g), std::abs (previous) + 1.0e-6f);
                previous = g;
            }

            if (c.expectMove)
                EXPECT_LT (loop.matcher.gainDb (0), c.startDb - 0.1f);
            else
                EXPECT_EQ (loop.matcher.gainDb (0), c.startDb);
        }
}

TEST (LoudnessMatcher, RuleIsProportionalBeyondTwoDecibelsAndSlewLimitedWithin)
{
    for (auto sampleRate : sampleRates)
    {
        SCOPED_TRACE (sampleRate);
        const auto n = blockSize;
        // The expected proportional step, d × n / (8 × rate): 15 dB with 512 samples at 48 kHz
        // gives 15 × 512 / 384000 = 0.02 dB.
        const auto onePoleStep = [&] (float d) { return d * static_cast<float> (n / (8.0 * sampleRate)); };
        // The slew step at 0.1 dB/s: 512 samples at 48 kHz allows about 0.00107 dB.
        const auto slewStep = 0.1f * static_cast<float> (n / sampleRate);

        struct Case { float difference; bool proportional; };
        // Magnitudes of 2 dB and up take the proportional step, as -2.0 shows; 1.9 and below are
        // held to the slew step.
        for (const auto& c : { Case { 2.1f, true }, Case { -2.0f, true }, Case { 15.0f, true },
                               Case { 1.9f, false }, Case { -1.0f, false }, Case { 0.01f, false } })
        {
            LoudnessMatcher matcher;
            matcher.prepare (2, n, sampleRate, processorSettings);
            // The first argument is the input loudness and the second the output's; the step's
            // sign follows input minus output.
            matcher.update (-20.0f + c.difference, -20.0f, n);
            const auto step = matcher.gainDb (0);

            // Both channels always share one gain.
            EXPECT_EQ (matcher.gainDb (1), step);
            EXPECT_LE (std::abs (step), std::abs (onePoleStep (c.difference)) * 1.0001f) << c.difference;
            // The step moves the gain in the direction of the difference, never against it.
            EXPECT_GT (step * c.difference, 0.0f);

            if (c.proportional)
                EXPECT_NEAR (step, onePoleStep (c.difference), std::abs (onePoleStep (c.difference)) * 1.0e-3f);
            else
                EXPECT_LE (std::abs (step), slewStep) << c.difference;
        }

        // Held far from the target, the gain saturates at the range.
        LoudnessMatcher matcher;
        matcher.prepare (2, n, sampleRate, processorSettings);
        // 120 s with the input 25 dB above the output drives the gain into its +10 dB ceiling.
        for (int i = 0; i < static_cast<int> (120.0 * sampleRate / n); ++i)
            matcher.update (-5.0f, -30.0f, n);
        EXPECT_FLOAT_EQ (matcher.gainDb (0), 10.0f);
        EXPECT_FLOAT_EQ (matcher.gainDb (1), 10.0f);

        // Silent input: may relax from +10 towards 0 but a louder output cannot push it up.
        matcher.update (silenceDb, -30.0f, n);
        EXPECT_LT (matcher.gainDb (0), 10.0f);
        LoudnessMatcher atMinus;
        atMinus.prepare (2, n, sampleRate, processorSettings);
        atMinus.rescaleGains (0.0f, -4.0f);
        // -130 dB counts as silent input: lowering -4 dB further would move away from 0 dB, so the
        // gain stays.
        atMinus.update (-130.0f, -30.0f, n);
        EXPECT_EQ (atMinus.gainDb (0), -4.0f);

        // An empty block changes nothing.
        atMinus.update (0.0f, -30.0f, 0);
        EXPECT_EQ (atMinus.gainDb (0), -4.0f);
    }
}

TEST (BandLevelMatcher, EmptyBlocksChangeNothingButTheDelayStillAdvances)
{
    BandLoop loop (48000.0, bandOutputSettings, { 0.5f, 0.5f }, { 0.1f, 0.1f });
    // A 0.5 reference against a 0.1 output leaves a nonzero gain after 3 s, which the empty calls
    // must not disturb.
    loop.seconds (3.0);

    auto& m = loop.matcher;
    const auto gain = m.gainDb (0);
    const auto reference = m.referenceDb (0);
    const auto output = m.outputDb (0);
    ASSERT_NE (gain, 0.0f);

    m.measureReference (loop.referenceBuffer, 0);
    m.measureOutput (loop.outputBuffer, 0);
    m.update (0);
    // A negative count must be treated like zero.
    m.update (-5);

    juce::AudioBuffer<float> ones (2, 8);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            ones.setSample (c, i, 1.0f);
    // Zero samples leaves the buffer untouched even though a gain is set.
    m.applyGain (ones, 0);

    EXPECT_EQ (m.gainDb (0), gain);
    EXPECT_EQ (m.referenceDb (0), reference);
    EXPECT_EQ (m.outputDb (0), output);
    EXPECT_EQ (ones.getSample (0, 0), 1.0f);
}

TEST (LoudnessMatcher, ApplyGainIsALinearRampFromThePreviousToTheCurrentGain)
{
    LoudnessMatcher matcher;
    matcher.prepare (2, 100, 48000.0, processorSettings);
    matcher.rescaleGains (0.0f, 6.0f);          // previous 0 dB, current +6 dB
    juce::AudioBuffer<float> ones (3, 100);
    const auto fillOnes = [&]
    {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 100; ++i)
                ones.setSample (c, i, 1.0f);
    };

    fillOnes();
    matcher.applyGain (ones, 100);
    const auto end = dbToGain (6.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (ones.getSample (c, i), 1.0f + (end - 1.0f) * static_cast<float> (i) / 100.0f, 1.0e-5f);
    EXPECT_EQ (ones.getSample (2, 50), 1.0f); // not a channel of this matcher

    // Held (no update, e.g. while soloed): every block repeats the same ramp.
    fillOnes();
    matcher.applyGain (ones, 100);
    // Sample 99 is the last one, at 99% of the ramp.
    EXPECT_NEAR (ones.getSample (0, 99), 1.0f + (end - 1.0f) * 0.99f, 1.0e-5f);

    // After an update with no difference the ramp is a constant gain.
    matcher.update (-20.0f, -20.0f, 100);
    fillOnes();
    matcher.applyGain (ones, 100);
    EXPECT_NEAR (ones.getSample (1, 0), end, 1.0e-5f);
    EXPECT_NEAR (ones.getSample (1, 99), end, 1.0e-5f);
}

TEST (MatchedGain, UnpreparedMatchersDoNothing)
{
    BandLevelMatcher band;
    LoudnessMatcher loudness;
    EXPECT_FALSE (band.isPrepared());
    EXPECT_FALSE (loudness.isPrepared());

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, 0.5f);
    // Channel 0 holds 0.5 and channel 1 is silent, giving the unprepared matchers something they
    // could wrongly change.
    buffer.clear (1, 0, blockSize);

    band.measureReference (buffer, blockSize);
    band.measureOutput (buffer, blockSize);
    band.update (blockSize);
    band.rescaleGains (2.0f, 3.0f);
    band.applyGain (buffer, blockSize);
    loudness.update (0.0f, -30.0f, blockSize);
    loudness.rescaleGains (2.0f, 3.0f);
    loudness.applyGain (buffer, blockSize);

    EXPECT_EQ (buffer.getSample (0, 10), 0.5f);
    EXPECT_EQ (band.gainDb (0), 0.0f);
    EXPECT_EQ (band.referenceDb (0), silenceDb);
    EXPECT_EQ (loudness.gainDb (0), 0.0f);
    EXPECT_EQ (loudness.inputMeter().loudness(), silenceDb);
    EXPECT_EQ (loudness.outputMeter().loudness(), silenceDb);

    // Nonsense preparation leaves them unprepared.
    band.prepare (0, blockSize, 48000.0, bandOutputSettings);
    EXPECT_FALSE (band.isPrepared());
    band.prepare (2, blockSize, 0.0, bandOutputSettings);
    EXPECT_FALSE (band.isPrepared());
    loudness.prepare (0, blockSize, 48000.0, processorSettings);
    EXPECT_FALSE (loudness.isPrepared());
    loudness.prepare (2, blockSize, std::numeric_limits<double>::quiet_NaN(), processorSettings);
    EXPECT_FALSE (loudness.isPrepared());
}

TEST (BandLevelMatcher, PreparationKeepsStateOnlyWhileTheShapeIsUnchanged)
{
    BandLoop loop (48000.0, bandOutputSettings, { 0.5f }, { 0.1f });
    loop.seconds (3.0);
    auto& m = loop.matcher;
    const auto gain = m.gainDb (0);
    const auto reference = m.referenceDb (0);
    ASSERT_GT (gain, 0.1f);

    // The same channels, block size, rate and settings keep gain and reference exactly.
    m.prepare (1, blockSize, 48000.0, bandOutputSettings);
    EXPECT_EQ (m.gainDb (0), gain);
    EXPECT_EQ (m.referenceDb (0), reference);

    // Narrower limits pull the kept gain into the new range.
    m.prepare (1, blockSize, 48000.0, { 4.0f, 0.05f, -0.05f, 0.1f });
    EXPECT_EQ (m.gainDb (0), 0.05f);

    struct Shape { int channels; int block; double rate; };
    // Each shape differs from one channel, 512 samples, 48 kHz in exactly one of channels, block
    // size or rate.
    for (const auto& s : { Shape { 2, blockSize, 48000.0 }, Shape { 1, 256, 48000.0 }, Shape { 1, blockSize, 44100.0 } })
    {
        // Runs a further second so there is fresh state to reset.
        loop.seconds (1.0);
        m.prepare (s.channels, s.block, s.rate, bandOutputSettings);
        EXPECT_EQ (m.gainDb (0), 0.0f);
        EXPECT_EQ (m.referenceDb (0), silenceDb);
        EXPECT_EQ (m.outputDb (0), silenceDb);
        // Back to the one-channel shape BandLoop's buffers use, so the next loop's blocks match
        // them.
        m.prepare (1, blockSize, 48000.0, bandOutputSettings);
    }
}

TEST (BandLevelMatcher, CopyReferenceAndRescaleGains)
{
    BandLoop band (48000.0, bandOutputSettings, { 0.5f, 0.05f }, { 0.5f, 0.05f });
    band.seconds (1.5);

    BandLevelMatcher compressor;
    compressor.prepare (2, blockSize, 48000.0, compressorSettings);
    // Only the reference levels are copied; the compressor's gains are then set directly.
    compressor.copyReferenceFrom (band.matcher);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (compressor.referenceDb (c), band.matcher.referenceDb (c));

    struct Case { float start, multiply, add, expected; };
    // The gain becomes gain × multiply + add, then clamps: 4 × 1.5 + 0.5 = 6.5; 10 × 2 = 20 clamps
    // to 15; 2 - 5 = -3 clamps to 0; a NaN add leaves 3 unchanged.
    for (const auto& c : { Case { 4.0f, 1.5f, 0.5f, 6.5f }, Case { 10.0f, 2.0f, 0.0f, 15.0f },
                           Case { 2.0f, 1.0f, -5.0f, 0.0f }, Case { 3.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f } })
    {
        compressor.rescaleGains (0.0f, c.start);
        compressor.rescaleGains (c.multiply, c.add);
        EXPECT_FLOAT_EQ (compressor.gainDb (0), c.expected);
        EXPECT_FLOAT_EQ (compressor.gainDb (1), c.expected);
    }

    // Channels outside the two prepared ones read 0 dB gain and a silent reference.
    EXPECT_EQ (compressor.gainDb (2), 0.0f);
    EXPECT_EQ (compressor.gainDb (-1), 0.0f);
    EXPECT_EQ (compressor.referenceDb (5), silenceDb);
}
