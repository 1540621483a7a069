#include "engine/Crossover.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using tarvock::twoPi;
using tarvock::testing::relativeErrorDb;

/** A processor with parameters set by plain value and a bus layout of one or two channels. */
struct Rig
{
    explicit Rig (int channels = 2)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* p = processor.parameterTree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        processor.prepareToPlay (rate, block);
    }

    /** Processes the signal in blocks of the given size (the prepared size by default). */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int block = 0)
    {
        block = block > 0 ? block : blockSize;
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, input.getNumSamples() - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }
        return output;
    }

    TarvockAudioProcessor processor;
    double sampleRate = 44100.0;
    int blockSize = 512;
};

/** Sines at fixed frequencies, so any delay of them is known exactly. */
struct MultiSine
{
    std::vector<double> frequencies { 110.0, 440.0, 1250.0, 3100.0 };

    float at (double t, int channel) const
    {
        double v = 0.0;
        for (size_t i = 0; i < frequencies.size(); ++i)
            v += 0.15 * std::sin (twoPi * frequencies[i] * t + (double) channel * 0.7 + (double) i);
        return (float) v;
    }

    juce::AudioBuffer<float> make (int channels, int samples, double rate, double delaySamples = 0.0) const
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, at (((double) i - delaySamples) / rate, ch));
        return b;
    }
};

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

juce::AudioBuffer<float> noise (int channels, int samples, float level, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}

double rmsDb (const juce::AudioBuffer<float>& b, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += (double) b.getSample (ch, i) * (double) b.getSample (ch, i);
    return 10.0 * std::log10 (juce::jmax (sum / (double) ((end - start) * b.getNumChannels()), 1e-30));
}

/** With both mixes at 0 the plug-in is a pure delay by its latency (fractional part included). */
void expectIdentity (Rig& rig, int channels, int samples, int block, double toleranceDb)
{
    const MultiSine sine;
    const auto input = sine.make (channels, samples, rig.sampleRate);
    const auto output = rig.run (input, block);
    ASSERT_TRUE (allFinite (output));

    const double latency = rig.processor.engine.getLatency();
    const auto expected = sine.make (channels, samples, rig.sampleRate, latency);
    const int settle = (int) latency + (int) (0.05 * rig.sampleRate);
    EXPECT_LT (relativeErrorDb (output, expected, settle, samples), toleranceDb)
        << "rate " << rig.sampleRate << " block " << block << " channels " << channels;
}
} // namespace

TEST (SignalPath, LatencyIsCrossoverPlusHighestBandSaturator)
{
    const struct { double rate; int crossover; } cases[] = { { 44100, 1311 }, { 48000, 1427 }, { 96000, 2854 }, { 192000, 5708 } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.prepare (c.rate, 512);
        EXPECT_EQ (tarvock::designCrossover (c.rate).totalDelay, c.crossover);

        const float saturator = rig.processor.engine.getBand (15).getSaturatorLatency();
        EXPECT_EQ (rig.processor.getLatencySamples(), (int) ((float) c.crossover + saturator)) << c.rate;
        EXPECT_EQ (saturator > 0.0f, c.rate < 160000.0) << c.rate;

        rig.set ("bypass", 1.0f);
        rig.run (noise (2, 2048, 0.1f));
        EXPECT_EQ (rig.processor.getLatencySamples(), (int) ((float) c.crossover + saturator));
    }
}

TEST (SignalPath, MixesAtZeroPassTheInputDelayedByTheLatency)
{
    // The Thiran alignment delays are all-pass approximations of fractional delays, and the level
    // matchers make slow corrections of a few hundredths of a dB: -40 dB leaves room for both
    // while any real fault (a missing band, a misaligned band, a wrong latency) costs far more.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int channels : { 1, 2 })
        {
            Rig rig (channels);
            rig.set ("compmix", 0.0f);
            rig.set ("satmix", 0.0f);
            rig.prepare (rate, 512);
            expectIdentity (rig, channels, (int) (rate * 0.5), 512, -40.0);
        }
}

TEST (SignalPath, EveryRateAndBlockSizeGivesFiniteOutputAndTheIdentity)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (int block : { 1, 7, 64, 512, 4096 })
            for (int channels : { 1, 2 })
            {
                Rig rig (channels);
                rig.set ("compmix", 0.0f);
                rig.set ("satmix", 0.0f);
                rig.prepare (rate, block);
                const int samples = (int) rig.processor.engine.getLatency() + (int) (0.1 * rate);
                expectIdentity (rig, channels, samples, block, -40.0);
            }

    // A host that sends more than it announced still gets every sample processed.
    Rig rig;
    rig.set ("compmix", 0.0f);
    rig.set ("satmix", 0.0f);
    rig.prepare (48000.0, 256);
    expectIdentity (rig, 2, 24000, 1500, -40.0);
}

