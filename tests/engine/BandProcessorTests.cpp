/*
 * Exercises `BandProcessor`, one band of the engine, through a shared `setUp` that configures a
 * band the way the engine's bulk update does. `runThrough` then feeds whole signals in fixed-size
 * calls and collects the output. The tests cover the choice of oversampling by sample rate,
 * latency and alignment, robustness against odd and non-finite input, zero-length and oversized
 * calls, re-preparation at another rate, gate thresholds and amount changes. The `BandGroup` tests
 * check that `processGroup`, which runs several bands side by side in vector lanes, matches sample
 * for sample what each band gives when processed on its own.
 */
#include "engine/BandProcessor.h"
#include "engine/simd/VectorMath.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tarvock
{
namespace
{

    // Tests build this positionally, as in `{ rate, channels, block, amount, saturation, compMix,
    // satMix }`, so reordering the fields silently changes every case that uses brace
    // initialisation.
    struct BandSetup
    {
        double sampleRate = 44100.0;
        int numChannels = 2;
        int blockSize = 256;
        float amount = 50.0f;
        float saturation = 50.0f;
        float compressionMix = 0.5f;
        float saturationMix = 0.5f;
    };

    /** Settings the way the engine's bulk update hands them to a band. */
    void setUp (BandProcessor& band, const BandSetup& s)
    {
        // The band's own index selects its ratio and its attack and detector-delay time from the
        // per-band tables.
        const auto k = (size_t) band.getBandIndex();
        // Preparation comes first so the settings that follow apply to the prepared channel count
        // and rate.
        band.prepare (s.numChannels, s.blockSize, s.sampleRate);
        band.setCompressionAmount (s.amount);
        band.setRatio (bandRatios[k]);
        band.setAttackTime (bandTimesMs[k]);
        band.setReleaseTime (200.0f);
        // Gate on at 1.5 dB, the default gating the threshold test below works from.
        band.setGate (true, 1.5f);
        band.setDetectorDelayFromTime (bandTimesMs[k]);
        band.setCompressionMix (s.compressionMix);
        band.setSaturationAmount (s.saturation);
        band.setSaturationMix (s.saturationMix);
        // Chooses the oversampling after preparation, since the factor depends on the sample rate:
        // 2 below 160 kHz and 1 at or above it.
        band.configureOversampling();
        // The gate test reads the compressor only after `applyPendingSettings`, so calling it here
        // puts every setting into effect before the first block.
        band.applyPendingSettings();
    }

    using Signal = std::vector<std::vector<float>>;

    // Every channel gets the same tone, starting at phase zero on sample 0.
    Signal makeSine (int numChannels, int length, double frequency, double sampleRate, float amplitude)
    {
        Signal s ((size_t) numChannels, std::vector<float> ((size_t) length));

        for (auto& channel : s)
            for (int n = 0; n < length; ++n)
                channel[(size_t) n] = amplitude * (float) std::sin (twoPi * frequency * n / sampleRate);

        return s;
    }

    /** Runs the whole signal through the band in calls of `callLength` samples. */
    Signal runThrough (BandProcessor& band, const Signal& input, int callLength)
    {
        const auto numChannels = (int) input.size();
        const auto length = (int) input[0].size();
        // Starting from a copy of the input gives the output its final shape, and each call's
        // samples then overwrite it in place.
        Signal output = input;
        juce::AudioBuffer<float> buffer (numChannels, callLength);

        for (int start = 0; start < length; start += callLength)
        {
            // Only the last call can be short: 2000 samples in calls of 256 give seven full calls
            // and one of 208.
            const auto n = std::min (callLength, length - start);

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, n);

            // The band works in place on `buffer`, so the result is read back from the same
            // buffer.
            band.process (buffer, numChannels, n);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, output[(size_t) ch].data() + start);
        }

        return output;
    }

    bool allFinite (const Signal& s)
    {
        for (const auto& channel : s)
            for (const auto v : channel)
                if (! std::isfinite (v))
                    return false;

        return true;
    }

    // Covers samples `[start, start + length)`. The caller must keep that range inside `x`, and a
    // length of 0 would divide by zero.
    double rms (const std::vector<float>& x, int start, int length)
    {
        double sum = 0.0;

        for (int n = start; n < start + length; ++n)
            sum += (double) x[(size_t) n] * x[(size_t) n];

        return std::sqrt (sum / length);
    }
}

