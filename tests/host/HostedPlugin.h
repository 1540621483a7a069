#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

/** The fixture every host check builds on: one instance of the built plug-in in one format, and
    what a user must see of its parameters, written out here rather than taken from its code. */
namespace tarvock::host
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 512;
inline constexpr int numParameters = 54;
inline constexpr int numFactoryPresets = 12;

// Every rate and block size a DAW may choose, and how long each combination is played: long enough
// for the signal to come out after the latency at every rate, short enough to keep the grid quick.
inline constexpr double hostRates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
inline constexpr int hostBlockSizes[] { 1, 64, 250, 512, 1024 };
inline constexpr double runSeconds = 0.25;

// What a user must see, written out here rather than taken from the plug-in's code.
inline constexpr float compDefaults[] { 25, 35, 42, 50, 54, 57, 61, 63, 66, 67, 67, 68, 68, 60, 49, 40 };
inline constexpr float satDefaults[] { 85, 80, 65, 10, 10, 15, 25, 80, 85, 55, 30, 32, 40, 50, 60, 65 };

struct ExpectedParameter
{
    juce::String id, name;
    bool isSwitch;
    float start, end, interval, defaultValue;
    juce::String (*text) (float);
};

inline juce::String percentText (float v)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g%%", (double) v);
    return buffer;
}

inline juce::String msText (float v) { return juce::String (v, 1) + "ms"; }
inline juce::String dbText (float v) { return juce::String (v, 1) + "dB"; }
inline juce::String switchText (float v) { return v > 0.5f ? "On" : "Off"; }

inline std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> list;
    const auto letter = [] (int band) { return juce::String::charToString ((juce::juce_wchar) ('A' + band)); };

    for (int b = 0; b < 16; ++b)
        list.push_back ({ "comp" + letter (b), "Compressor " + letter (b), false, 0, 100, 1, compDefaults[b], percentText });
    for (int b = 0; b < 16; ++b)
        list.push_back ({ "sat" + letter (b), "Saturator " + letter (b), false, 0, 100, 1, satDefaults[b], percentText });

    list.push_back ({ "release", "Release", false, 10, 300, 0.2f, 62, msText });
    list.push_back ({ "floor", "Gating", false, 0, 6, 0.1f, 1.5f, dbText });
    list.push_back ({ "compmix", "Compressor Mix", false, 0, 100, 1, 33, percentText });
    list.push_back ({ "satmix", "Saturator Mix", false, 0, 100, 1, 24, percentText });

    for (int b = 0; b < 16; ++b)
        list.push_back ({ "solo" + letter (b), "Solo " + letter (b), true, 0, 1, 1, 0, switchText });

    list.push_back ({ "bypass", "Bypass", true, 0, 1, 1, 0, switchText });
    list.push_back ({ "detail", "Detail", true, 0, 1, 1, 0, switchText });
    return list;
}

/** A legal plain value well away from the default, on the parameter's grid. */
inline float otherValue (const ExpectedParameter& e)
{
    if (e.isSwitch)
        return 1.0f - e.defaultValue;

    const auto steps = std::round ((e.end - e.start) / e.interval);
    const auto step = std::fmod (std::round ((e.defaultValue - e.start) / e.interval) + std::round (steps * 0.37f), steps + 1.0f);
    return e.start + step * e.interval;
}

/** Lets the message thread run, as it always does in a DAW: formats deliver some news (latency,
    restored values) from the plug-in to the host through it. */
inline void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

/** Runs the buffer through the plug-in in host-sized blocks; returns false on a non-finite sample. */
inline bool process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const auto n = juce::jmin (block, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        instance.processBlock (view, midi);
    }

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

inline void processSilence (juce::AudioPluginInstance& instance, int numBlocks = 1)
{
    juce::AudioBuffer<float> silence (2, blockSize * numBlocks);
    silence.clear();
    process (instance, silence);
}

