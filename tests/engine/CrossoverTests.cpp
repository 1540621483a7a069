/*
 * Checks the crossover designer end to end. designFirPair builds an equal-length
 * low-pass/high-pass FIR pair for one split and returns its delay, and designCrossover chains
 * those splits into sixteen band responses along the binary tree that crossoverPath describes.
 * Each band gets an alignment delay so that every band, and their sum, lands on one total delay.
 * BandConvolver is then prepared, loaded with those responses and run block by block to confirm
 * that the sum of the bands is a clean delayed impulse from the first block on. The helpers
 * measure FIR magnitude directly and how far a sequence is from a delayed unit impulse.
 */
#include "engine/BandConvolver.h"
#include "engine/Crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

using namespace tarvock;

namespace
{
/** Magnitude in dB of an FIR at a frequency, evaluated directly (double precision). */
double magnitudeDb (const std::vector<float>& taps, double frequencyHz, double sampleRate)
{
    // Angular frequency in radians per sample, so 1000 Hz at 44100 Hz gives about 0.1425.
    const auto w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    // A default-constructed complex starts at zero, so the loop builds the DTFT sum from nothing.
    std::complex<double> sum;
    for (size_t n = 0; n < taps.size(); ++n)
        sum += (double) taps[n] * std::polar (1.0, -w * (double) n);
    // The magnitude is clamped at 1e-30 so that an exact null reads as -600 dB instead of minus
    // infinity.
    return 20.0 * std::log10 (std::max (std::abs (sum), 1e-30));
}

// Adds the band responses tap by tap. A shorter response is zero-extended, so the result is as
// long as the longest band.
std::vector<float> sumOfBands (const CrossoverDesign& design)
{
    std::vector<float> sum;
    for (const auto& response : design.bandResponses)
    {
        // The size only ever grows here, and any new taps start at zero before this band is added.
        sum.resize (std::max (sum.size(), response.size()), 0.0f);
        for (size_t i = 0; i < response.size(); ++i)
            sum[i] += response[i];
    }
    return sum;
}

/** Largest deviation of a sequence from a unit impulse at `delay`. */
float impulseError (const std::vector<float>& h, int delay)
{
    // When the delay lies at or past the end of h, the expected 1 is missing entirely, so the
    // error starts at 1.
    auto worst = delay < (int) h.size() ? 0.0f : 1.0f;
    for (size_t i = 0; i < h.size(); ++i)
        worst = std::max (worst, std::abs (h[i] - ((int) i == delay ? 1.0f : 0.0f)));
    return worst;
}

// Copies only channel 0, which is the only channel the designed buffers are read from.
std::vector<float> toVector (const juce::AudioBuffer<float>& b)
{
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}
} // namespace

// The tables tie each split to its tap count and delay. Every listed delay is half the tap count
// rounded up, so 259 taps give 130 and 1260 give 630, and no split has fewer than 10 taps.
TEST (Crossover, SplitLengthsAndDelays)
{
    struct RateCase
    {
        double sampleRate;
        // Both arrays are indexed like crossoverFrequencies, one entry per split.
        std::array<int, numCrossovers> taps, delays;
    };

    const RateCase cases[] = {
        { 44100.0,
          { 1260, 882, 588, 392, 259, 180, 129, 88, 58, 40, 29, 22, 16, 11, 10 },
          { 630, 441, 294, 196, 130, 90, 65, 44, 29, 20, 15, 11, 8, 6, 5 } },
        { 48000.0,
          { 1371, 960, 640, 426, 282, 195, 141, 96, 64, 43, 32, 24, 17, 12, 10 },
          { 686, 480, 320, 213, 141, 98, 71, 48, 32, 22, 16, 12, 9, 6, 5 } },
    };

    for (const auto& c : cases)
    {
        const auto design = designCrossover (c.sampleRate);

        for (size_t i = 0; i < (size_t) numCrossovers; ++i)
        {
            SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz rate, split at " + std::to_string (crossoverFrequencies[i]));
            juce::AudioBuffer<float> lp, hp;
            // The returned delay must equal both the table value and what designCrossover stores
            // for the same split.
            EXPECT_EQ (designFirPair (lp, hp, crossoverFrequencies[i], c.sampleRate), (float) c.delays[i]);
            EXPECT_EQ (lp.getNumSamples(), c.taps[i]);
            EXPECT_EQ (hp.getNumSamples(), c.taps[i]);
            EXPECT_EQ (design.splitDelays[i], (float) c.delays[i]);
        }
    }
}