//==============================================================================
TEST (BandProcessor, OversamplingOnlyBelow160kHz)
{
    // `hasLatency` marks rates where the oversampler adds latency to the saturator path.
    struct Case { double rate; int factor; bool hasLatency; };
    const Case cases[] = { { 44100.0, 2, true }, { 96000.0, 2, true }, { 159999.0, 2, true },
                           { 160000.0, 1, false }, { 192000.0, 1, false } };

    // Below the limit every band oversamples through our own half-band kernels (there is no
    // other route), so every band must get them.
    for (const auto& test : cases)
    {
        for (int index = 0; index < numBands; ++index)
        {
            BandProcessor band (index);
            // Only the rate is set here; every other setting takes the `BandSetup` defaults.
            setUp (band, { test.rate });
            EXPECT_EQ (band.getOversamplingFactor(), test.factor) << test.rate << " band " << index;

            if (test.hasLatency)
            {
                EXPECT_GT (band.getSaturatorLatency(), 0.001f) << test.rate << " band " << index;
            }
            else
            {
                EXPECT_EQ (band.getSaturatorLatency(), 0.0f) << test.rate << " band " << index;
            }
        }
    }
}

TEST (BandProcessor, WithoutSaturationMixTheBandIsTheCompressionMixDelayedByTheSaturatorLatency)
{
    // With a compression mix of 0 the compression-mixed band is the input itself, so the band must
    // come out as the input shifted by the saturator latency, however hard the compressor works.
    struct Case { double rate; float amount; float compressionMix; bool unchanged; };
    // With a compression mix of 0, even a full amount must leave the band unchanged. The last
    // case, at full mix, proves the comparison can fail at all.
    const Case cases[] = {
        { 44100.0, 0.0f, 0.0f, true },
        { 44100.0, 100.0f, 0.0f, true },
        { 192000.0, 100.0f, 0.0f, true },
        { 44100.0, 100.0f, 1.0f, false },
    };

    constexpr double frequency = 200.0;
    constexpr float amplitude = 0.5f;

    for (const auto& test : cases)
    {
        BandProcessor band (4);
        // Saturation is at 100 but its mix is 0, so only the compression mix and the saturator
        // latency shape the output.
        setUp (band, { test.rate, 2, 256, test.amount, 100.0f, test.compressionMix, 0.0f });

        const auto length = (int) (0.5 * test.rate);
        const auto output = runThrough (band, makeSine (2, length, frequency, test.rate, amplitude), 256);
        const auto latency = (double) band.getSaturatorLatency();

        auto largestError = 0.0;

        // Skipping the first fifth (4410 samples at 44.1 kHz) lets filters and level trackers
        // settle before the comparison starts.
        for (int n = length / 5; n < length; ++n)
        {
            // The reference sine is evaluated at a fractional delay, because the saturator latency
            // need not be a whole number of samples.
            const auto expected = amplitude * std::sin (twoPi * frequency * (n - latency) / test.rate);
            largestError = std::max (largestError, std::abs (output[0][(size_t) n] - expected));
        }

        if (test.unchanged)
        {
            // At amplitude 0.5 the allowed error is 0.001.
            EXPECT_LT (largestError, 2.0e-3 * amplitude) << test.rate << " Hz, amount " << test.amount;
        }
        else
        {
            EXPECT_GT (largestError, 0.1 * amplitude) << "the compressor must be audible at full mix";
        }
    }
}

