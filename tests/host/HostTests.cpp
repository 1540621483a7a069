#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using tarvock::host::PluginFormat;
using tarvock::host::PluginHost;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int numParameters = 54;

// What a user must see, written out here rather than taken from the plug-in's code.
constexpr float compDefaults[] { 25, 35, 42, 50, 54, 57, 61, 63, 66, 67, 67, 68, 68, 60, 49, 40 };
constexpr float satDefaults[] { 85, 80, 65, 10, 10, 15, 25, 80, 85, 55, 30, 32, 40, 50, 60, 65 };

struct ExpectedParameter
{
    juce::String id, name;
    bool isSwitch;
    float start, end, interval, defaultValue;
    juce::String (*text) (float);
};

juce::String percentText (float v)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g%%", (double) v);
    return buffer;
}

juce::String msText (float v) { return juce::String (v, 1) + "ms"; }
juce::String dbText (float v) { return juce::String (v, 1) + "dB"; }
juce::String switchText (float v) { return v > 0.5f ? "On" : "Off"; }

std::vector<ExpectedParameter> expectedParameters()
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
float otherValue (const ExpectedParameter& e)
{
    if (e.isSwitch)
        return 1.0f - e.defaultValue;

    const auto steps = std::round ((e.end - e.start) / e.interval);
    const auto step = std::fmod (std::round ((e.defaultValue - e.start) / e.interval) + std::round (steps * 0.37f), steps + 1.0f);
    return e.start + step * e.interval;
}

/** Lets the message thread run, as it always does in a DAW: formats deliver some news (latency,
    restored values) from the plug-in to the host through it. */
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

/** Loads the plug-in in one format, prepared for stereo at 44.1 kHz. The base for every check a
    host makes; later suites (automation, rates x block sizes, threads) build on it. */
class HostedPlugin : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override { plugin = load(); }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = PluginHost::get().load (GetParam(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;

        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
            instance->prepareToPlay (sampleRate, blockSize);
            settle();
        }

        return instance;
    }

    /** The plug-in's own parameters in creation order, without any bypass the format adds. A VST3
        host lists them in the plug-in's order; the LV2 host sorts them by URI (the format carries
        no order for them), so there they are looked up by URI. Missing ones are null. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance) const
    {
        juce::Array<juce::AudioProcessorParameter*> list;

        if (GetParam() == PluginFormat::vst3)
        {
            for (auto* p : instance.getParameters())
                if (p != instance.getBypassParameter())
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

    /** Runs the buffer through the plug-in in host-sized blocks; returns false on a non-finite sample. */
    static bool process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int block = blockSize)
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

    static void processSilence (juce::AudioPluginInstance& instance, int numBlocks = 1)
    {
        juce::AudioBuffer<float> silence (2, blockSize * numBlocks);
        silence.clear();
        process (instance, silence);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

std::string formatParamName (const ::testing::TestParamInfo<PluginFormat>& info)
{
    return tarvock::host::formatName (info.param).toStdString();
}
} // namespace

TEST_P (HostedPlugin, IdentityBusesAndMidi)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tarvock");
    EXPECT_EQ (plugin->getPluginDescription().name, "Tarvock");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_P (HostedPlugin, ParametersInOrderWithNamesAndTexts)
{
    ASSERT_NE (plugin, nullptr);
    const auto expected = expectedParameters();
    const auto params = ownParameters (*plugin);
    ASSERT_EQ (params.size(), numParameters);
    ASSERT_FALSE (params.contains (nullptr));

    // Only a bypass switch of the format's own may come on top of the 54.
    for (auto* p : plugin->getParameters())
        EXPECT_TRUE (params.contains (p) || p == plugin->getBypassParameter()) << p->getName (64);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& e = expected[(size_t) i];
        auto* p = params[i];
        SCOPED_TRACE (e.id.toStdString());

        EXPECT_EQ (p->getName (64), e.name);
        EXPECT_EQ (p->getNumSteps() == 2, e.isSwitch); // VST3 has no boolean kind, only a two-step one
        EXPECT_NEAR (p->getDefaultValue(), normalised (e, e.defaultValue), 1e-4f);
        EXPECT_NEAR (p->getValue(), normalised (e, e.defaultValue), 1e-4f);


        // A VST3 host asks the plug-in for its texts. An LV2 host cannot (the format has no such
        // call) and prints plain numbers, so there the number must be the plain value.
        for (const auto plain : { e.start, e.defaultValue, e.end })
        {
            const auto text = p->getText (normalised (e, plain), 64);

            if (GetParam() == PluginFormat::vst3 || e.isSwitch)
                EXPECT_EQ (text, e.text (plain));
            else
                EXPECT_NEAR (text.getFloatValue(), plain, 1e-3f) << text;
        }
    }
}