// For every split, low-pass plus high-pass must be a unit impulse at the returned delay, and the
// low-pass taps must sum to 1, which is unity gain at DC.
TEST (Crossover, SplitsAreComplementaryWithUnityLowPassGain)
{
    struct PairCase
    {
        float cutoffHz;
        double sampleRate;
        int taps;
        bool normalised; // false: the window sum is too small to divide by
    };

    // A tap count of -1 means the length is not checked; only the fall-back cases pin it.
    std::vector<PairCase> cases;
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto f : crossoverFrequencies)
            cases.push_back ({ f, rate, -1, true });

    // The fall-backs: at or above Nyquist (also any cutoff at a rate below 1), and no usable cutoff.
    cases.push_back ({ 24000.0f, 48000.0, 10, true });
    // Each fall-back case below expects a 10-tap pair with delay 5, the same as the shortest split
    // in the tables.
    cases.push_back ({ 30000.0f, 48000.0, 10, true });
    cases.push_back ({ 1000.0f, 0.0, 10, true });
    cases.push_back ({ 1000.0f, -44100.0, 10, true });
    cases.push_back ({ 0.0f, 48000.0, 10, false });
    cases.push_back ({ -70.0f, 48000.0, 10, false });
    cases.push_back ({ std::numeric_limits<float>::quiet_NaN(), 48000.0, 10, false });
    cases.push_back ({ 100.0f, std::numeric_limits<double>::quiet_NaN(), 10, false });
    // A cutoff that is tiny relative to the rate falls in the unnormalised group, together with
    // zero, negative and NaN inputs.
    cases.push_back ({ 100.0f, 1.0e9, 10, false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.cutoffHz) + " Hz at " + std::to_string (c.sampleRate));
        juce::AudioBuffer<float> lp, hp;
        const auto delay = (int) designFirPair (lp, hp, c.cutoffHz, c.sampleRate);

        // Only the fall-back cases fix the length and delay, because the designed lengths depend
        // on rate and cutoff.
        if (c.taps > 0)
        {
            EXPECT_EQ (lp.getNumSamples(), c.taps);
            EXPECT_EQ (delay, 5);
        }

        // Asserted, not expected, because the loop below reads hp at every low-pass index.
        ASSERT_EQ (lp.getNumSamples(), hp.getNumSamples());
        std::vector<float> sum (toVector (lp));
        auto lpSum = 0.0;
        for (int i = 0; i < lp.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (lp.getSample (0, i)) && std::isfinite (hp.getSample (0, i)));
            sum[(size_t) i] += hp.getSample (0, i);
            lpSum += lp.getSample (0, i);
        }

        // Complementarity must hold even where normalisation cannot be applied.
        EXPECT_LT (impulseError (sum, delay), 1.0e-6f);

        // In the unnormalised cases the low-pass taps sum to nearly zero. Since low-pass plus
        // high-pass is still an impulse, the high-pass then carries almost all of the DC gain.
        if (c.normalised)
            EXPECT_NEAR (lpSum, 1.0, 1.0e-5);
        else
            EXPECT_LT (std::abs (lpSum), 1.0e-3);
    }
}

// Each band is reached through four splits starting at 1000 Hz, and the bands are ordered from
// lowest to highest frequency.
TEST (Crossover, BandPathsFollowTheSplitTree)
{
    // Band 0 takes the low side at every split and band 15 the high side. The deeper splits are
    // not visited in frequency order: band 0 goes 1000, 225, 100, then 70.
    const char* expected[numBands] = {
        "LP 1000, LP 225, LP 100, LP 70",      "LP 1000, LP 225, LP 100, HP 70",
        "LP 1000, LP 225, HP 100, LP 150",     "LP 1000, LP 225, HP 100, HP 150",
        "LP 1000, HP 225, LP 490, LP 340",     "LP 1000, HP 225, LP 490, HP 340",
        "LP 1000, HP 225, HP 490, LP 680",     "LP 1000, HP 225, HP 490, HP 680",
        "HP 1000, LP 4000, LP 2200, LP 1500",  "HP 1000, LP 4000, LP 2200, HP 1500",
        "HP 1000, LP 4000, HP 2200, LP 3000",  "HP 1000, LP 4000, HP 2200, HP 3000",
        "HP 1000, HP 4000, LP 8000, LP 5500",  "HP 1000, HP 4000, LP 8000, HP 5500",
        "HP 1000, HP 4000, HP 8000, LP 13000", "HP 1000, HP 4000, HP 8000, HP 13000",
    };

    for (int band = 0; band < numBands; ++band)
    {
        std::string path;
        // Each stage gives the split index into crossoverFrequencies and which side of that split
        // is taken.
        for (const auto& stage : crossoverPath (band))
            path += (path.empty() ? "" : ", ") + std::string (stage.highPass ? "HP " : "LP ")
                    + std::to_string ((int) crossoverFrequencies[(size_t) stage.splitIndex]);

        EXPECT_EQ (path, expected[band]) << "band " << band;
    }
}