TEST (BandProcessor, AllSixteenBandsLineUpWithBandP)
{
    constexpr double rate = 44100.0;
    constexpr int length = 2048, impulseAt = 100;

    std::vector<std::unique_ptr<BandProcessor>> bands;

    for (int k = 0; k < numBands; ++k)
    {
        bands.push_back (std::make_unique<BandProcessor> (k));
        // One call of 2048 samples holds the whole impulse. Both mixes are 0, so the timing comes
        // from the saturator path's latency alone.
        setUp (*bands.back(), { rate, 2, length, 50.0f, 50.0f, 0.0f, 0.0f });
    }

    // Band P is the last band, index 15, and its latency is the target every other band is delayed
    // to match.
    const auto latencyP = bands.back()->getSaturatorLatency();
    // Otherwise this test would pass without any alignment at all.
    ASSERT_GT (std::abs (latencyP - bands.front()->getSaturatorLatency()), 1.0f);

    std::vector<int> peaks;

    for (auto& band : bands)
    {
        // Band P itself gets a delay of 0, and every other band gets the difference between P's
        // latency and its own.
        band->setAlignmentDelay (latencyP - band->getSaturatorLatency());

        Signal impulse (2, std::vector<float> (length, 0.0f));
        impulse[0][impulseAt] = impulse[1][impulseAt] = 1.0f;
        const auto out = runThrough (*band, impulse, length);

        const auto& mid = out[0];
        // The peak is located by absolute value on channel 0, so an inverted impulse would still
        // count.
        peaks.push_back ((int) std::distance (mid.begin(), std::max_element (mid.begin(), mid.end(),
                                                                           [] (float a, float b) { return std::abs (a) < std::abs (b); })));
    }

    for (int k = 0; k < numBands; ++k)
        EXPECT_EQ (peaks[(size_t) k], impulseAt + (int) std::lround (latencyP)) << "band " << k;
}

//==============================================================================
TEST (BandProcessor, FiniteInputNeverGivesNonFiniteOutput)
{
    // Each signal is a plain function of the sample index, so every band and setup sees identical
    // input.
    struct Case { const char* name; float (*sample) (int); };
    const Case signals[] = {
        { "silence", [] (int) { return 0.0f; } },
        { "denormal", [] (int) { return 1.0e-40f; } },
        { "tiny noise", [] (int n) { return (n * 7919 % 101 - 50) * 1.0e-30f; } },
        { "full-scale square", [] (int n) { return (n / 50) % 2 == 0 ? 1.0f : -1.0f; } },
        { "very loud", [] (int n) { return 1000.0f * (float) std::sin (0.01 * n); } },
        { "clicks after silence", [] (int n) { return n % 20000 == 19999 ? 1.0f : 0.0f; } },
    };

    // The last setup prepares blocks of 1 sample, while the calls below are at least 64 long, so
    // that case also exercises calls longer than prepared.
    const BandSetup setups[] = {
        { 44100.0, 2, 256, 100.0f, 100.0f, 1.0f, 1.0f },
        { 44100.0, 1, 256, 0.0f, 0.0f, 0.5f, 0.5f },
        { 192000.0, 2, 64, 100.0f, 100.0f, 1.0f, 1.0f },
        { 8000.0, 2, 1, 70.0f, 30.0f, 0.3f, 0.7f },
    };

    for (const auto& setup : setups)
    {
        // Runs the first and last bands only.
        for (const auto index : { 0, 15 })
        {
            for (const auto& signal : signals)
            {
                BandProcessor band (index);
                setUp (band, setup);
                // One second of signal at each rate.
                const auto length = (int) setup.sampleRate;
                Signal input ((size_t) setup.numChannels, std::vector<float> ((size_t) length));

                for (auto& channel : input)
                    for (int n = 0; n < length; ++n)
                        channel[(size_t) n] = signal.sample (n);

                EXPECT_TRUE (allFinite (runThrough (band, input, std::max (setup.blockSize, 64))))
                    << signal.name << " at " << setup.sampleRate << " Hz, band " << index;
            }
        }
    }
}

