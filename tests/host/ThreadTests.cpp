#include "HostedPlugin.h"

#include <atomic>
#include <thread>

using namespace tarvock::host;

namespace
{
class HostThreads : public HostedPlugin
{
};
} // namespace

TEST_P (HostThreads, ParametersSetFromTheAudioAndTheMessageThreadAtOnce)
{
    ASSERT_NE (plugin, nullptr);
    const auto params = ownParameters (*plugin);
    ASSERT_FALSE (params.contains (nullptr));
    constexpr int numBlocks = 400;

    std::atomic<bool> audioDone { false };
    std::atomic<int> badBlocks { 0 };

    // The audio thread plays automation: a few parameters move with every block.
    std::thread audio ([&]
    {
        juce::Random random (1);
        const auto input = noise (2, blockSize, 5);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < numBlocks; ++block)
        {
            for (int k = 0; k < 4; ++k)
                params[random.nextInt (params.size())]->setValue (random.nextFloat());

            buffer.makeCopyOf (input, true);
            plugin->processBlock (buffer, midi);

            if (! firstBadSample (buffer).empty())
                badBlocks.fetch_add (1);
        }

        audioDone = true;
    });

    // Meanwhile the message thread moves them as a user at the editor or a control surface does.
    juce::Random random (2);
    int changes = 0;

    while (! audioDone)
    {
        params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
        ++changes;
    }

    audio.join();
    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (changes, numBlocks); // the two threads did overlap

    // And the instance still plays afterwards, with the message thread's news delivered.
    settle();
    auto audioAfter = noise (2, 8 * blockSize, 6);
    EXPECT_TRUE (process (*plugin, audioAfter));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostThreads, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
