#include "assets/Assets.h"
#include "editor/PluginEditor.h"
#include "editor/ExpectedLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using tarvock::numBands;

namespace
{
using namespace tarvock::expected;

juce::MouseEvent mouseEventOn (juce::Component& c, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, { 10.0f, 10.0f }, now, clicks, false };
}

/** Lets queued change messages and button clicks arrive. */
void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

struct EditorFixture : ::testing::Test
{
    TarvockAudioProcessor processor;

    std::unique_ptr<TarvockAudioProcessorEditor> open()
    {
        return std::unique_ptr<TarvockAudioProcessorEditor> (
            dynamic_cast<TarvockAudioProcessorEditor*> (processor.createEditor()));
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *processor.parameterTree.getParameter (id);
    }

    float plain (const juce::String& id)
    {
        return processor.parameterTree.getRawParameterValue (id)->load();
    }

    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** The 980 x 409 face that holds every control and carries the zoom. */
    static juce::Component& panel (juce::Component& editor)
    {
        auto* p = editor.findChildWithID ("panel");
        if (p == nullptr)
            throw std::runtime_error ("no panel");
        return *p;
    }

    template <typename T>
    static T& child (juce::Component& editor, const juce::String& id)
    {
        auto* c = dynamic_cast<T*> (panel (editor).findChildWithID (id));
        if (c == nullptr)
            throw std::runtime_error (("no child " + id).toStdString());
        return *c;
    }

    static tarvock::ScrollMeter& meter (juce::Component& editor) { return child<tarvock::ScrollMeter> (editor, "meter"); }
    static tarvock::DigiDisplay& readout (juce::Component& editor, const char* id) { return child<tarvock::DigiDisplay> (editor, id); }

    static void expectView (juce::Component& editor, bool detail)
    {
        SCOPED_TRACE (detail ? "detail view" : "overview");

        EXPECT_EQ (meter (editor).getBounds(), detail ? detailMeter : overviewMeter);
        EXPECT_EQ (meter (editor).isDetailMode(), detail);
        EXPECT_EQ (child<juce::Slider> (editor, "release").getBounds(), releaseKnob);
        EXPECT_EQ (child<juce::Slider> (editor, "floor").getBounds(), floorKnob);
        EXPECT_EQ (child<juce::Slider> (editor, "compmix").getBounds(), compMixKnob);
        EXPECT_EQ (child<juce::Slider> (editor, "satmix").getBounds(), detail ? detailSatMixKnob : overviewSatMixKnob);
        EXPECT_EQ (readout (editor, "input").getBounds(), inputReadout);
        EXPECT_EQ (readout (editor, "output").getBounds(), outputReadout);

        for (const auto* id : { "release", "floor", "compmix", "satmix" })
            EXPECT_TRUE (child<juce::Slider> (editor, id).isVisible()) << id;

        for (int band = 0; band < numBands; ++band)
        {
            auto& comp = child<juce::Slider> (editor, tarvock::ParamIDs::comp (band));
            auto& sat = child<juce::Slider> (editor, tarvock::ParamIDs::sat (band));
            auto& solo = child<juce::Button> (editor, tarvock::ParamIDs::solo (band));

            // Hidden controls keep their bounds, so a view switch only changes visibility.
            EXPECT_EQ (comp.getBounds(), Bounds (bandKnobX[band], 116, 64, 64)) << band;
            EXPECT_EQ (sat.getBounds(), Bounds (bandKnobX[band], 271, 64, 64)) << band;
            EXPECT_EQ (solo.getBounds(), Bounds (soloX[band], 382, 39, 22)) << band;
            EXPECT_EQ (comp.isVisible(), detail) << band;
            EXPECT_EQ (sat.isVisible(), detail) << band;
            EXPECT_EQ (solo.isVisible(), detail) << band;
        }

        for (const auto* id : { "bypass", "detail" })
        {
            auto& hidden = child<juce::Button> (editor, id);
            EXPECT_FALSE (hidden.isVisible()) << id;
            EXPECT_TRUE (hidden.getBounds().isEmpty()) << id;
        }
    }
};
} // namespace

TEST_F (EditorFixture, OpensInTheStoredView)
{
    {
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), 980);
        EXPECT_EQ (editor->getHeight(), 409);
        expectView (*editor, false);
    }

    setPlain ("detail", 1.0f);
    auto editor = open();
    expectView (*editor, true);
}

