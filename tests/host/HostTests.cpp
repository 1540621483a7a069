#include "HostedPlugin.h"

using namespace tarvock::host;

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

    // The host's bypass switch is our own `bypass` in VST3 (no parameter of the format's on top
    // of the 54); in LV2 it is the format's "enabled" port.
    for (auto* p : plugin->getParameters())
        EXPECT_TRUE (params.contains (p) || p == plugin->getBypassParameter()) << p->getName (64);

    if (GetParam() == PluginFormat::vst3)
    {
        EXPECT_EQ (plugin->getParameters().size(), numParameters);
        EXPECT_EQ (plugin->getBypassParameter(), parameter (*plugin, "bypass"));
    }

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

// Our own `bypass` and the host's bypass switch (VST3 kIsBypass, LV2's "enabled" port) give the
// same: the input delayed by the reported latency, so the track never jumps in time.
TEST_P (HostedPlugin, BypassIsTheInputDelayedByTheReportedLatency)
{
    for (const auto hostSwitch : { false, true })
    {
        SCOPED_TRACE (hostSwitch ? "the host's bypass switch" : "our bypass parameter");
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        auto* bypass = hostSwitch ? instance->getBypassParameter() : parameter (*instance, "bypass");
        ASSERT_NE (bypass, nullptr);
        bypass->setValue (1.0f);
        processSilence (*instance, 4); // the change and any latency report reach the host
        settle();

        const auto latency = instance->getLatencySamples();
        ASSERT_GT (latency, 0);
        ASSERT_LT (latency, (int) sampleRate);

        const auto input = noise (2, latency + 4 * blockSize, 3);
        auto audio = input;
        ASSERT_TRUE (process (*instance, audio));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i - latency)) << "channel " << ch << " sample " << i;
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
    // Only the top level's values: the state also keeps the other A/B slot's settings.
    if (xml != nullptr)
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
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
