#include "plugin/PluginProcessor.h"
#include "support/TestHelpers.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

// Users judge a mix by what they reopen: a state saved by an earlier version must come back with
// the same values and the same sound in every later one. The files in tests/data/golden were
// written by the version that first shipped this state format; their outputs come from that
// version's renderer (blocks of 512 at 44.1 kHz). Set TARVOCK_WRITE_GOLDEN to a folder to write
// the states and the input again. The outputs change only with an intended change of sound,
// through scripts/accept-sound-change.sh (CONTRIBUTING.md); never to make this test pass.
namespace
{
using tarvock::twoPi;
using tarvock::testing::relativeErrorDb;
const juce::File goldenFolder { TARVOCK_TEST_DATA "/golden" };
constexpr double goldenRate = 44100.0;
constexpr int goldenBlock = 512;

struct GoldenState
{
    const char* name;
    std::map<juce::String, float> changed;   // everything else at its default
};

std::vector<GoldenState> goldenStates()
{
    GoldenState heavy { "heavy", { { "release", 10.0f }, { "floor", 6.0f }, { "compmix", 100.0f }, { "satmix", 100.0f } } };
    for (const auto prefix : { "comp", "sat" })
        for (int b = 0; b < tarvock::numBands; ++b)
            heavy.changed[prefix + tarvock::bandLetter (b)] = 100.0f;

    return { { "default", {} }, heavy };
}

juce::RangedAudioParameter& parameter (TarvockAudioProcessor& processor, const juce::String& id)
{
    return *processor.parameterTree.getParameter (id);
}

/** Drums, a bass and a chord, fixed by its seed: material that moves every follower. */
juce::AudioBuffer<float> goldenInput()
{
    const int samples = (int) (1.5 * goldenRate);
    juce::AudioBuffer<float> music (2, samples);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int i = 0; i < samples; ++i)
    {
        const double t = i / goldenRate;
        const double env = std::exp (-std::fmod (t, 0.375) * 14.0);
        const double tone = 0.35 * std::sin (twoPi * 61.7 * t) + 0.08 * (std::sin (twoPi * 392.0 * t) + std::sin (twoPi * 493.9 * t));
        const double hit = 0.4 * env * (double) dist (rng);
        music.setSample (0, i, (float) (tone + hit));
        music.setSample (1, i, (float) (0.8 * tone - hit));
    }

    return music;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** What the renderer does with a file: prepared for the file, blocks of 512, the last one short. */
juce::AudioBuffer<float> render (TarvockAudioProcessor& processor, const juce::AudioBuffer<float>& input)
{
    return tarvock::testing::renderInBlocks (processor, input, goldenRate, goldenBlock);
}

void writeGoldenFiles (const juce::File& folder)
{
    folder.createDirectory();
    for (const auto& golden : goldenStates())
    {
        TarvockAudioProcessor processor;
        for (const auto& [id, value] : golden.changed)
            parameter (processor, id).setValueNotifyingHost (parameter (processor, id).convertTo0to1 (value));

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        folder.getChildFile (juce::String (golden.name) + ".state").replaceWithData (state.getData(), state.getSize());
    }

    const auto input = goldenInput();
    juce::WavAudioFormat wav;
    folder.getChildFile ("input.wav").deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (folder.getChildFile ("input.wav").createOutputStream().release(),
                                                                          goldenRate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
}
} // namespace

TEST (GoldenStates, RestoreToTheSameValuesAndTheSameSound)
{
    if (const auto* folder = std::getenv ("TARVOCK_WRITE_GOLDEN"))
        writeGoldenFiles (juce::File (folder));

    const auto input = readWav (goldenFolder.getChildFile ("input.wav"));
    ASSERT_EQ (input.getNumSamples(), (int) (1.5 * goldenRate));

    for (const auto& golden : goldenStates())
    {
        SCOPED_TRACE (golden.name);
        juce::MemoryBlock state;
        ASSERT_TRUE (goldenFolder.getChildFile (juce::String (golden.name) + ".state").loadFileAsData (state));

        TarvockAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());

        for (auto* p : processor.getParameters())
        {
            auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto found = golden.changed.find (ranged.getParameterID());
            const auto expected = found != golden.changed.end() ? found->second : ranged.convertFrom0to1 (ranged.getDefaultValue());
            EXPECT_EQ (ranged.convertFrom0to1 (ranged.getValue()), expected) << ranged.getParameterID();
        }

        const auto expected = readWav (goldenFolder.getChildFile (juce::String (golden.name) + ".wav"));
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());

        // Not bit for bit: the crossover's FFTs may round differently on another processor.
        EXPECT_LT (relativeErrorDb (render (processor, input), expected), -100.0);
    }
}