TEST_F (EditorFixture, KnobsDriveTheirParametersAndShowTheirText)
{
    auto editor = open();

    struct Case { const char* id; float moveTo; const char* text; float defaultValue; };
    const Case cases[] = {
        { "release", 100.0f, "100.0ms", 62.0f },
        { "floor", 3.0f, "3.0dB", 1.5f },
        { "compA", 80.0f, "80%", 25.0f },
        { "satP", 10.0f, "10%", 65.0f },
    };

    for (const auto& c : cases)
    {
        auto& slider = child<juce::Slider> (*editor, c.id);
        slider.setValue (c.moveTo, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (plain (c.id), c.moveTo) << c.id;
        // The value popup shows the slider's text for its value, which must be the parameter's.
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << c.id;
        EXPECT_EQ (parameter (c.id).getCurrentValueAsText(), c.text) << c.id;

        EXPECT_TRUE (slider.isDoubleClickReturnEnabled()) << c.id;
        slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (c.id), c.defaultValue) << c.id;

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << c.id;
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox) << c.id;
    }

    // Host automation reaches the knob.
    setPlain ("compmix", 70.0f);
    EXPECT_DOUBLE_EQ (child<juce::Slider> (*editor, "compmix").getValue(), 70.0);
}

TEST_F (EditorFixture, PressingAKnobShowsItsValuePopupInTheEditor)
{
    // Hover needs a real pointer over the knob, which a headless run does not have; a press goes
    // through the same popup.
    auto editor = open();
    auto& release = child<juce::Slider> (*editor, "release");
    ASSERT_EQ (release.getCurrentPopupDisplay(), nullptr);

    release.mouseDown (mouseEventOn (release, 1));
    auto* popup = release.getCurrentPopupDisplay();
    ASSERT_NE (popup, nullptr);
    // On the panel, so it is zoomed with the knobs.
    EXPECT_EQ (popup->getParentComponent(), &panel (*editor));
    release.mouseUp (mouseEventOn (release, 1));
}

TEST_F (EditorFixture, AutomatingDetailSwitchesTheViewAndClearsSolo)
{
    auto editor = open();

    setPlain ("detail", 1.0f);
    expectView (*editor, true);

    // Entering the view wrote no parameter; soloing two bands there does.
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (plain (tarvock::ParamIDs::solo (band)), 0.0f);
    child<juce::Button> (*editor, "soloC").triggerClick();
    child<juce::Button> (*editor, "soloK").triggerClick();
    deliverMessages();
    ASSERT_EQ (plain ("soloC"), 1.0f);
    ASSERT_EQ (plain ("soloK"), 1.0f);

    setPlain ("detail", 0.0f);
    expectView (*editor, false);
    for (int band = 0; band < numBands; ++band)
        EXPECT_EQ (plain (tarvock::ParamIDs::solo (band)), 0.0f) << band;
}

TEST_F (EditorFixture, ClickOnTheMeterTogglesBypassAndDoubleClickTheView)
{
    auto editor = open();
    editor->stopTimer(); // no engine runs here, so a timer refresh would overwrite the readout
    auto& m = meter (*editor);

    m.mouseDown (mouseEventOn (m, 1));
    deliverMessages();
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_TRUE (m.isBypassed());
    EXPECT_EQ (readout (*editor, "output").text, "N/A");

    m.mouseDown (mouseEventOn (m, 1));
    deliverMessages();
    EXPECT_EQ (plain ("bypass"), 0.0f);
    EXPECT_FALSE (m.isBypassed());

    // A double-click: two presses, each handled on its own, then the double-click itself.
    m.mouseDown (mouseEventOn (m, 1));
    deliverMessages();
    m.mouseDown (mouseEventOn (m, 2));
    deliverMessages();
    m.mouseDoubleClick (mouseEventOn (m, 2));
    deliverMessages();

    EXPECT_EQ (plain ("bypass"), 0.0f);
    EXPECT_EQ (plain ("detail"), 1.0f);
    EXPECT_FALSE (m.takeDoubleClick()); // the editor took it
    expectView (*editor, true);
}