TEST (BandProcessor, NonFiniteSamplesActAsSilence)
{
    // A band fed NaN and infinities must carry on exactly like one fed silence at those samples:
    // nothing poisons the state, so nothing lasts.
    const auto clean = makeSine (2, 44100, 300.0, 44100.0, 0.3f);
    // The two inputs differ only at the hit positions, where one holds a non-finite value and the
    // other holds 0.
    auto poisoned = clean, silenced = clean;
    const std::pair<int, int> hits[] = { { 0, 100 }, { 1, 200 }, { 0, 300 }, { 1, 30000 } };
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (size_t h = 0; h < std::size (hits); ++h)
    {
        poisoned[(size_t) hits[h].first][(size_t) hits[h].second] = values[h];
        silenced[(size_t) hits[h].first][(size_t) hits[h].second] = 0.0f;
    }

    BandProcessor a (7), b (7);
    setUp (a, { 44100.0, 2, 256, 80.0f, 80.0f, 1.0f, 1.0f });
    setUp (b, { 44100.0, 2, 256, 80.0f, 80.0f, 1.0f, 1.0f });

    const auto fromPoisoned = runThrough (a, poisoned, 256);
    EXPECT_TRUE (allFinite (fromPoisoned));
    // Vector equality compares every sample exactly, so the poisoned run must match the silenced
    // one bit for bit, not just within a tolerance.
    EXPECT_EQ (fromPoisoned, runThrough (b, silenced, 256));
}

//==============================================================================
TEST (BandProcessor, EmptyBlocksChangeNothing)
{
    BandProcessor band (2);
    setUp (band, {});
    // A warm-up second gives the meters and matchers non-trivial values to compare against.
    runThrough (band, makeSine (2, 44100, 150.0, 44100.0, 0.5f), 256);

    const auto makeup = band.getCompressorMakeupDb();
    const auto saturatorGain = band.getSaturatorMatcher().gainDb (0);
    const auto bandGain = band.getBandMatcher().gainDb (0);
    const auto reduction = band.getGainReductionDb();

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // A marker sample that zero-length calls must not touch.
    buffer.setSample (0, 0, 0.75f);

    for (int i = 0; i < 10; ++i)
        band.process (buffer, 2, 0);

    EXPECT_EQ (band.getCompressorMakeupDb(), makeup);
    EXPECT_EQ (band.getSaturatorMatcher().gainDb (0), saturatorGain);
    EXPECT_EQ (band.getBandMatcher().gainDb (0), bandGain);
    EXPECT_EQ (band.getGainReductionDb(), reduction);
    EXPECT_EQ (buffer.getSample (0, 0), 0.75f);
}

TEST (BandProcessor, LongCallsEqualPreparedSizePieces)
{
    // A call longer than the prepared block goes in prepared-size pieces: exactly the result of
    // making those calls one by one.
    constexpr int prepared = 64, longCall = 1000;
    // Four long calls of 1000 samples, each to be split into prepared-size pieces.
    const auto input = makeSine (2, 4 * longCall, 250.0, 44100.0, 0.4f);

    BandProcessor inPieces (9), inLongCalls (9);
    setUp (inPieces, { 44100.0, 2, prepared });
    setUp (inLongCalls, { 44100.0, 2, prepared });

    Signal expected = input;

    for (int call = 0; call < 4; ++call)
    {
        // 1000 samples at 64 per piece make 15 full pieces and one of 40.
        for (int start = 0; start < longCall; start += prepared)
        {
            const auto n = std::min (prepared, longCall - start);
            Signal piece (2);

            for (int ch = 0; ch < 2; ++ch)
                piece[(size_t) ch].assign (input[(size_t) ch].begin() + call * longCall + start,
                                           input[(size_t) ch].begin() + call * longCall + start + n);

            // Calling `runThrough` with the piece's own length feeds each piece to the band as one
            // single call.
            const auto out = runThrough (inPieces, piece, n);

            for (int ch = 0; ch < 2; ++ch)
                std::copy (out[(size_t) ch].begin(), out[(size_t) ch].end(), expected[(size_t) ch].begin() + call * longCall + start);
        }
    }

    // One call of 1000 against a band prepared for 64 must reproduce the piece-by-piece output
    // exactly.
    EXPECT_EQ (runThrough (inLongCalls, input, longCall), expected);
}

