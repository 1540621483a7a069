// The engine's band chain is tuned for speed (block-wise passes, vector maths, its own delay
// rings). The plain per-sample chain it grew from lives on in tests/engine/reference; here both
// run on the same band signals and must agree to within -100 dB of relative RMS error.

#include "engine/BandConvolver.h"
#include "engine/BandProcessor.h"
#include "engine/Crossover.h"
#include "engine/reference/BandProcessor.h"
#include "plugin/Parameters.h"
#include "support/TestHelpers.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
using tarvock::twoPi;
using tarvock::testing::relativeErrorDb;
constexpr double signalSeconds = 3.0;
constexpr int preparedBlockSize = 512;
constexpr double maxRelativeErrorDb = -100.0;

/** Host blocks of changing length (a full one, odd ones, a single sample), so block-boundary
    state (rings, ramps, bins) is exercised as well as the steady case. */
constexpr int blockPattern[] { 512, 37, 1, 200, 512, 480, 64 };

struct ChainSettings
{
    const char* name;
    std::array<float, tarvock::numBands> comp, sat;
    float releaseMs, floorDb, compMix, satMix;
};

const ChainSettings defaults { "default", tarvock::defaultCompAmounts, tarvock::defaultSatAmounts, 62.0f, 1.5f, 0.33f, 0.24f };

ChainSettings heavySettings()
{
    ChainSettings s { "heavy", {}, {}, 10.0f, 6.0f, 1.0f, 1.0f };
    s.comp.fill (100.0f);
    s.sat.fill (100.0f);
    return s;
}

/** Music-like: a decaying kick on every beat, a bass line, a chord, noise hats, and a quiet
    passage and a loud burst, so trackers, gates and envelopes all move. */
juce::AudioBuffer<float> makeMusic (double sampleRate, int channels)
{
    const auto length = (int) (sampleRate * signalSeconds);
    juce::AudioBuffer<float> buffer (channels, length);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    constexpr double beat = 0.5;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto sinceBeat = std::fmod (t, beat);
        const auto kick = 0.6 * std::exp (-sinceBeat * 18.0) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-sinceBeat * 30.0)) * sinceBeat);
        const auto bass = 0.2 * std::sin (twoPi * (t < 1.5 ? 55.0 : 73.4) * t);
        const auto chord = 0.07 * (std::sin (twoPi * 261.6 * t) + std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 392.0 * t));
        const auto hat = 0.15 * std::exp (-std::fmod (t, beat / 4.0) * 80.0);
        const auto level = (t > 1.0 && t < 1.4) ? 0.01 : (t > 2.2 && t < 2.4 ? 2.5 : 1.0);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto width = ch == 0 ? 1.0 : 0.6;
            buffer.setSample (ch, i, (float) (level * (kick + bass + width * chord) + hat * noise (rng)));
        }
    }

    return buffer;
}

/** The sixteen band signals of the input, as the engine's crossover makes them. */
std::array<juce::AudioBuffer<float>, tarvock::numBands> splitIntoBands (const juce::AudioBuffer<float>& input, double sampleRate)
{
    const auto channels = input.getNumChannels();
    const auto length = input.getNumSamples();
    tarvock::BandConvolver convolver;
    convolver.prepare (sampleRate, length, channels);
    convolver.loadResponses (tarvock::designCrossover (sampleRate).bandResponses);

    std::array<juce::AudioBuffer<float>, tarvock::numBands> bands;
    for (auto& band : bands)
        band.setSize (channels, length);

    convolver.process (input, bands, channels, length);
    return bands;
}

/** What parameter application does for one band, for either implementation. */
template <typename Band>
void configure (Band& band, int index, const ChainSettings& s, double sampleRate, int channels, float alignment)
{
    band.prepare (channels, preparedBlockSize, sampleRate);
    band.setCompressionAmount (s.comp[(size_t) index]);
    band.setRatio (tarvock::bandRatios[(size_t) index]);
    band.setAttackTime (tarvock::bandTimesMs[(size_t) index]);
    band.setReleaseTime (s.releaseMs);
    band.setGate (true, s.floorDb);
    // The mix first: the reference derives the look-back from the mix it holds when asked.
    band.setCompressionMix (s.compMix);
    band.setDetectorDelayFromTime (tarvock::bandTimesMs[(size_t) index]);
    band.setSaturationAmount (s.sat[(size_t) index]);
    band.setSaturationMix (s.satMix);
    band.configureOversampling();
    band.setAlignmentDelay (alignment - band.getSaturatorLatency());
    band.applyPendingSettings();
}

template <typename Band>
juce::AudioBuffer<float> runBand (int index, const ChainSettings& s, double sampleRate, const juce::AudioBuffer<float>& input)
{
    const auto channels = input.getNumChannels();
    Band top (tarvock::numBands - 1);
    configure (top, tarvock::numBands - 1, s, sampleRate, channels, 0.0f);

    Band band (index);
    configure (band, index, s, sampleRate, channels, top.getSaturatorLatency());

    juce::AudioBuffer<float> output (input);
    int patternIndex = 0;

    for (int start = 0; start < output.getNumSamples();)
    {
        const auto n = std::min (blockPattern[patternIndex++ % (int) std::size (blockPattern)], output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start, n);
        band.process (view, channels, n);
        start += n;
    }

    return output;
}

struct EquivalenceCase
{
    double sampleRate;
    int channels;
    bool heavy;
};

class FastPathEquivalence : public ::testing::TestWithParam<EquivalenceCase>
{
};

TEST_P (FastPathEquivalence, EveryBandMatchesThePlainChain)
{
    const auto [sampleRate, channels, heavy] = GetParam();
    const auto settings = heavy ? heavySettings() : defaults;
    const auto bands = splitIntoBands (makeMusic (sampleRate, channels), sampleRate);

    auto worst = -400.0;

    for (int b = 0; b < tarvock::numBands; ++b)
    {
        const auto fast = runBand<tarvock::BandProcessor> (b, settings, sampleRate, bands[(size_t) b]);
        const auto plain = runBand<tarvock::reference::BandProcessor> (b, settings, sampleRate, bands[(size_t) b]);
        const auto error = relativeErrorDb (fast, plain);
        worst = std::max (worst, error);

        EXPECT_LT (error, maxRelativeErrorDb)
            << settings.name << " settings, band " << b << ", " << sampleRate << " Hz, " << channels << " channel(s)";
    }

    RecordProperty ("worstRelativeErrorDb", juce::String (worst, 1).toStdString());
}

INSTANTIATE_TEST_SUITE_P (RatesLayoutsSettings, FastPathEquivalence,
                          ::testing::Values (EquivalenceCase { 44100.0, 2, false }, EquivalenceCase { 44100.0, 2, true },
                                             EquivalenceCase { 44100.0, 1, false }, EquivalenceCase { 96000.0, 2, false },
                                             EquivalenceCase { 96000.0, 1, true }, EquivalenceCase { 192000.0, 2, true }),
                          [] (const ::testing::TestParamInfo<EquivalenceCase>& testCase)
                          {
                              const auto& c = testCase.param;
                              return std::to_string ((int) c.sampleRate) + "Hz_" + (c.channels == 1 ? "mono_" : "stereo_")
                                     + (c.heavy ? "heavy" : "default");
                          });
} // namespace
