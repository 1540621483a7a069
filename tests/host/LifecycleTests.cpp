#include "HostedPlugin.h"

using namespace tarvock::host;

namespace
{
/** What a DAW checks once an instance is open: a scan, open/close cycles and the fixed answers
    of a stereo effect without MIDI. */
class HostLifecycle : public HostedPlugin
{
protected:
    /** The latency a host sees once the plug-in has been prepared and has run: some formats pass
        it on only with the audio or through the message thread. */
    static int reportedLatency (juce::AudioPluginInstance& instance)
    {
        processSilence (instance, 2);
        settle();
        return instance.getLatencySamples();
    }
};

/** Largest magnitude over every channel. */
float peak (const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude (0, audio.getNumSamples());
}
} // namespace

TEST_P (HostLifecycle, ScanFindsOneStereoEffect)
{
    juce::String error;
    const auto found = PluginHost::get().scan (GetParam(), error);
    ASSERT_EQ (found.size(), 1) << error;

    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Tarvock");
    EXPECT_EQ (d.manufacturerName, "Kelvar Audio");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_P (HostLifecycle, FixedAnswersOfAStereoEffect)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tarvock");
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_TRUE (plugin->hasEditor());

    // The VST3 keeps a single program, which the format passes on as no program list at all (its
    // presets are files); the LV2 bundle lists the factory presets (see PresetTests.cpp).
    EXPECT_EQ (plugin->getNumPrograms(), GetParam() == PluginFormat::vst3 ? 0 : numFactoryPresets);

    const auto latency = reportedLatency (*plugin);
    EXPECT_GT (latency, 0);
    EXPECT_LT (latency, (int) (0.1 * sampleRate));
}

TEST_P (HostLifecycle, InstancesOpenCloseAndReopenOneAfterAnother)
{
    ASSERT_NE (plugin, nullptr);
    plugin.reset();

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto instance = load();
        ASSERT_NE (instance, nullptr);

        auto audio = noise (2, 4 * blockSize, round);
        ASSERT_TRUE (process (*instance, audio));
        EXPECT_GT (peak (audio), 0.0f);
    }
}

TEST_P (HostLifecycle, TwoInstancesAtOnceKeepTheirOwnState)
{
    ASSERT_NE (plugin, nullptr);
    auto second = load();
    ASSERT_NE (second, nullptr);

    // The first plays loud noise while the second is fed silence block by block in between; any
    // state the two shared would leak the noise into the second one's output.
    for (int block = 0; block < 16; ++block)
    {
        auto loud = noise (2, blockSize, block, 1.0f);
        ASSERT_TRUE (process (*plugin, loud));

        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        ASSERT_TRUE (process (*second, silence));
        ASSERT_EQ (peak (silence), 0.0f) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLifecycle, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);

TEST (HostFormats, ReportTheSameLatency)
{
    // A session moved from one format to the other must line up the same.
    for (const auto rate : { 44100.0, 96000.0 })
    {
        std::map<PluginFormat, int> latency;

        for (const auto format : { PluginFormat::vst3, PluginFormat::lv2 })
        {
            auto instance = loadFormat (format, rate);
            ASSERT_NE (instance, nullptr);

            juce::AudioBuffer<float> silence (2, 2 * blockSize);
            silence.clear();
            process (*instance, silence);
            settle();
            latency[format] = instance->getLatencySamples();
        }

        EXPECT_GT (latency[PluginFormat::vst3], 0) << rate;
        EXPECT_EQ (latency[PluginFormat::vst3], latency[PluginFormat::lv2]) << rate;
    }
}