TEST (BandProcessor, ReleaseFollowsANewRateWithoutBeingSetAgain)
{
    // The band keeps its times in milliseconds, so preparing it for another rate, with nothing
    // set again, gives the release of that rate: the band sounds as one set up there from the start.
    constexpr double newRate = 96000.0;
    constexpr float releaseMs = 30.0f;

    BandProcessor moved (6), fresh (6);
    setUp (moved, { 44100.0 });
    // Set after `setUp`, so 30 ms replaces the 200 ms it sets.
    moved.setReleaseTime (releaseMs);
    // 8820 samples is 0.2 s at 44.1 kHz, enough to leave history in the moved band before it is
    // re-prepared.
    runThrough (moved, makeSine (2, 8820, 150.0, 44100.0, 0.5f), 256);
    // Re-prepared at the new rate with no setter called again.
    moved.prepare (2, 256, newRate);

    setUp (fresh, { newRate });
    fresh.setReleaseTime (releaseMs);

    const auto input = makeSine (2, 48000, 150.0, newRate, 0.5f);
    const auto output = runThrough (moved, input, 256);
    // The coefficient must equal exactly the one computed from 0.03 s at 96 kHz, showing the band
    // recomputed it from the time it kept in milliseconds.
    EXPECT_EQ (moved.getCompressor().getReleaseCoefficient(), onePoleCoefficient (releaseMs * 0.001f, newRate));
    EXPECT_EQ (output, runThrough (fresh, input, 256));
}

TEST (BandProcessor, OddCallShapesAreSafe)
{
    BandProcessor band (5);
    setUp (band, { 44100.0, 2, 128 });

    // One-sample blocks, then a count larger than the buffer holds, then more channels than
    // prepared: each is limited to what exists.
    const auto single = runThrough (band, makeSine (2, 2000, 300.0, 44100.0, 0.5f), 1);
    EXPECT_TRUE (allFinite (single));
    // The second half of a 0.5-amplitude sine must keep a level above 0.1, so one-sample calls
    // still pass sound through.
    EXPECT_GT (rms (single[0], 1000, 1000), 0.1);

    juce::AudioBuffer<float> small (2, 32);
    small.clear();
    // A count of 100000 against a 32-sample buffer must be held to the samples that exist.
    band.process (small, 2, 100000);

    juce::AudioBuffer<float> wide (4, 128);
    wide.clear();
    wide.setSample (3, 5, 0.5f);
    // The band is prepared for 2 channels, so channel 3's marker must survive a 4-channel call.
    band.process (wide, 4, 128);
    EXPECT_EQ (wide.getSample (3, 5), 0.5f);
}

TEST (BandProcessor, MonoBlocksAreProcessedLikeTheMidChannel)
{
    // Every stage works per channel and channel 0 is mid either way, so a mono band must come out
    // exactly as the mid channel of a stereo band, through the same two-channel oversampler.
    const auto stereoInput = makeSine (2, 22050, 200.0, 44100.0, 0.5f);
    // The mono input is exactly the stereo input's channel 0.
    const Signal monoInput { stereoInput[0] };

    for (const auto index : { 3, 15 })
    {
        BandProcessor stereo (index), mono (index), monoInStereo (index);
        setUp (stereo, { 44100.0, 2, 256, 60.0f, 100.0f, 0.7f, 0.8f });
        setUp (mono, { 44100.0, 1, 256, 60.0f, 100.0f, 0.7f, 0.8f });
        setUp (monoInStereo, { 44100.0, 2, 256, 60.0f, 100.0f, 0.7f, 0.8f });

        const auto reference = runThrough (stereo, stereoInput, 256)[0];
        // Guards against a silent reference, which would make the equality checks below pass
        // trivially.
        ASSERT_GT (rms (reference, 11025, 11025), 0.05);
        EXPECT_EQ (runThrough (mono, monoInput, 256)[0], reference) << "band " << index;
        EXPECT_EQ (runThrough (monoInStereo, monoInput, 256)[0], reference) << "band " << index;
    }
}