TEST_F (EditorFixture, TimerFeedsTheMeterAndAlternatesTheReadouts)
{
    auto& published = processor.published;
    published.bandHistoryIndex.store (42);
    for (int band = 0; band < numBands; ++band)
        published.bandHistory[(size_t) band][42].store (-0.5f * (float) band);
    published.gateAttenuation[1].store (0.01f);
    published.gateAttenuation[2].store (0.02f);
    published.gateAttenuation[3].store (7.0f);
    published.inputLoudness.store (-200.0f);
    published.outputLoudness.store (-14.2f);

    auto editor = open();
    editor->stopTimer(); // ticks are driven by hand here
    auto& m = meter (*editor);
    auto& input = readout (*editor, "input");
    auto& output = readout (*editor, "output");

    editor->timerCallback();
    const auto& frame = m.getFrame();
    EXPECT_EQ (frame.historyIndex, 42);
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        EXPECT_FLOAT_EQ (frame.bandLevels[band], -0.5f * (float) band);
        EXPECT_EQ (frame.historyRings[band], published.bandHistory[band].data());
    }
    EXPECT_FALSE (frame.gateClosing[0]);
    EXPECT_FALSE (frame.gateClosing[1]);
    EXPECT_TRUE (frame.gateClosing[2]);
    EXPECT_TRUE (frame.gateClosing[3]);
    EXPECT_FLOAT_EQ (frame.gateAmounts[3], 7.0f);

    // Output on the third tick, input on the sixth.
    editor->timerCallback();
    EXPECT_EQ (output.text, "");
    editor->timerCallback();
    EXPECT_EQ (output.text, "-14.2");
    EXPECT_EQ (input.text, "");
    editor->timerCallback();
    editor->timerCallback();
    editor->timerCallback();
    EXPECT_EQ (input.text, "-200.0");

    // With processing off the output reads N/A at its next refresh.
    published.processingEnabled.store (0);
    for (int tick = 0; tick < 3; ++tick)
        editor->timerCallback();
    EXPECT_EQ (output.text, "N/A");
}

TEST_F (EditorFixture, BypassShowsNotAvailableAtOnce)
{
    processor.published.outputLoudness.store (-9.0f);
    auto editor = open();
    auto& output = readout (*editor, "output");

    setPlain ("bypass", 1.0f);
    EXPECT_EQ (output.text, "N/A");
    EXPECT_TRUE (meter (*editor).isBypassed());

    setPlain ("bypass", 0.0f);
    EXPECT_EQ (output.text, "-9.0");
    EXPECT_FALSE (meter (*editor).isBypassed());

    // Stored on: the readout says so from the start.
    setPlain ("bypass", 1.0f);
    auto reopened = open();
    EXPECT_EQ (readout (*reopened, "output").text, "N/A");
}

TEST_F (EditorFixture, OpeningAndClosingWhileAudioRuns)
{
    constexpr int blockSize = 64;
    processor.setPlayConfigDetails (2, 2, 44100.0, blockSize);
    processor.prepareToPlay (44100.0, blockSize);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        auto editor = open();
        setPlain ("detail", (float) (round % 2));
        for (int tick = 0; tick < 5; ++tick)
        {
            editor->timerCallback();
            editor->createComponentSnapshot (editor->getLocalBounds());
        }
        deliverMessages();
    }

    running.store (false);
    audio.join();
    processor.releaseResources();
}

TEST_F (EditorFixture, ZoomShowsTheHundredPercentLayoutTimesTheZoom)
{
    struct Case { float zoom; int width, height; };
    const Case cases[] = { { 0.75f, 735, 307 }, { 1.25f, 1225, 512 }, { 1.5f, 1470, 614 }, { 2.0f, 1960, 818 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zoom);
        processor.setEditorZoom (c.zoom);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->getZoom(), c.zoom);

        for (const auto detail : { false, true })
        {
            setPlain ("detail", detail ? 1.0f : 0.0f);
            const auto table = tarvock::computeEditorLayout (980, 409, detail);

            // Where each control lands in the window, against the 100 % table scaled.
            const auto expectAt = [&] (const juce::String& id, Bounds at100)
            {
                auto* control = panel (*editor).findChildWithID (id);
                ASSERT_NE (control, nullptr) << id;
                const auto shown = editor->getLocalArea (control, control->getLocalBounds().toFloat());
                const auto expected = at100.toFloat() * c.zoom;
                EXPECT_FLOAT_EQ (shown.getX(), expected.getX()) << id << (detail ? " detail" : " overview");
                EXPECT_FLOAT_EQ (shown.getY(), expected.getY()) << id;
                EXPECT_FLOAT_EQ (shown.getWidth(), expected.getWidth()) << id;
                EXPECT_FLOAT_EQ (shown.getHeight(), expected.getHeight()) << id;
            };

            expectAt ("meter", table.scrollMeter);
            expectAt ("release", table.releaseSlider);
            expectAt ("floor", table.floorSlider);
            expectAt ("compmix", table.compMixSlider);
            expectAt ("satmix", table.satMixSlider);
            expectAt ("input", table.inputDisplay);
            expectAt ("output", table.outputDisplay);
            for (int band = 0; band < numBands; ++band)
            {
                expectAt (tarvock::ParamIDs::comp (band), table.compSliders[(size_t) band]);
                expectAt (tarvock::ParamIDs::sat (band), table.satSliders[(size_t) band]);
                expectAt (tarvock::ParamIDs::solo (band), table.soloButtons[(size_t) band]);
            }
        }
        setPlain ("detail", 0.0f);
    }
}