// At 44100 Hz band 0 passes the 1000, 225, 100 and 70 Hz splits, whose delays are 44 + 196 + 441 +
// 630 = 1311, and this is the total delay.
TEST (Crossover, BandsSumToTheInputDelayed)
{
    struct SumCase
    {
        double sampleRate;
        int totalDelay;
    };

    for (const auto c : { SumCase { 44100.0, 1311 }, SumCase { 48000.0, 1427 }, SumCase { 96000.0, 2854 } })
    {
        SCOPED_TRACE (c.sampleRate);
        const auto design = designCrossover (c.sampleRate);
        EXPECT_EQ (design.totalDelay, c.totalDelay);
        // The sixteen bands added together must rebuild the input as an impulse at the total
        // delay.
        EXPECT_LT (impulseError (sumOfBands (design), c.totalDelay), 2.0e-6f);

        // Every band on its own is delayed by the same amount: its alignment plus its own path.
        for (int band = 0; band < numBands; ++band)
        {
            auto pathDelay = 0.0f;
            for (const auto& stage : crossoverPath (band))
                pathDelay += design.splitDelays[(size_t) stage.splitIndex];
            // For band 15 at 44100 Hz the path delays are 44 + 11 + 6 + 5 = 66, so its alignment
            // is 1311 - 66 = 1245, which is the value checked below.
            EXPECT_EQ ((float) design.alignmentDelays[(size_t) band] + pathDelay, (float) c.totalDelay) << band;
        }
    }

    const auto at44 = designCrossover (44100.0);
    EXPECT_EQ (at44.alignmentDelays[0], 0);
    EXPECT_EQ (at44.alignmentDelays[1], 0);
    EXPECT_EQ (at44.alignmentDelays[15], 1245);
    // Cascading four FIRs gives the sum of their lengths minus 3, so 88 + 392 + 882 + 1260 - 3 =
    // 2619, with zero alignment added.
    EXPECT_EQ (at44.bandResponses[0].size(), 2619u);

    const auto at48 = designCrossover (48000.0);
    EXPECT_EQ (at48.bandResponses[0].size(), 2850u);
    // Band 15 at 48000 Hz is its alignment plus the tap counts of the 1000, 4000, 8000 and 13000
    // Hz splits, minus 3 for the cascade.
    EXPECT_EQ (at48.bandResponses[15].size(), (size_t) at48.alignmentDelays[15] + 96 + 24 + 12 + 10 - 3);
}

TEST (Crossover, BandMagnitudesSitInTheirRanges)
{
    constexpr double rate = 44100.0;
    const auto design = designCrossover (rate);
    const auto& bandA = design.bandResponses[0];
    const auto& bandB = design.bandResponses[1];

    // Band B, the narrowest, never reaches full level: it peaks near the middle of 70..100 Hz.
    auto peakHz = 0.0, peakDb = -1000.0;
    // Scans 50 to 130 Hz in 0.25 Hz steps for band B's peak level and frequency.
    for (double f = 50.0; f <= 130.0; f += 0.25)
        if (const auto db = magnitudeDb (bandB, f, rate); db > peakDb)
            std::tie (peakHz, peakDb) = std::make_pair (f, db);

    // The peak lies near the geometric centre of 70 and 100 Hz, which is about 83.7 Hz.
    EXPECT_NEAR (peakHz, 85.0, 5.0);
    EXPECT_NEAR (peakDb, -8.0, 0.75);
    // At both edges of its range band B is about 1 dB below its own peak.
    EXPECT_NEAR (magnitudeDb (bandB, 70.0, rate), -9.0, 0.75);
    EXPECT_NEAR (magnitudeDb (bandB, 100.0, rate), -9.0, 0.75);
    // Band A at 20 Hz stays within a fraction of a dB of full level.
    EXPECT_NEAR (magnitudeDb (bandA, 20.0, rate), -0.6, 0.2);

    // Each band is the loudest of the sixteen in the middle of its own range.
    for (int band = 0; band < numBands; ++band)
    {
        // The outermost bands are bounded at 20 Hz and 20 kHz, and every other band by its
        // neighbouring splits.
        const auto low = band == 0 ? 20.0 : (double) crossoverFrequencies[(size_t) band - 1];
        const auto high = band == numBands - 1 ? 20000.0 : (double) crossoverFrequencies[(size_t) band];
        // Uses the geometric mean of the band edges, so band 1 is tested at sqrt(70 * 100), about
        // 83.7 Hz.
        const auto centre = std::sqrt (low * high);

        auto loudest = -1;
        auto loudestDb = -1000.0;
        for (int other = 0; other < numBands; ++other)
            if (const auto db = magnitudeDb (design.bandResponses[(size_t) other], centre, rate); db > loudestDb)
                std::tie (loudest, loudestDb) = std::make_pair (other, db);

        EXPECT_EQ (loudest, band) << "at " << centre << " Hz";
    }

    // Only the sum is flat.
    const auto sum = sumOfBands (design);
    // The individual bands are not flat, but their sum must stay within 0.001 dB of unity from 20
    // Hz to 16 kHz.
    for (const auto f : { 20.0, 85.0, 1000.0, 5000.0, 16000.0 })
        EXPECT_NEAR (magnitudeDb (sum, f, rate), 0.0, 0.001) << f;
}