//==============================================================================
TEST (BandProcessor, GateThresholdRisesWithTheBandAndFallsWithTheDepth)
{
    // Band A at the default gating of 1.5 dB: 70 - 45 × √0.25 = 47.5 dB, one more per band up.
    struct Case { int band; bool on; float depth, expectedDepth, expectedThreshold; };
    // The expected values follow threshold = 70 − 45 × √(depth / 6) + band index. For band 3 at 9
    // dB, the depth clamps to 6 and gives 70 − 45 + 3 = 28.
    const Case cases[] = {
        { 0, true, 1.5f, 1.5f, 47.5f },
        { 1, true, 1.5f, 1.5f, 48.5f },
        { 15, true, 1.5f, 1.5f, 62.5f },
        { 0, true, 6.0f, 6.0f, 25.0f },
        { 0, false, 0.0f, 0.0f, 69.55f },   // √ of the 0.0001 floor: 0.01
        { 3, true, 9.0f, 6.0f, 28.0f },     // depth clamped to 6 dB
    };

    for (const auto& test : cases)
    {
        // Neither prepared nor run: the gate settings need only `applyPendingSettings` to reach
        // the compressor.
        BandProcessor band (test.band);
        band.setGate (test.on, test.depth);
        band.applyPendingSettings();

        EXPECT_EQ (band.getCompressor().isGateOn(), test.on);
        EXPECT_FLOAT_EQ (band.getCompressor().getGateDepthDb(), test.expectedDepth);
        EXPECT_NEAR (band.getCompressor().getGateThresholdDb(), test.expectedThreshold, 1.0e-4f) << "band " << test.band;
    }
}

TEST (BandProcessor, TurningTheAmountDoesNotMoveTheTrackerRelativeToThePeak)
{
    BandProcessor band (0);
    setUp (band, { 44100.0, 2, 256, 40.0f });
    // Two seconds of tone settle the trackers before the distances are measured.
    runThrough (band, makeSine (2, 88200, 120.0, 44100.0, 0.5f), 256);

    // Used only for zero-length calls, which apply queued settings without processing any samples.
    juce::AudioBuffer<float> empty (2, 1);
    const auto& compressor = band.getCompressor();

    // P - T - Q and P - T - S are what the knob must not disturb.
    auto distances = [&] (int ch)
    {
        const auto s = compressor.getState (ch);
        // Returns, for one channel, the hold and reference trackers' distances below the peak
        // minus the amount in dB.
        return std::pair { s.peak - compressor.getAmountDb() - s.hold, s.peak - compressor.getAmountDb() - s.reference };
    };

    const auto before = std::array { distances (0), distances (1) };
    const auto peak = compressor.getState (0).peak;

    // Single steps and several changes between two blocks (coalesced into one rewrite).
    const std::vector<std::vector<float>> turns { { 100.0f }, { 0.0f }, { 60.0f, 5.0f, 95.0f }, { 40.0f } };

    for (const auto& turn : turns)
    {
        for (const auto amount : turn)
            band.setCompressionAmount (amount);

        // A zero-length call makes the queued amount take effect, and only the last of several
        // changes counts.
        band.process (empty, 2, 0);
        // The amount in dB is a quarter of the percentage, so 100 % gives 25 dB and 40 % gives 10
        // dB.
        EXPECT_FLOAT_EQ (compressor.getAmountDb(), 0.25f * turn.back());
        // The peak tracker must not move when only the amount changes.
        EXPECT_EQ (compressor.getState (0).peak, peak);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (distances (ch).first, before[(size_t) ch].first, 1.0e-3f) << "after " << turn.back();
            EXPECT_NEAR (distances (ch).second, before[(size_t) ch].second, 1.0e-3f) << "after " << turn.back();
        }

        // Makeup gain stays within 0 to 15 dB whatever the amount.
        EXPECT_GE (band.getCompressorMakeupDb(), 0.0f);
        EXPECT_LE (band.getCompressorMakeupDb(), 15.0f);
    }
}

} // namespace tarvock