TEST_F (EditorFixture, ZoomFromTheMenuOrACornerIsRememberedAndKeptInRange)
{
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 980); // a fresh instance opens at 100 %

    // The header's menu: the five steps, the current one ticked, then the tooltip switch.
    const auto menu = TarvockAudioProcessorEditor::makeHeaderMenu (1.25f, false);
    juce::Array<int> ids, ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().itemID > 0)
            ids.add (it.getItem().itemID);
        if (it.getItem().isTicked)
            ticked.add (it.getItem().itemID);
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 75, 100, 125, 150, 200, TarvockAudioProcessorEditor::tooltipsMenuItem }));
    EXPECT_EQ (ticked, juce::Array<int> ({ 125 }));

    editor->setZoom (1.5f);
    EXPECT_EQ (editor->getWidth(), 1470);
    EXPECT_EQ (processor.getEditorZoom(), 1.5f);

    // A corner drag (or a host) asks for a size; the panel keeps its proportions and its range.
    editor->setBoundsConstrained ({ 0, 0, 1100, 300 });
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 980.0 / 409.0, 0.01);
    EXPECT_FLOAT_EQ (processor.getEditorZoom(), editor->getZoom());
    editor->setBoundsConstrained ({ 0, 0, 5000, 2000 });
    EXPECT_EQ (editor->getZoom(), 2.0f);
    editor->setBoundsConstrained ({ 0, 0, 100, 40 });
    EXPECT_NEAR (editor->getZoom(), 0.75f, 0.001f); // whole pixels at the fixed proportions

    // Reopened, the window comes back at the zoom it was left at.
    editor->setZoom (1.25f);
    editor.reset();
    EXPECT_EQ (open()->getWidth(), 1225);
}

TEST_F (EditorFixture, ZoomedOrHostScaledEditorDrawsFromTheLargePictures)
{
    // The release knob shown twice as large, once by the user's zoom and once by the host's scale
    // factor at 100 %: its 48 x 48 picture lands on 96 x 96 window pixels. Drawn from the large
    // strip it matches that strip's frame; drawn from the small one it would not.
    const auto frameDrawnFrom = [] (bool large, double position)
    {
        const auto strip = tarvock::assets::cachedImage (tarvock::assets::knobStrip (large));
        const auto side = strip.getWidth();
        const auto frame = tarvock::KelLookAndFeel::knobFrame (strip.getHeight() / side, position);
        juce::Image out (juce::Image::ARGB, 96, 96, true);
        juce::Graphics g (out);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.drawImage (strip, 0, 0, 48, 48, 0, frame * side, side, side);
        return out;
    };

    // Mean difference over the knob's opaque middle, where the background does not show through.
    const auto difference = [] (const juce::Image& shown, const juce::Image& expected)
    {
        double sum = 0.0;
        int count = 0;
        for (int y = 24; y < 72; ++y)
            for (int x = 24; x < 72; ++x, ++count)
            {
                const auto a = shown.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                sum += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
            }
        return sum / (3.0 * count);
    };

    for (const auto byHost : { false, true })
    {
        SCOPED_TRACE (byHost ? "host scale 2 at 100 %" : "zoom 200 %");
        processor.setEditorZoom (byHost ? 1.0f : 2.0f);
        auto editor = open();
        editor->stopTimer();

        // The host's scale is the editor's own transform, so it shows in a window around it.
        juce::Component hostWindow;
        hostWindow.addAndMakeVisible (*editor);
        if (byHost)
            editor->setScaleFactor (2.0f);
        hostWindow.setSize (2000, 1000);

        auto& release = child<juce::Slider> (*editor, "release");
        const auto knob = tarvock::KelLookAndFeel::knobDestination (0, 0, release.getWidth(), release.getHeight());
        const auto area = hostWindow.getLocalArea (&release, knob);
        ASSERT_EQ (area.getWidth(), 96);
        const auto shown = hostWindow.createComponentSnapshot (area, true, 1.0f);

        const auto position = release.valueToProportionOfLength (release.getValue());
        const auto fromLarge = difference (shown, frameDrawnFrom (true, position));
        const auto fromSmall = difference (shown, frameDrawnFrom (false, position));
        EXPECT_LT (fromLarge, 1.0);
        EXPECT_GT (fromSmall, 2.0 * fromLarge + 1.0);

        hostWindow.removeChildComponent (editor.get());
    }
}

