#include "HostedPlugin.h"
#include "VirtualDisplay.h"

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

/** The overview background as the window shows it at 200 %, drawn from one of the two sets. */
juce::Image backgroundAtTwoHundredPercent (bool large)
{
    const auto file = juce::File (TARVOCK_ASSET_IMAGES).getChildFile (large ? "background_overview_2x.jpg" : "background_overview.jpg");
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    juce::Image out (juce::Image::RGB, 1960, 818, true);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    g.drawImage (picture, 0, 0, 980, 409, 0, 0, picture.getWidth(), picture.getHeight());
    return out;
}

/** Mean difference per colour channel of two pictures over an area. */
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * area.getWidth() * area.getHeight());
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

TEST_P (HostEditor, WindowEnlargedToTwoHundredPercentReopensThereWithTheLargePictures)
{
    ASSERT_NE (plugin, nullptr);
    if (! hasDisplay())
        GTEST_SKIP() << "no display; the editor checks run under xvfb-run as HostEditorOnVirtualDisplay";

    const auto open = [this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setVisible (true);
            editor->addToDesktop (0);
            runMessageLoop (300);
        }
        return editor;
    };

    {
        // The host resizes the window, as it does when the user drags its corner.
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getWidth(), 980);
        editor->setSize (1960, 818);
        runMessageLoop (300);
        EXPECT_EQ (editor->getWidth(), 1960);
        EXPECT_EQ (editor->getHeight(), 818);
    }
    runMessageLoop (50);

    // Opened again, the window comes back at 200 %. The screen is read until it shows the
    // window: a busy machine may paint it late, and the framework's LV2 window then sometimes
    // stays unmapped until it is opened once more.
    // The title bar left of the preset box (which starts at x 840 at 200 %): name and caption.
    const juce::Rectangle<int> titleBar (40, 6, 790, 86);
    const auto large = backgroundAtTwoHundredPercent (true), small = backgroundAtTwoHundredPercent (false);
    double fromLarge = 0.0, fromSmall = 0.0;
    bool windowShown = false;

    for (int opening = 0; opening < 3 && ! windowShown; ++opening)
    {
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        runMessageLoop (300);
        EXPECT_EQ (editor->getWidth(), 1960);
        EXPECT_EQ (editor->getHeight(), 818);

        for (int attempt = 0; attempt < 15; ++attempt)
        {
            const auto shown = captureScreen (editor->getScreenBounds());
            ASSERT_TRUE (shown.isValid()) << "cannot read the virtual display back";
            fromLarge = meanDifference (shown, large, titleBar);
            fromSmall = meanDifference (shown, small, titleBar);
            windowShown = fromLarge < 1.0;
            if (windowShown)
                break;
            runMessageLoop (200);
        }

        editor.reset();
        runMessageLoop (50);
    }

    // The lettering and grain of the title bar tell the two sets apart.
    EXPECT_LT (fromLarge, 1.0);
    EXPECT_LT (fromLarge * 2.0, fromSmall);
}

/** Keys typed on the display. Only the VST3 runs: the framework's LV2 host nests the plug-in's
    window two embedded windows deep and passes it no keys, whatever the plug-in does (jalv does
    pass them to the same LV2). */
class HostEditorKeys : public HostEditor
{
};

TEST_P (HostEditorKeys, KeysFromTheDisplayReachTheFocusedKnob)
{
    ASSERT_NE (plugin, nullptr);
    if (! hasDisplay())
        GTEST_SKIP() << "no display; the editor checks run under xvfb-run as HostEditorOnVirtualDisplay";

    const auto xdotool = juce::File ("/usr/bin/xdotool");
    ASSERT_TRUE (xdotool.existsAsFile()) << "xdotool missing: scripts/setup.sh installs it";

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    editor->addToDesktop (0);
    runMessageLoop (300);

    // Real input through the display server, as a user's keyboard and mouse give it: the host
    // and the plug-in each see only what the windowing system delivers to them.
    const auto send = [&] (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { xdotool.getFullPathName() };
        command.addArray (arguments);
        ASSERT_TRUE (process.start (command, 0));
        while (process.isRunning())
            runMessageLoop (10);
        runMessageLoop (150);
    };

    auto& release = *parameter (*plugin, "release");
    auto& floor = *parameter (*plugin, "floor");
    const auto releaseCentre = editor->getScreenPosition() + juce::Point<int> (25 + 24, 55 + 24);

    // A click on the release knob gives it the focus (and moves nothing: no drag).
    send ({ "mousemove", "--sync", juce::String (releaseCentre.x), juce::String (releaseCentre.y) });
    send ({ "click", "1" });

    // The display may hand the focus over late on a busy machine: try the first key a few times.
    for (int attempt = 0; attempt < 10 && release.getValue() > 0.0f; ++attempt)
        send ({ "key", "Home" });
    EXPECT_EQ (release.getValue(), 0.0f);

    send ({ "key", "End" });
    EXPECT_EQ (release.getValue(), 1.0f);
    send ({ "key", "Delete" });
    EXPECT_NEAR (plainValue (expectedParameters()[32], release.getValue()), 62.0f, 0.05f);

    // Tab moves on to the gating knob.
    send ({ "key", "Tab", "Home" });
    EXPECT_EQ (floor.getValue(), 0.0f);
    send ({ "key", "Page_Up" });
    EXPECT_NEAR (floor.getValue(), 0.1f, 1.0e-4f);

    editor.reset();
    runMessageLoop (50);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostEditor, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
INSTANTIATE_TEST_SUITE_P (Formats, HostEditorKeys, ::testing::Values (PluginFormat::vst3), formatParamName);
