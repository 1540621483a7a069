#include "plugin/PluginProcessor.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// What a host, a preset file or a user's keyboard can throw at the parameters: text that is not a
// number, and normalised values outside 0..1 or not finite at all. Whatever arrives, every
// parameter must stay within its range and the audio path must keep producing finite sound.

namespace
{
using tarvock::testing::rangedParameters;
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr float toneAmplitude = 0.25f;

bool isWithin (float plain, const juce::NormalisableRange<float>& range)
{
    return std::isfinite (plain) && plain >= range.start && plain <= range.end;
}

bool isNormalised (float value)
{
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

/** Checks the parameter's own value and the value the engine reads through the tree. */
void expectEveryParameterInRange (TarvockAudioProcessor& processor)
{
    for (auto* p : rangedParameters (processor))
    {
        const auto& range = p->getNormalisableRange();
        const auto normalised = p->getValue();
        EXPECT_TRUE (isNormalised (normalised)) << p->paramID << " normalised " << normalised;
        EXPECT_TRUE (isWithin (p->convertFrom0to1 (normalised), range)) << p->paramID;

        const auto raw = processor.parameterTree.getRawParameterValue (p->paramID)->load();
        EXPECT_TRUE (isWithin (raw, range)) << p->paramID << " raw " << raw;
    }
}

/** Processes one block of a stereo tone, continuing its phase, and returns its RMS over both
    channels (NaN when the block holds anything non-finite). */
float processToneBlock (TarvockAudioProcessor& processor, int& sampleIndex)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < blockSize; ++i, ++sampleIndex)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * 440.0 * sampleIndex / sampleRate;
        buffer.setSample (0, i, toneAmplitude * (float) std::sin (phase));
        buffer.setSample (1, i, toneAmplitude * (float) std::cos (phase * 1.5));
    }

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = buffer.getSample (ch, i);
            if (! std::isfinite (x))
                return std::numeric_limits<float>::quiet_NaN();
            sum += (double) x * x;
        }

    return (float) std::sqrt (sum / (2.0 * blockSize));
}

void prepare (TarvockAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}
} // namespace

TEST (HostileInput, TypedTextAlwaysGivesAValueInRange)
{
    const juce::String digits = juce::String::repeatedString ("9", 100000);
    const juce::String letters = juce::String::repeatedString ("x", 100000);

    const juce::String texts[] = {
        "", " ", "\t\n", "   42   ", digits, "-" + digits, "0." + digits, letters, "abc", "%", "ms",
        "-5", "-1e30", "1e30", "1e999", "-1e999", "1e-320", "nan", "NaN", "-nan", "inf", "-inf", "Infinity",
        "45%", "80ms", "2.5dB", "-3 dB", "0x7f", "1,5", "on", "OFF", "yes", juce::CharPointer_UTF8 ("\xe2\x88\x9e"),
    };

    TarvockAudioProcessor processor;

    for (auto* p : rangedParameters (processor))
        for (const auto& text : texts)
        {
            const auto normalised = p->getValueForText (text);
            ASSERT_TRUE (isNormalised (normalised)) << p->paramID << " from \"" << text.substring (0, 20) << "\": " << normalised;
            EXPECT_TRUE (isWithin (p->convertFrom0to1 (normalised), p->getNormalisableRange())) << p->paramID;
        }
}

TEST (HostileInput, ExtremeValuesKeepParametersInRangeAndAudioAlive)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float hostileValues[] = { nan, -nan, inf, -inf, -1.0f, -1.0e-30f, 1.5f, 1.0e30f, std::numeric_limits<float>::denorm_min() };

    struct Setter
    {
        const char* name;
        void (*set) (juce::RangedAudioParameter&, float);
    };

    const Setter setters[] = {
        { "setValueNotifyingHost", [] (juce::RangedAudioParameter& p, float v) { p.setValueNotifyingHost (v); } },
        { "setValue", [] (juce::RangedAudioParameter& p, float v) { p.setValue (v); } },
    };

    for (const auto& setter : setters)
    {
        SCOPED_TRACE (setter.name);
        TarvockAudioProcessor processor;
        prepare (processor);
        int sampleIndex = 0;

        for (const auto value : hostileValues)
        {
            SCOPED_TRACE (value);
            for (auto* p : rangedParameters (processor))
                setter.set (*p, value);

            expectEveryParameterInRange (processor);
            EXPECT_TRUE (std::isfinite (processToneBlock (processor, sampleIndex)));
        }

        // No lasting damage: back at the defaults the plug-in must sound again. Level matching
        // settles within a couple of seconds, so only the last half second is judged.
        for (auto* p : rangedParameters (processor))
            p->setValueNotifyingHost (p->getDefaultValue());

        const int settleBlocks = (int) (2.0 * sampleRate) / blockSize;
        const int judgedBlocks = (int) (0.5 * sampleRate) / blockSize;
        float quietest = std::numeric_limits<float>::max();

        for (int b = 0; b < settleBlocks + judgedBlocks; ++b)
        {
            const auto rms = processToneBlock (processor, sampleIndex);
            ASSERT_TRUE (std::isfinite (rms)) << "block " << b;
            if (b >= settleBlocks)
                quietest = juce::jmin (quietest, rms);
        }

        // The tone's RMS is toneAmplitude / sqrt (2); loudness matching keeps the output near it.
        // A tenth of it (-20 dB) already means the chain has been silenced by what it went through.
        EXPECT_GT (quietest, 0.1f * toneAmplitude / std::sqrt (2.0f));
    }
}