namespace tarvock
{
//==============================================================================
// The engine runs bands in groups of eight with their recurrences side by side in vector lanes;
// that must give exactly what each band gives on its own.
class BandGroup : public ::testing::TestWithParam<std::tuple<int, bool>>
{
protected:
    // Restores wide vectors after each test, so a case that disabled them cannot affect the tests
    // that run after it.
    void TearDown() override { vectormath::setWideVectorsEnabled (true); }
};

TEST_P (BandGroup, GivesExactlyWhatEachBandGivesAlone)
{
    // Channel count is 1 or 2, and `wide` switches wide vector lanes on or off.
    const auto [numChannels, wide] = GetParam();
    vectormath::setWideVectorsEnabled (wide);

    // Eight bands, as the engine groups them: with two channels, two chains of eight lanes.
    constexpr int numInGroup = 8;
    constexpr std::array<int, numInGroup> indices { 0, 2, 5, 7, 10, 12, 14, 15 };   // IIR and FIR oversampling
    // Amounts differ from lane to lane, and one lane is at 0, so lanes that share a step still
    // carry different state.
    constexpr std::array<float, numInGroup> amounts { 100.0f, 40.0f, 0.0f, 75.0f, 60.0f, 100.0f, 20.0f, 50.0f };
    std::vector<std::unique_ptr<BandProcessor>> grouped, alone;

    for (int k = 0; k < numInGroup; ++k)
    {
        // Each band is built twice with identical settings: one copy for the group, one processed
        // alone.
        for (auto* list : { &grouped, &alone })
        {
            list->push_back (std::make_unique<BandProcessor> (indices[(size_t) k]));
            BandSetup setup;
            setup.numChannels = numChannels;
            setup.amount = amounts[(size_t) k];
            setUp (*list->back(), setup);
        }
    }

    // Loud, then quiet (the gate closes), then loud again; every band gets its own tone.
    constexpr int length = 44100;
    std::array<juce::AudioBuffer<float>, numInGroup> signals;

    for (int k = 0; k < numInGroup; ++k)
    {
        signals[(size_t) k].setSize (numChannels, length);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int n = 0; n < length; ++n)
            {
                // Loud for the first and last thirds, and 0.002 in between so the gate closes.
                const auto level = n < length / 3 || n > 2 * length / 3 ? 0.5f : 0.002f;
                // Each band and channel gets its own frequency, 60 + 350 × band + 31 × channel Hz,
                // so lanes cannot coincide by accident.
                signals[(size_t) k].setSample (ch, n, level * (float) std::sin (twoPi * (60.0 + 350.0 * k + 31.0 * ch) * n / 44100.0));
            }
    }

    // Full blocks, odd ones, a single sample, an empty call and one longer than prepared.
    constexpr std::array<int, 7> pattern { 256, 37, 1, 0, 200, 600, 64 };
    juce::AudioBuffer<float> groupBuffers[numInGroup], aloneBuffers[numInGroup];

