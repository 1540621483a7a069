#include "HostedPlugin.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvock::host;

namespace
{
/** The plug-in's window as a DAW shows it: embedded in a window of the host's on the desktop.
    That needs a display; ctest runs these checks once more on a virtual one (xvfb-run). */
class HostEditor : public HostedPlugin
{
protected:
    static bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** Plays noise through the instance in real-time-sized steps until stopped, as a host's audio
        thread does while the user works in the editor. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& instanceIn) : instance (instanceIn), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        int badBlocks() const { return bad.load(); }
        int blocksPlayed() const { return played.load(); }

    private:
        void run()
        {
            const auto input = noise (2, blockSize, 9);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            while (! stop)
            {
                buffer.makeCopyOf (input, true);
                instance.processBlock (buffer, midi);

                if (! firstBadSample (buffer).empty())
                    bad.fetch_add (1);

                played.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        juce::AudioPluginInstance& instance;
        std::atomic<bool> stop { false };
        std::atomic<int> bad { 0 }, played { 0 };
        std::thread thread;
    };
};

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST_P (HostEditor, OpensAndClosesWhileAudioRunsAndFollowsParameters)
{
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());

    if (! hasDisplay())
        GTEST_SKIP() << "no display; the editor checks run under xvfb-run as HostEditorOnVirtualDisplay";

    const auto params = ownParameters (*plugin);
    ASSERT_FALSE (params.contains (nullptr));
    juce::Random random (31);
    AudioThread audio (*plugin);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // On the desktop, so the format's view is attached to a real window and starts drawing.
        editor->setVisible (true);
        editor->addToDesktop (0);
        runMessageLoop (200);
        EXPECT_EQ (editor->getWidth(), 980);
        EXPECT_EQ (editor->getHeight(), 409);

        // Every parameter moved while the window is open, as automation and the user do.
        for (auto* p : params)
            p->setValueNotifyingHost (random.nextFloat());
        runMessageLoop (200);

        editor.reset();
        runMessageLoop (50);
    }

    EXPECT_GT (audio.blocksPlayed(), 0);
    EXPECT_EQ (audio.badBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostEditor, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