// The rates include 1 Hz and a non-integer 47999.5 Hz. Each must still give non-empty, finite
// bands, a positive delay and a sum that rebuilds the impulse.
TEST (Crossover, DesignsAreUsableAtAnyRate)
{
    for (const auto rate : { 1.0, 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 47999.5, 88200.0, 96000.0, 176400.0,
                             192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const auto design = designCrossover (rate);

        for (const auto& response : design.bandResponses)
        {
            ASSERT_FALSE (response.empty());
            for (const auto tap : response)
                ASSERT_TRUE (std::isfinite (tap));
        }

        EXPECT_GT (design.totalDelay, 0);
        EXPECT_LT (impulseError (sumOfBands (design), design.totalDelay), 1.0e-5f);
    }
}

// The first block after preparation must already be split by the designed responses: an impulse comes
// out of the sixteen bands together as one impulse at the crossover delay, with nothing before or after.
TEST (Crossover, FirstBlockAfterPreparationHasNoBurst)
{
    struct BurstCase
    {
        double sampleRate;
        int blockSize;
    };

    // The block sizes include 1 sample and 480 samples, so block boundaries fall at many different
    // points in the responses.
    for (const auto c : { BurstCase { 44100.0, 512 }, BurstCase { 48000.0, 64 }, BurstCase { 44100.0, 1 },
                          BurstCase { 96000.0, 480 } })
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, block " + std::to_string (c.blockSize));
        constexpr int numChannels = 2;
        const auto design = designCrossover (c.sampleRate);

        BandConvolver convolver;
        // prepare comes before loadResponses, and both come before the first process call under
        // test.
        convolver.prepare (c.sampleRate, c.blockSize, numChannels);
        convolver.loadResponses (design.bandResponses);

        juce::AudioBuffer<float> input (numChannels, c.blockSize);
        std::array<juce::AudioBuffer<float>, numBands> bands;
        for (auto& band : bands)
            band.setSize (numChannels, c.blockSize);

        // Runs for the total delay plus twice band 0's response length, so any energy before or
        // after the impulse is collected. At 44100 Hz that is 1311 + 2 * 2619 = 6549 samples,
        // which 512-sample blocks round up to 13 blocks.
        const auto length = design.totalDelay + 2 * (int) design.bandResponses[0].size();
        std::vector<float> summed[numChannels];

        for (int start = 0; start < length; start += c.blockSize)
        {
            input.clear();
            // The impulse is only in the very first block, with a different gain on each channel
            // so that a mixed-up or unscaled channel would show.
            if (start == 0)
                for (int ch = 0; ch < numChannels; ++ch)
                    input.setSample (ch, 0, ch == 0 ? 1.0f : -0.5f);

            convolver.process (input, bands, numChannels, c.blockSize);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                {
                    auto s = 0.0f;
                    for (const auto& band : bands)
                        s += band.getSample (ch, i);
                    summed[ch].push_back (s);
                }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& y = summed[ch];
            // Dividing by the input gain scales each channel back to a unit impulse, so one
            // threshold applies to both.
            const auto gain = ch == 0 ? 1.0f : -0.5f;
            for (auto& s : y)
                s /= gain;
            // The whole collected output is compared, so any sample before or after the delay
            // counts as an error.
            EXPECT_LT (impulseError (y, design.totalDelay), 1.0e-5f) << "channel " << ch;
        }
    }
}
