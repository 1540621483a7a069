#include "HostedPlugin.h"

using namespace tarvock::host;

namespace
{
/** The audio a DAW hands over: every rate and block size it may choose, automation, and
    re-preparation while the session runs. */
class HostAudio : public HostedPlugin
{
protected:
    /** Runs noise through the instance and checks every sample a host receives. */
    static void expectCleanOutput (juce::AudioPluginInstance& instance, double rate, int block, int seed)
    {
        const auto numSamples = (int) (runSeconds * rate);
        auto audio = noise (2, numSamples, seed);
        process (instance, audio, block);

        EXPECT_EQ (firstBadSample (audio), "");

        // Something must come out once the latency has passed, or the checks above prove nothing.
        const auto latency = instance.getLatencySamples();
        ASSERT_LT (latency, numSamples / 2);
        EXPECT_GT (audio.getRMSLevel (0, numSamples / 2, numSamples / 2), 0.01f);
    }
};
} // namespace

TEST_P (HostAudio, EveryRateAndBlockSizeGivesCleanOutput)
{
    ASSERT_NE (plugin, nullptr);
    int seed = 0;

    for (const auto rate : hostRates)
        for (const auto block : hostBlockSizes)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (block));
            plugin->releaseResources();
            prepare (*plugin, rate, block);
            expectCleanOutput (*plugin, rate, block, ++seed);
        }
}

TEST_P (HostAudio, RepreparedWithoutReleaseAtOtherSettings)
{
    ASSERT_NE (plugin, nullptr);

    // Rate and block size changed while the session stays open, as when the audio device is
    // switched; a DAW need not release the plug-in in between.
    struct Settings
    {
        double rate;
        int block;
    };
    constexpr Settings sequence[] { { 48000.0, 256 }, { 96000.0, 256 }, { 96000.0, 64 }, { 44100.0, 1024 }, { 192000.0, 512 }, { 44100.0, 512 } };

    for (const auto& s : sequence)
    {
        SCOPED_TRACE (std::to_string (s.rate) + " Hz, blocks of " + std::to_string (s.block));
        prepare (*plugin, s.rate, s.block);
        expectCleanOutput (*plugin, s.rate, s.block, s.block);
        settle();

        // The latency must be the one a fresh instance reports at these settings. (Never a block
        // above the announced size: a VST3 host must not send one, and the framework's VST3
        // client writes past its buffers when one arrives.)
        auto fresh = load (s.rate, s.block);
        ASSERT_NE (fresh, nullptr);
        juce::AudioBuffer<float> silence (2, 2 * s.block);
        silence.clear();
        process (*fresh, silence, s.block);
        settle();
        EXPECT_EQ (plugin->getLatencySamples(), fresh->getLatencySamples());
    }
}

TEST_P (HostAudio, AutomationOfEveryParameterStaysBounded)
{
    ASSERT_NE (plugin, nullptr);
    constexpr int subBlock = 32;
    constexpr double seconds = 3.0;
    const auto ceiling = juce::Decibels::decibelsToGain (24.0f);

    const auto params = ownParameters (*plugin);
    ASSERT_FALSE (params.contains (nullptr));

    // A full-scale input: noise peaking at 0 dBFS.
    auto audio = noise (2, (int) (seconds * sampleRate), 11, 1.0f);
    juce::Random random (2024);
    juce::MidiBuffer midi;

    for (int start = 0; start + subBlock <= audio.getNumSamples(); start += subBlock)
    {
        for (auto* p : params)
            p->setValue (random.nextFloat());

        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, subBlock);
        plugin->processBlock (view, midi);
    }

    EXPECT_EQ (firstBadSample (audio), "");
    EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), ceiling);
}

TEST_P (HostAudio, BusLayoutsFollowTheLayoutRule)
{
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    // The plug-in takes mono to mono and stereo to stereo only; a missing bus never pairs with one
    // that is there.
    struct Case
    {
        const char* name;
        Set input, output;
        bool supported;
    };
    const Case cases[] {
        { "mono", Set::mono(), Set::mono(), true },
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "output only", Set::disabled(), Set::stereo(), false },
        { "input only", Set::stereo(), Set::disabled(), false },
    };

    const auto defaultLayout = plugin->getBusesLayout();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        // What each format lets a host do with that. A VST3 host may switch any bus off: the
        // plug-in keeps its own layout and is given silence for an input that is off. An LV2
        // plug-in has a fixed set of ports, so its host offers only the default layout.
        const auto busSwitchedOff = c.input.isDisabled() || c.output.isDisabled();
        const auto hostAccepts = GetParam() == PluginFormat::vst3 ? c.supported || busSwitchedOff
                                                                  : layout == defaultLayout;

        // Layouts change only while the plug-in is stopped, as in any DAW.
        plugin->releaseResources();
        const auto accepted = plugin->setBusesLayout (layout);
        EXPECT_EQ (accepted, hostAccepts);

        if (! accepted)
        {
            EXPECT_EQ (plugin->getBusesLayout(), defaultLayout);
            continue;
        }

        EXPECT_EQ (plugin->getBusesLayout(), layout);
        prepare (*plugin, sampleRate, blockSize);
        auto audio = noise (juce::jmax (c.input.size(), c.output.size()), (int) (runSeconds * sampleRate), 3);
        process (*plugin, audio);
        EXPECT_EQ (firstBadSample (audio), "");

        const auto laterHalf = audio.getMagnitude (0, audio.getNumSamples() / 2, audio.getNumSamples() / 2);

        if (c.supported)
        {
            EXPECT_GT (laterHalf, 0.01f);
        }
        else if (c.input.isDisabled())
        {
            // Silence, once the audio of the case before has left the plug-in's delay lines.
            EXPECT_EQ (laterHalf, 0.0f);
        }

        // Back to the default layout, then every bus on, as a host does when it resets an instance.
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setBusesLayout (defaultLayout));
        plugin->enableAllBuses();
        EXPECT_EQ (plugin->getBusesLayout(), defaultLayout);
    }

    prepare (*plugin, sampleRate, blockSize);
    expectCleanOutput (*plugin, sampleRate, blockSize, 4);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAudio, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