/** Prepares for playback at a rate and maximum block size, as a DAW does before it starts and
    whenever the audio device changes. Only prepareToPlay: the VST3 host skips a preparation for
    the rate and block size it already holds, so announcing them first would hide the change. */
inline void prepare (juce::AudioPluginInstance& instance, double rate, int block)
{
    instance.prepareToPlay (rate, block);
    settle();
}

/** A new instance in any format, all buses on and prepared as a DAW would before playback. */
inline std::unique_ptr<juce::AudioPluginInstance> loadFormat (PluginFormat format, double rate = sampleRate, int block = blockSize)
{
    juce::String error;
    auto instance = PluginHost::get().load (format, rate, block, error);
    EXPECT_NE (instance, nullptr) << error;

    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (rate, block);
        prepare (*instance, rate, block);
    }

    return instance;
}

/** Loads the plug-in in one format, prepared for stereo at 44.1 kHz. The base for every check a
    host makes; later suites (automation, rates x block sizes, threads) build on it. */
class HostedPlugin : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override { plugin = load(); }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = sampleRate, int block = blockSize) const
    {
        return loadFormat (GetParam(), rate, block);
    }

    /** The plug-in's own parameters in creation order, without the LV2's "enabled" port. A VST3
        host lists them in the plug-in's order (its bypass switch is our own `bypass`); the LV2
        host sorts them by URI (the format carries no order for them), so there they are looked up
        by URI. Missing ones are null. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance) const
    {
        juce::Array<juce::AudioProcessorParameter*> list;

        if (GetParam() == PluginFormat::vst3)
        {
            for (auto* p : instance.getParameters())
                list.add (p);
            return list;
        }

        for (const auto& e : expectedParameters())
        {
            juce::AudioProcessorParameter* match = nullptr;
            for (auto* p : instance.getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                    if (hosted->getParameterID() == "des:" TARVOCK_LV2_URI ":" + e.id) // the host's tag for a URI
                        match = p;
            list.add (match);
        }
        return list;
    }

    juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& id) const
    {
        const auto expected = expectedParameters();
        for (size_t i = 0; i < expected.size(); ++i)
            if (expected[i].id == id)
                return ownParameters (instance)[(int) i];
        return nullptr;
    }

    /** The normalised value a host uses for a plain value. LV2 hosts see the plain range
        linearly; VST3 hosts see the plug-in's own (skewed) normalisation. */
    float normalised (const ExpectedParameter& p, float plain) const
    {
        if (GetParam() == PluginFormat::lv2 || p.id != "release")
            return (plain - p.start) / (p.end - p.start);

        return std::pow ((plain - p.start) / (p.end - p.start), 0.6f);
    }

    /** The plain value of a host's normalised value: the inverse of normalised(). */
    float plainValue (const ExpectedParameter& p, float normalisedValue) const
    {
        if (GetParam() == PluginFormat::vst3 && p.id == "release")
            normalisedValue = std::pow (normalisedValue, 1.0f / 0.6f);

        return p.start + (p.end - p.start) * normalisedValue;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

/** Uniform noise on every channel with the given peak, the same for a given seed. */
inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed, float peak = 0.5f)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (ch, i, peak * (2.0f * random.nextFloat() - 1.0f));

    return audio;
}

/** Where the first sample a host must never receive is: not finite, or subnormal (slow on every
    processor that meets it downstream). Empty when every sample is fine. */
inline std::string firstBadSample (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto x = audio.getSample (ch, i);

            if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < std::numeric_limits<float>::min()))
            {
                char text[96];
                std::snprintf (text, sizeof (text), "channel %d sample %d is %g", ch, i, (double) x);
                return text;
            }
        }

    return {};
}

inline std::string formatParamName (const ::testing::TestParamInfo<PluginFormat>& info)
{
    return tarvock::host::formatName (info.param).toStdString();
}
} // namespace tarvock::host