// Our bypass parameter and the host's own switch, which the framework may route to
// processBlockBypassed, give the same: the input delayed by the reported latency.
TEST (SignalPath, BypassIsTheInputDelayedByTheReportedLatency)
{
    for (const bool hostSwitch : { false, true })
        for (double rate : { 44100.0, 96000.0, 176400.0, 192000.0 })
        {
            Rig rig;
            if (! hostSwitch)
                rig.set ("bypass", 1.0f);
            rig.prepare (rate, 512);
            const auto input = noise (2, (int) (rate * 0.2), 0.5f);
            auto output = input;
            juce::MidiBuffer midi;
            for (int start = 0; start < output.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, juce::jmin (512, output.getNumSamples() - start));
                if (hostSwitch)
                    rig.processor.processBlockBypassed (view, midi);
                else
                    rig.processor.processBlock (view, midi);
            }
            const int latency = rig.processor.getLatencySamples();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency))
                        << "rate " << rate << " sample " << i << (hostSwitch ? " (host switch)" : "");

            // The meters keep running while bypassed.
            EXPECT_GT (rig.processor.published.outputLoudness.load(), -60.0f);
        }
}

TEST (SignalPath, SoloPassesOnlyTheSoloedBands)
{
    auto levelOfTone = [] (double frequency, std::initializer_list<const char*> solos)
    {
        Rig rig;
        rig.set ("compmix", 0.0f);
        rig.set ("satmix", 0.0f);
        for (auto* id : solos)
            rig.set (id, 1.0f);
        rig.prepare (44100.0, 512);

        juce::AudioBuffer<float> tone (2, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (twoPi * frequency * i / 44100.0)), tone.setSample (1, i, tone.getSample (0, i));
        const auto out = rig.run (tone);
        return rmsDb (out, 22050, 44100) - rmsDb (tone, 22050, 44100);
    };

    // Band B is a broad hump around 85 Hz: a few dB down there, far down at 1 kHz.
    EXPECT_NEAR (levelOfTone (85.0, { "soloB" }), -8.0, 2.5);
    EXPECT_LT (levelOfTone (1000.0, { "soloB" }), -40.0);
    // B and C together pass more of 110 Hz than either alone.
    const double b = levelOfTone (110.0, { "soloB" });
    const double bc = levelOfTone (110.0, { "soloB", "soloC" });
    EXPECT_GT (bc, b + 1.0);
}

TEST (SignalPath, ReleasingSoloRestoresTheFullMixAtTheNextBlock)
{
    Rig rig;
    rig.set ("compmix", 0.0f);
    rig.set ("satmix", 0.0f);
    rig.set ("soloB", 1.0f);
    rig.prepare (44100.0, 512);

    const MultiSine sine;
    const int samples = 44100;
    const auto input = sine.make (2, samples, 44100.0);
    auto output = input;
    juce::MidiBuffer midi;
    const int switchAt = 512 * 40;

    for (int start = 0; start < samples; start += 512)
    {
        if (start == switchAt)
            rig.set ("soloB", 0.0f);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, juce::jmin (512, samples - start));
        rig.processor.processBlock (view, midi);
    }

    const auto expected = sine.make (2, samples, 44100.0, rig.processor.engine.getLatency());
    // The first block after the release already carries every band. The output follower then
    // sees the full mix against a loudness window that still remembers the solo and moves the
    // gain by a fraction of a dB, which the looser bound allows.
    const int firstFull = switchAt + rig.processor.getLatencySamples() + 64;
    EXPECT_LT (relativeErrorDb (output, expected, firstFull, firstFull + 512), -30.0);
    EXPECT_LT (relativeErrorDb (output, expected, firstFull, samples), -25.0);
}

TEST (SignalPath, OutputMakeupIsHeldWhileSoloed)
{
    Rig rig;
    rig.set ("compmix", 0.0f);
    rig.set ("satmix", 0.0f);
    rig.set ("soloD", 1.0f);
    rig.prepare (44100.0, 512);
    const auto out = rig.run (noise (2, 44100 * 6, 0.3f));
    // Band D alone is far quieter than the input; a follower that kept running would lift it by
    // several dB within these seconds.
    EXPECT_NEAR (rmsDb (out, 44100 * 5, 44100 * 6), rmsDb (out, 44100, 44100 * 2), 0.5);
}