// The preset box as the user meets it: its name and change mark, the arrows, saving, renaming
// and deleting, the slot buttons and undo from the keyboard.
TEST_F (EditorFixture, PresetBarShowsStepsSavesAndUndoes)
{
    const auto scratch = juce::File::createTempFile ("tarvock-user-presets");
    auto editor = open();
    auto* bar = dynamic_cast<tarvock::PresetBar*> (editor->findChildWithID ("panel")->findChildWithID ("presets"));
    ASSERT_NE (bar, nullptr);
    bar->getUserPresets() = tarvock::UserPresets (scratch);
    EXPECT_TRUE (bar->isVisible());

    EXPECT_EQ (bar->displayedName(), "Default");
    auto& release = parameter ("release");
    release.beginChangeGesture();
    release.setValueNotifyingHost (release.convertTo0to1 (150.0f));
    release.endChangeGesture();
    EXPECT_EQ (bar->displayedName(), "Default *");

    const auto& factory = tarvock::factoryPresets();
    bar->step (1);
    EXPECT_EQ (bar->displayedName(), factory.front().name);
    bar->step (-1);
    bar->step (-1);   // wraps to the end of the list
    EXPECT_EQ (bar->displayedName(), factory.back().name);

    // Saved, it becomes the current name, unchanged; saving over it needs a yes.
    ASSERT_EQ (bar->saveAs ("Mine", false), "");
    EXPECT_EQ (bar->displayedName(), "Mine");
    EXPECT_TRUE (bar->saveAs ("Mine", false).contains ("already exists"));
    bar->step (1);    // after the factory presets come the user's
    EXPECT_EQ (bar->displayedName(), "Default");
    bar->step (-1);
    EXPECT_EQ (bar->displayedName(), "Mine");
    EXPECT_EQ (bar->renameCurrent ("Mine 2"), "");
    EXPECT_EQ (bar->displayedName(), "Mine 2");
    EXPECT_TRUE (bar->renameCurrent ("bad/name").isNotEmpty());
    EXPECT_EQ (bar->deleteCurrent(), "");
    EXPECT_TRUE (bar->getUserPresets().names().isEmpty());

    // Assistive technology reads the same name (the window is not on a desktop here, so the
    // handler is made directly).
    const auto handler = bar->createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), bar->displayedName());
    EXPECT_EQ (handler->getTitle(), "Preset");

    // The menu: both sections, and the user's presets under theirs.
    const auto menu = bar->makeMenu();
    juce::StringArray headers;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isSectionHeader)
            headers.add (it.getItem().text);
    EXPECT_EQ (headers, juce::StringArray ({ "Factory", "User" }));

    // A click on B, then Ctrl+Z takes the switch back and Ctrl+Shift+Z redoes it.
    bar->menuItemChosen (tarvock::PresetBar::firstFactoryItem + 1);
    EXPECT_EQ (bar->displayedName(), factory[1].name);
    processor.getSettings().selectSlot (1);
    EXPECT_NE (processor.getSettings().current(), processor.getSettings().slotSettings (0));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (processor.getSettings().activeSlot(), 0);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (processor.getSettings().activeSlot(), 1);

    // Keys the editor has no use for go on to the host.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys(), 'z')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    scratch.deleteRecursively();
}