TEST_P (HostedPlugin, ProcessesFiniteAudioInAnyBlockShape)
{
    ASSERT_NE (plugin, nullptr);

    juce::AudioBuffer<float> audio (2, (int) sampleRate * 2);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.4f * std::sin (0.02f * (float) i * (float) (ch + 1)) + 0.2f * (random.nextFloat() - 0.5f));
    const auto inputEnergy = audio.getRMSLevel (0, 0, audio.getNumSamples());

    // Full blocks mixed with the odd, shorter ones some hosts hand over.
    juce::MidiBuffer midi;
    const int shapes[] { blockSize, 100, 1, 511, 37, 1, 256 };
    for (int start = 0, k = 0; start < audio.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (shapes[k % (int) std::size (shapes)], audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
        plugin->processBlock (view, midi);
        start += n;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << "channel " << ch << " sample " << i;

    EXPECT_GT (audio.getRMSLevel (0, audio.getNumSamples() / 2, audio.getNumSamples() / 2), inputEnergy * 0.1f);
}

TEST_P (HostedPlugin, BypassIsTheInputDelayedByTheReportedLatency)
{
    ASSERT_NE (plugin, nullptr);
    parameter (*plugin, "bypass")->setValue (1.0f);
    processSilence (*plugin, 4); // the change and any latency report reach the host
    settle();

    const auto latency = plugin->getLatencySamples();
    ASSERT_GE (latency, 0);
    ASSERT_LT (latency, (int) sampleRate);

    constexpr int impulseAt = 100;
    juce::AudioBuffer<float> audio (2, latency + 4 * blockSize);
    audio.clear();
    audio.setSample (0, impulseAt, 1.0f);
    audio.setSample (1, impulseAt, -0.5f);
    ASSERT_TRUE (process (*plugin, audio));

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* data = audio.getReadPointer (ch);
        const auto peak = std::max_element (data, data + audio.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - data, impulseAt + latency) << "channel " << ch;
        EXPECT_NEAR (*peak, ch == 0 ? 1.0f : -0.5f, 1e-3f);
    }
}

TEST_P (HostedPlugin, StateRoundTripsAsADawSeesIt)
{
    ASSERT_NE (plugin, nullptr);

    // Move every parameter away from its default through the host's own interface.
    const auto params = ownParameters (*plugin);
    const auto expected = expectedParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (normalised (expected[(size_t) i], otherValue (expected[(size_t) i])));
    processSilence (*plugin); // a DAW keeps playing; some formats pass changes on with the audio
    settle();

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // A new instance, as when the project is reopened.
    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (state.getData(), (int) state.getSize());
    processSilence (*reopened);
    settle();

    const auto restored = ownParameters (*reopened);
    for (int i = 0; i < numParameters; ++i)
    {
        const auto& e = expected[(size_t) i];
        EXPECT_NEAR (restored[i]->getValue(), normalised (e, otherValue (e)), 1e-3f) << e.id;
    }

    juce::MemoryBlock resaved;
    reopened->getStateInformation (resaved);
    EXPECT_EQ (resaved.toString(), state.toString());
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);

namespace
{
/** The plug-in's own saved values inside an LV2 host's state: the host writes Turtle, in which the
    plug-in's state block is one base64 string. */
std::map<juce::String, float> pluginValuesInLv2State (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto afterKey = text.fromFirstOccurrenceOf ("StateString>", false, false);
    const auto encoded = afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

    juce::MemoryBlock block;
    std::map<juce::String, float> values;

    if (! block.fromBase64Encoding (encoded) || block.getSize() <= 8)
        return values;

    // The plug-in's block: 8 header bytes, then XML text.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 8));
    if (xml != nullptr)
        for (auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

    return values;
}
} // namespace

class Lv2Plugin : public HostedPlugin
{
};

TEST_P (Lv2Plugin, ParameterChangeTakesEffectInTheNextBlock)
{
    ASSERT_NE (plugin, nullptr);
    processSilence (*plugin);

    const auto values = [&]
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return pluginValuesInLv2State (state);
    };

    ASSERT_EQ (values().size(), (size_t) numParameters);
    EXPECT_FLOAT_EQ (values()["release"], 62.0f);

    const auto expected = expectedParameters();
    parameter (*plugin, "release")->setValue (normalised (expected[32], 150.0f));
    parameter (*plugin, "soloD")->setValue (1.0f);

    // LV2 carries parameter changes with the audio: nothing arrives before the next block ...
    EXPECT_FLOAT_EQ (values()["release"], 62.0f);

    // ... and everything arrives inside it.
    juce::AudioBuffer<float> one (2, blockSize);
    one.clear();
    process (*plugin, one);
    EXPECT_NEAR (values()["release"], 150.0f, 0.2f);
    EXPECT_EQ (values()["soloD"], 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Formats, Lv2Plugin, ::testing::Values (PluginFormat::lv2), formatParamName);