    for (int start = 0, call = 0; start < length; ++call)
    {
        // The call sizes cycle through the pattern, including an empty call and one longer than
        // prepared; the last call is cut to what remains.
        const auto n = std::min (pattern[(size_t) call % pattern.size()], length - start);
        std::array<BandProcessor*, numInGroup> group;
        std::array<juce::AudioBuffer<float>*, numInGroup> buffers;

        for (int k = 0; k < numInGroup; ++k)
        {
            for (auto* b : { &groupBuffers[k], &aloneBuffers[k] })
            {
                // Buffers keep at least one sample even for the empty call, and reuse their memory
                // instead of reallocating.
                b->setSize (numChannels, std::max (n, 1), false, false, true);

                for (int ch = 0; ch < numChannels; ++ch)
                    b->copyFrom (ch, 0, signals[(size_t) k], ch, start, n);
            }

            group[(size_t) k] = grouped[(size_t) k].get();
            buffers[(size_t) k] = &groupBuffers[k];
            // The lone band is processed here; the grouped copies run together in the single
            // `processGroup` call below.
            alone[(size_t) k]->process (aloneBuffers[k], numChannels, n);
        }

        BandProcessor::processGroup (group.data(), buffers.data(), numInGroup, numChannels, n);

        for (int k = 0; k < numInGroup; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (groupBuffers[k].getSample (ch, i), aloneBuffers[k].getSample (ch, i))
                        << "band " << indices[(size_t) k] << ", channel " << ch << ", sample " << start + i;

        // Advancing by `n` means an empty call repeats the same position, and the next pattern
        // entry moves on.
        start += n;
    }
}

// A band that cannot share the group's steps (another channel count, prepared size or
// oversampling factor) must still come out exactly as on its own, and so must its partner.
TEST (BandGroup, BandsOfAnotherShapeComeOutAsOnTheirOwn)
{
    struct Case { const char* name; int index; int numChannels; int blockSize; double sampleRate; };
    constexpr Case first { "first", 3, 2, 256, 44100.0 };
    // The first three partners each differ from band 3 in one way: rate (and so oversampling
    // factor), prepared block size, or channel count. The last matches it as a control.
    constexpr std::array<Case, 4> partners { { { "no oversampling", 12, 2, 256, 192000.0 },
                                               { "pieces of another length", 5, 2, 128, 44100.0 },
                                               { "mono", 8, 1, 256, 44100.0 },
                                               { "the same shape", 10, 2, 256, 44100.0 } } };
    // 300 samples is longer than either prepared size, so every call is also split into pieces.
    constexpr int callLength = 300;

    for (const auto& partner : partners)
    {
        SCOPED_TRACE (partner.name);
        const std::array<Case, 2> pair { first, partner };
        std::vector<std::unique_ptr<BandProcessor>> grouped, alone;

        for (const auto& c : pair)
        {
            for (auto* list : { &grouped, &alone })
            {
                list->push_back (std::make_unique<BandProcessor> (c.index));
                BandSetup setup;
                setup.numChannels = c.numChannels;
                setup.blockSize = c.blockSize;
                setup.sampleRate = c.sampleRate;
                setup.amount = 80.0f;
                setUp (*list->back(), setup);
            }
        }

        std::array<juce::AudioBuffer<float>, 2> groupBuffers, aloneBuffers;

        for (int call = 0; call < 30; ++call)
        {
            std::array<BandProcessor*, 2> group;
            std::array<juce::AudioBuffer<float>*, 2> buffers;

            for (int k = 0; k < 2; ++k)
            {
                for (auto* b : { &groupBuffers[(size_t) k], &aloneBuffers[(size_t) k] })
                {
                    // Buffers always hold two channels, even for the mono partner.
                    b->setSize (2, callLength, false, false, true);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < callLength; ++i)
                            b->setSample (ch, i, 0.4f * (float) std::sin (twoPi * (90.0 + 500.0 * k + 40.0 * ch) * (call * callLength + i) / 44100.0));
                }

                group[(size_t) k] = grouped[(size_t) k].get();
                buffers[(size_t) k] = &groupBuffers[(size_t) k];
                alone[(size_t) k]->process (aloneBuffers[(size_t) k], 2, callLength);
            }

            // A group of just the two bands, whose shapes may not allow them to share steps.
            BandProcessor::processGroup (group.data(), buffers.data(), 2, 2, callLength);

            for (int k = 0; k < 2; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < callLength; ++i)
                        ASSERT_EQ (groupBuffers[(size_t) k].getSample (ch, i), aloneBuffers[(size_t) k].getSample (ch, i))
                            << pair[(size_t) k].name << ", channel " << ch << ", call " << call << ", sample " << i;
        }
    }
}

// Runs the group test for every combination of 1 or 2 channels with wide vectors on or off: four
// runs in all.
INSTANTIATE_TEST_SUITE_P (ChannelsAndLaneWidths, BandGroup,
                          ::testing::Combine (::testing::Values (1, 2), ::testing::Bool()));
} // namespace tarvock
