#include "engine/BandCompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvock
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;

    /** A prepared compressor with band A's timing and the given amount and ratio. */
    BandCompressor makeCompressor (int numChannels, float amountPercent, float ratio, double sampleRate = rate)
    {
        BandCompressor c;
        c.prepare (numChannels, blockSize, sampleRate);
        c.setRatio (ratio);
        c.setAmount (amountPercent);
        c.setAttackTime (57.0f);
        c.setReleaseTime (200.0f);
        return c;
    }

    /** Runs `seconds` of a signal through the compressor in blocks; `observe` sees every block. */
    template <typename Signal, typename Observe>
    void run (BandCompressor& c, int numChannels, double seconds, Signal&& signal, Observe&& observe, double sampleRate = rate)
    {
        juce::AudioBuffer<float> in (numChannels, blockSize), out (numChannels, blockSize);
        const auto total = (long) (seconds * sampleRate);

        for (long start = 0; start < total; start += blockSize)
        {
            const auto n = (int) std::min ((long) blockSize, total - start);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    in.setSample (ch, i, signal (ch, start + i));

            out.makeCopyOf (in, true);
            c.process (in, out, numChannels, n);
            observe (in, out);
        }
    }

    template <typename Signal>
    void run (BandCompressor& c, int numChannels, double seconds, Signal&& signal, double sampleRate = rate)
    {
        run (c, numChannels, seconds, signal, [] (auto&, auto&) {}, sampleRate);
    }

    float sine (long n, float amplitude, double frequency = 100.0)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / rate);
    }
}

//==============================================================================
TEST (BandCompressorGainComputer, WorkedExampleStacksThreeKnees)
{
    // d = 10 dB, c = 0, R = 4 (slope 0.75): a1 = 7.5; a2 = knee (7.75) = 5.8125; the third stage's
    // argument is 6.00625, but its linear branch takes d itself: a3 = 0.75 × 10 = 7.5.
    EXPECT_NEAR (BandCompressor::targetReduction (10.0f, 0.75f, 0.0f), 7.5f + 5.8125f + 7.5f, 1.0e-4f);
    EXPECT_NEAR (BandCompressor::targetReduction (10.0f, 0.75f, 0.0f), 20.81f, 0.01f);
}