TEST (SignalPath, HeavySettingsKeepOutputLoudnessAtInputLoudness)
{
    Rig rig;
    for (int b = 0; b < tarvock::numBands; ++b)
    {
        rig.set (tarvock::ParamIDs::comp (b), 100.0f);
        rig.set (tarvock::ParamIDs::sat (b), 100.0f);
    }
    rig.set ("compmix", 100.0f);
    rig.set ("satmix", 100.0f);
    rig.prepare (44100.0, 512);

    // A music-like signal: a bass tone, a chord and a noisy percussive pulse. The band make-up
    // followers move at 0.2 dB/s and the output follower at 0.1 dB/s near its target, so the
    // loudness promise holds only after they have all settled: about a minute and a half.
    const auto music = tarvock::testing::musicLikeSignal (44100 * 90, 44100.0);
    const auto out = rig.run (music);
    ASSERT_TRUE (allFinite (out));
    const float in = rig.processor.published.inputLoudness.load();
    const float outLoudness = rig.processor.published.outputLoudness.load();
    EXPECT_NEAR (outLoudness, in, tarvock::testing::loudnessToleranceLU);
}

TEST (SignalPath, PreparingTwiceWithTheSameSettingsKeepsAllState)
{
    Rig a, b;
    a.prepare (48000.0, 256);
    b.prepare (48000.0, 256);
    const auto input = noise (2, 48000, 0.3f);
    a.run (input);
    b.run (input);
    b.processor.prepareToPlay (48000.0, 256);

    const auto more = noise (2, 4800, 0.3f, 2);
    const auto outA = a.run (more);
    const auto outB = b.run (more);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < more.getNumSamples(); ++i)
            ASSERT_EQ (outA.getSample (ch, i), outB.getSample (ch, i));
    EXPECT_EQ (a.processor.published.bandHistoryIndex.load(), b.processor.published.bandHistoryIndex.load());
}

TEST (SignalPath, HistoryAdvancesOncePerIntervalAndAtMostOncePerBlock)
{
    const struct { int block; int blocks; int expectedEntries; } cases[] = {
        { 64, 257, 64 },     // 257 blocks of 64 = 64 intervals of 257 samples
        { 1024, 10, 10 },    // one per block, the rest carried
        { 1, 514, 2 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.prepare (44100.0, c.block);
        ASSERT_EQ (rig.processor.engine.getHistoryInterval(), 257);
        rig.run (noise (2, c.block * c.blocks, 0.1f));
        EXPECT_EQ (rig.processor.published.bandHistoryIndex.load(), c.expectedEntries % tarvock::historyLength) << c.block;
    }

    // A block of no samples writes nothing.
    Rig rig;
    rig.prepare (44100.0, 512);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    for (int i = 0; i < 1000; ++i)
        rig.processor.processBlock (empty, midi);
    EXPECT_EQ (rig.processor.published.bandHistoryIndex.load(), 0);
}

TEST (SignalPath, NonFiniteInputDoesNotPoisonTheEngine)
{
    Rig rig;
    rig.set ("compmix", 0.0f);
    rig.set ("satmix", 0.0f);
    rig.prepare (44100.0, 512);

    const MultiSine sine;
    const int samples = 44100 * 5;
    auto input = sine.make (2, samples, 44100.0);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 512; ++i)
        input.setSample (i % 2, 4096 + i, bad[i % 3]);

    const auto output = rig.run (input);
    ASSERT_TRUE (allFinite (output));
    EXPECT_TRUE (std::isfinite (rig.processor.published.inputLoudness.load()));
    EXPECT_TRUE (std::isfinite (rig.processor.published.outputLoudness.load()));

    const auto expected = sine.make (2, samples, 44100.0, rig.processor.engine.getLatency());
    EXPECT_LT (relativeErrorDb (output, expected, 44100 * 4, samples), -40.0);
}

TEST (SignalPath, NothingIsAllocatedOnTheAudioThreadFromTheFirstBlockOn)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting needs the plain allocator";

    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (int block : { 1, 64, 512 })
            for (int channels : { 1, 2 })
            {
                Rig rig (channels);
                rig.prepare (rate, block);
                juce::MidiBuffer midi;
                auto input = noise (channels, block * 40, 0.5f);

                // The first block after construction runs the bulk update too.
                juce::AudioBuffer<float> first (channels, block);
                first.clear();
                ScopedAllocationCounter counter;
                rig.processor.processBlock (first, midi);
                for (int start = 0; start + block <= input.getNumSamples(); start += block)
                {
                    juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), channels, start, block);
                    rig.processor.processBlock (view, midi);
                    // Shorter blocks than announced are common and must not allocate either.
                    juce::AudioBuffer<float> part (input.getArrayOfWritePointers(), channels, start, block / 2);
                    rig.processor.processBlock (part, midi);
                }
                EXPECT_EQ (counter.count(), 0) << "rate " << rate << " block " << block << " channels " << channels;

                // Automation arrives on the audio thread in most hosts.
                const juce::String ids[] = { "compA", "soloC", "release", "satmix", "satP", "floor", "bypass" };
                ScopedAllocationCounter automationCounter;
                for (const auto& id : ids)
                    rig.processor.parameterChanged (id, 1.0f);
                juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), channels, 0, block);
                rig.processor.processBlock (view, midi);
                EXPECT_EQ (automationCounter.count(), 0);
            }
}