TEST (BandCompressorGainComputer, KneeEdges)
{
    // Soft knee of half width 2 dB: zero below, the slope line above, and a parabola between that
    // meets both with matching value (0 at -2, 2σ at +2) and has σ / 2 at the centre.
    constexpr float slope = 0.75f;
    struct Case { float u, expected; };
    const Case cases[] = {
        { -10.0f, 0.0f },
        { -2.0001f, 0.0f },
        { -2.0f, 0.0f },
        { -1.0f, slope / 8.0f },
        { 0.0f, slope / 2.0f },
        { 1.0f, slope * 9.0f / 8.0f },
        { 2.0f, 2.0f * slope },
        { 2.0001f, 2.0001f * slope },
        { 10.0f, 10.0f * slope },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (BandCompressor::kneeReduction (c.u, slope), c.expected, 1.0e-5f) << "u = " << c.u;

    // A ratio of 1 never reduces, and levels well below the reference never do either.
    EXPECT_EQ (BandCompressor::targetReduction (30.0f, 0.0f, 0.5f), 0.0f);
    EXPECT_EQ (BandCompressor::targetReduction (-2.5f, 0.75f, 0.0f), 0.0f);
    // The amount offsets push the later stages down the knee: more amount, less stacked reduction.
    EXPECT_LT (BandCompressor::targetReduction (10.0f, 0.75f, 1.0f), BandCompressor::targetReduction (10.0f, 0.75f, 0.0f));
}

//==============================================================================
TEST (BandCompressor, SteadyInputSettlesAtMostAtRatioTimesAmount)
{
    struct Case { float amount, ratio; };
    const Case cases[] = { { 100.0f, 4.2f }, { 50.0f, 4.5f }, { 100.0f, 1.4f }, { 0.0f, 4.2f } };

    for (const auto& test : cases)
    {
        auto c = makeCompressor (2, test.amount, test.ratio);
        const auto depth = (1.0f - 1.0f / test.ratio) * 25.0f * test.amount / 100.0f;
        auto peakLate = 0.0f;
        long block = 0;

        run (c, 2, 8.0, [] (int, long n) { return sine (n, 0.5f); },
             [&] (auto&, auto&)
             {
                 if (++block * blockSize > (long) (6.0 * rate))
                     peakLate = std::max (peakLate, c.getState (0).reduction);
             });

        // Every sample the excess over the depth is moved into the reference, so H cannot stay
        // above it; a sliver of ripple from the block's last sample is all that remains.
        EXPECT_LE (peakLate, depth + 0.05f) << "amount " << test.amount << " ratio " << test.ratio;

        if (test.amount == 0.0f)
        {
            EXPECT_LT (peakLate, 0.05f);
        }
    }
}

TEST (BandCompressor, AmountZeroLeavesASteadySignalAlone)
{
    auto c = makeCompressor (1, 0.0f, 4.2f);
    float lastGain = 0.0f;

    run (c, 1, 6.0, [] (int, long n) { return sine (n, 0.3f); },
         [&] (auto& in, auto& out) { lastGain = out.getMagnitude (0, 0, blockSize) / in.getMagnitude (0, 0, blockSize); });

    EXPECT_NEAR (lastGain, 1.0f, 0.01f);
}

//==============================================================================
TEST (BandCompressor, GateNeverExceedsItsDepth)
{
    for (const auto depth : { 0.0f, 0.1f, 3.0f, 6.0f })
    {
        auto c = makeCompressor (2, 60.0f, 4.2f);
        c.setGate (true, depth, 47.5f);
        auto largest = 0.0f;

        // A quiet passage far below the tracked level closes the gate towards its depth.
        run (c, 2, 2.0, [] (int, long n) { return n < 22050 ? sine (n, 0.5f) : sine (n, 1.0e-5f); },
             [&] (auto&, auto&) { largest = std::max ({ largest, c.getState (0).gate, c.getState (1).gate }); });

        EXPECT_LE (largest, depth + 1.0e-5f) << "depth " << depth;
        EXPECT_NEAR (c.getState (0).gate, depth, 0.05f) << "depth " << depth;

        if (depth == 0.0f)
        {
            EXPECT_EQ (largest, 0.0f);
        }
    }
}

TEST (BandCompressor, GateOpensWithinMilliseconds)
{
    auto c = makeCompressor (1, 60.0f, 4.2f);
    c.setGate (true, 6.0f, 47.5f);
    run (c, 1, 1.0, [] (int, long) { return 0.0f; });
    ASSERT_GT (c.getState (0).gate, 5.9f);

    c.setGate (false, 6.0f, 47.5f);
    run (c, 1, 10.0 * blockSize / rate, [] (int, long) { return 0.0f; });   // 58 ms, many 1 ms time constants
    EXPECT_LT (c.getState (0).gate, 1.0e-6f);
}

//==============================================================================
TEST (BandCompressor, SideAndMidTrackersUseTheirOwnConstants)
{
    // Full scale DC puts P (and with amount 0, Q) at 0 dB; then silence lets Q fall. Mid (0 is
    // below its fast threshold of +10) falls at 2 dB/s throughout; side falls at 10 dB/s down to
    // its fast threshold of -10 and at 2 dB/s below. A mono block is mid.
    struct Case { int numChannels; double silentSeconds; float expectedMid, expectedSide; };
    const Case cases[] = {
        { 2, 0.5, -1.0f, -5.0f },
        { 2, 2.0, -4.0f, -12.0f },
        { 1, 2.0, -4.0f, 0.0f },
    };

    for (const auto& test : cases)
    {
        auto c = makeCompressor (test.numChannels, 0.0f, 4.2f);
        run (c, test.numChannels, 0.1, [] (int, long) { return 1.0f; });
        ASSERT_NEAR (c.getState (0).hold, 0.0f, 1.0e-4f);

        run (c, test.numChannels, test.silentSeconds, [] (int, long) { return 0.0f; });
        EXPECT_NEAR (c.getState (0).hold, test.expectedMid, 0.05f) << test.silentSeconds << " s";

        if (test.numChannels > 1)
        {
            EXPECT_NEAR (c.getState (1).hold, test.expectedSide, 0.05f) << test.silentSeconds << " s";
        }
    }
}

TEST (BandCompressor, TrackersRestOnTheirFloorsInSilence)
{
    constexpr double lowRate = 8000.0;   // same dB per second, fewer samples to wait for

    for (const auto numChannels : { 1, 2 })
    {
        auto c = makeCompressor (numChannels, 40.0f, 4.2f, lowRate);
        run (c, numChannels, 0.1, [] (int, long) { return 1.0f; }, lowRate);
        run (c, numChannels, 60.0, [] (int, long) { return 0.0f; }, lowRate);

        EXPECT_FLOAT_EQ (c.getState (0).hold, -75.0f);
        EXPECT_FLOAT_EQ (c.getState (0).peak, -200.0f);

        if (numChannels > 1)
        {
            EXPECT_FLOAT_EQ (c.getState (1).hold, -95.0f);
        }
    }
}

} // namespace tarvock
