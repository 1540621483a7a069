#include "editor/PluginEditor.h"
#include "plugin/StateBlock.h"

#include <gtest/gtest.h>

#include <set>

// The editor as people reach it without a mouse: on the desktop of a display, keys sent through
// the window's own key handling (the path the windowing system's key events take), and the
// accessibility tree a screen reader walks. Without a display these skip; ctest runs them once
// more on a virtual display (EditorKeysOnVirtualDisplay).

namespace
{
void runMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

struct GestureCounter : juce::AudioProcessorListener
{
    int begun = 0, ended = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
};

struct EditorOnScreen : ::testing::Test
{
    TarvockAudioProcessor processor;
    std::unique_ptr<TarvockAudioProcessorEditor> editor;

    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display; these run under xvfb-run as EditorKeysOnVirtualDisplay";

        setPlain ("detail", 1.0f);
        editor.reset (dynamic_cast<TarvockAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);

        // The window must be mapped before it can take the focus (a busy machine maps it late),
        // and the display's focus events must have settled, or a late one takes the focus away.
        for (int attempt = 0, settled = 0; attempt < 200 && settled < 5; ++attempt)
        {
            runMessages (20);
            settled = editor->hasKeyboardFocus (false) ? settled + 1 : 0;
            if (settled == 0)
                editor->grabKeyboardFocus();
        }
        ASSERT_TRUE (editor->hasKeyboardFocus (false)) << "the window never took the keyboard focus";
    }

    void TearDown() override
    {
        editor.reset();
        runMessages (10);
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.parameterTree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float plain (const juce::String& id) { return processor.parameterTree.getRawParameterValue (id)->load(); }

    /** A key as the window receives it; answers whether anything used it. */
    bool press (int keyCode, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        return editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode, mods, character));
    }

    static juce::String focusedID()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr ? focused->getComponentID() : juce::String ("(none)");
    }

    /** Gives a control the focus and lets the display's focus events settle: each grab asks the
        display again, and a late answer would otherwise move the focus back. */
    void focusOn (juce::Component& c)
    {
        for (int attempt = 0, settled = 0; attempt < 100 && settled < 3; ++attempt)
        {
            if (! c.hasKeyboardFocus (false))
            {
                c.grabKeyboardFocus();
                settled = 0;
            }
            runMessages (10);
            settled = c.hasKeyboardFocus (false) ? settled + 1 : 0;
        }
        ASSERT_TRUE (c.hasKeyboardFocus (false)) << c.getComponentID();
    }

    void focusOn (const juce::String& id) { focusOn (control (id)); }

    juce::Component& control (const juce::String& id) { return *editor->findChildWithID ("panel")->findChildWithID (id); }

    tarvock::ValueEntry& valueEntry()
    {
        return *dynamic_cast<tarvock::ValueEntry*> (editor->findChildWithID ("panel")->findChildWithID ("valueEntry"));
    }
};

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
} // namespace

TEST_F (EditorOnScreen, TabVisitsTheControlsInReadingOrderAndWraps)
{
    juce::StringArray expected { "release", "floor", "compmix", "satmix" };
    for (int band = 0; band < tarvock::numBands; ++band)
        expected.add (tarvock::ParamIDs::comp (band));
    for (int band = 0; band < tarvock::numBands; ++band)
        expected.add (tarvock::ParamIDs::sat (band));
    for (int band = 0; band < tarvock::numBands; ++band)
        expected.add (tarvock::ParamIDs::solo (band));
    expected.add ("meter");

    // From the window itself into the first control, then on through every one.
    for (const auto& id : expected)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        EXPECT_EQ (focusedID(), id);
    }

    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (focusedID(), "release");
    EXPECT_TRUE (press (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (focusedID(), "meter");
    EXPECT_TRUE (press (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (focusedID(), "soloP");

    // The overview hides the band controls, and Tab passes them by.
    setPlain ("detail", 0.0f);
    runMessages();
    focusOn ("satmix");
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (focusedID(), "meter");
}

TEST_F (EditorOnScreen, KnobKeysMoveTheParameterAsOneGestureEach)
{
    GestureCounter gestures;
    processor.addListener (&gestures);

    focusOn ("release");
    ASSERT_EQ (focusedID(), "release");

    struct Step { int key; juce::ModifierKeys mods; float release; };
    const Step steps[] = {
        { juce::KeyPress::rightKey, {}, 64.4f },    // a hundredth of the skewed travel
        { juce::KeyPress::downKey, shift, 64.2f },  // fine: the parameter's own step
        { juce::KeyPress::upKey, shift, 64.4f },
        { juce::KeyPress::leftKey, {}, 62.0f },
        { juce::KeyPress::homeKey, {}, 10.0f },
        { juce::KeyPress::endKey, {}, 300.0f },
        { juce::KeyPress::deleteKey, {}, 62.0f },
        { juce::KeyPress::endKey, {}, 300.0f },
        { juce::KeyPress::backspaceKey, {}, 62.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::KeyPress (step.key, step.mods, 0).getTextDescription().toStdString());
        EXPECT_TRUE (press (step.key, step.mods));
        EXPECT_NEAR (plain ("release"), step.release, 1.0e-3f);
    }
    EXPECT_EQ (gestures.begun, (int) std::size (steps));
    EXPECT_EQ (gestures.ended, (int) std::size (steps));

    focusOn ("compC");
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    EXPECT_FLOAT_EQ (plain ("compC"), 52.0f);
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    EXPECT_FLOAT_EQ (plain ("compC"), 32.0f);

    // Undo is the window's key, and takes back the last move.
    EXPECT_TRUE (press ('z', juce::ModifierKeys (juce::ModifierKeys::commandModifier)));
    EXPECT_FLOAT_EQ (plain ("compC"), 42.0f);

    processor.removeListener (&gestures);
}

TEST_F (EditorOnScreen, EnterOpensTheTypedValueWhichSetsOneUndoStep)
{
    GestureCounter gestures;
    processor.addListener (&gestures);
    auto& entry = valueEntry();

    // The field hands Enter and Escape on through the message queue.
    const auto pressInField = [this] (int key)
    {
        const auto used = press (key);
        runMessages();
        return used;
    };

    focusOn ("release");
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    ASSERT_TRUE (entry.isEditing());
    EXPECT_TRUE (entry.getField().hasKeyboardFocus (false));
    EXPECT_EQ (entry.getField().getText(), "62.0ms");

    // Garbage: nothing changes, the field stays and says why.
    entry.getField().setText ("fast", false);
    EXPECT_TRUE (pressInField (juce::KeyPress::returnKey));
    EXPECT_TRUE (entry.isEditing());
    EXPECT_TRUE (entry.getMessage().contains ("not a number")) << entry.getMessage();
    EXPECT_FLOAT_EQ (plain ("release"), 62.0f);
    EXPECT_EQ (gestures.begun, 0);

    entry.getField().setText ("120 ms", false);
    EXPECT_TRUE (pressInField (juce::KeyPress::returnKey));
    EXPECT_FALSE (entry.isVisible());
    EXPECT_FLOAT_EQ (plain ("release"), 120.0f);
    EXPECT_EQ (focusedID(), "release");
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // One undo step takes the typed value back whole.
    processor.getSettings().undo();
    EXPECT_FLOAT_EQ (plain ("release"), 62.0f);

    // Out of range: the nearest end, and a note says so for a moment.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    entry.getField().setText ("900", false);
    EXPECT_TRUE (pressInField (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (plain ("release"), 300.0f);
    EXPECT_FALSE (entry.isEditing());
    EXPECT_TRUE (entry.isVisible());
    EXPECT_TRUE (entry.getMessage().contains ("300.0ms")) << entry.getMessage();

    // Escape leaves the value as it was.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    entry.getField().setText ("20", false);
    EXPECT_TRUE (pressInField (juce::KeyPress::escapeKey));
    EXPECT_FALSE (entry.isVisible());
    EXPECT_FLOAT_EQ (plain ("release"), 300.0f);
    EXPECT_EQ (focusedID(), "release");

    // The knob's menu offers the same, with its name and value.
    auto& knob = dynamic_cast<tarvock::ParameterKnob&> (control ("release"));
    const auto menu = knob.makeMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items[0], "Release: 300.0ms");
    EXPECT_TRUE (items[1].startsWith ("Type a value"));
    EXPECT_TRUE (items[2].startsWith ("Reset to default"));
    knob.menuItemChosen (tarvock::ParameterKnob::resetItem);
    EXPECT_FLOAT_EQ (plain ("release"), 62.0f);

    // Alt-click still resets, as double-click does.
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, altClick, 0.0f, 0.0f, 0.0f,
                                  0.0f, 0.0f, &knob, &knob, now, { 20.0f, 20.0f }, now, 1, false);
    knob.mouseDown (click);
    knob.mouseUp (click.withNewPosition (juce::Point<float> (20.0f, 20.0f)));
    EXPECT_FLOAT_EQ (plain ("release"), 62.0f);

    processor.removeListener (&gestures);
}

TEST_F (EditorOnScreen, MeterKeysSwitchBypassAndTheViewAndUnusedKeysGoOn)
{
    focusOn ("meter");
    ASSERT_EQ (focusedID(), "meter");

    EXPECT_TRUE (press (juce::KeyPress::spaceKey, {}, ' ')) << "focus on " << focusedID();
    runMessages();
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress::spaceKey, {}, ' ')) << "focus on " << focusedID();
    runMessages();
    EXPECT_EQ (plain ("bypass"), 0.0f);

    EXPECT_TRUE (press (juce::KeyPress::returnKey)) << "focus on " << focusedID();
    runMessages();
    EXPECT_EQ (plain ("detail"), 0.0f);
    EXPECT_FALSE (control ("compA").isVisible());
    EXPECT_TRUE (press (juce::KeyPress::returnKey)) << "focus on " << focusedID();
    runMessages();
    EXPECT_EQ (plain ("detail"), 1.0f);
    EXPECT_TRUE (control ("compA").isVisible());

    // A solo button switches with Enter.
    focusOn ("soloB");
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    runMessages();
    EXPECT_EQ (plain ("soloB"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    runMessages();
    EXPECT_EQ (plain ("soloB"), 0.0f);

    // Keys nobody here uses go back to the host: its space bar on a knob, letters, function keys.
    const auto before = processor.parameterTree.copyState().toXmlString();
    EXPECT_FALSE (press ('x', {}, 'x'));
    focusOn ("floor");
    EXPECT_FALSE (press (juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_FALSE (press (juce::KeyPress::F5Key));
    focusOn ("soloB");
    EXPECT_FALSE (press ('m', {}, 'm'));
    focusOn (*editor);
    EXPECT_FALSE (press (juce::KeyPress::spaceKey, {}, ' '));
    runMessages();
    EXPECT_EQ (processor.parameterTree.copyState().toXmlString(), before);
}

TEST_F (EditorOnScreen, AccessibilityTreeNamesEveryControlWithItsParametersText)
{
    setPlain ("release", 120.0f);
    setPlain ("soloD", 1.0f);
    runMessages();

    std::vector<juce::AccessibilityHandler*> found;
    std::function<void (juce::AccessibilityHandler&)> walk = [&] (juce::AccessibilityHandler& h)
    {
        found.push_back (&h);
        for (auto* child : h.getChildren())
            walk (*child);
    };
    ASSERT_NE (editor->getAccessibilityHandler(), nullptr);
    walk (*editor->getAccessibilityHandler());

    std::set<juce::String> titles;
    int knobs = 0, switches = 0;
    bool meterFound = false;

    for (auto* h : found)
    {
        const auto role = h->getRole();
        if (role != juce::AccessibilityRole::slider && role != juce::AccessibilityRole::toggleButton
            && role != juce::AccessibilityRole::button)
            continue;

        const auto title = h->getTitle();
        SCOPED_TRACE (title.toStdString());
        EXPECT_TRUE (title.isNotEmpty());
        EXPECT_TRUE (titles.insert (title).second) << "title used twice";
        EXPECT_TRUE (h->getDescription().isNotEmpty());
        EXPECT_TRUE (h->getHelp().isNotEmpty());
        ASSERT_NE (h->getValueInterface(), nullptr);
        const auto value = h->getValueInterface()->getCurrentValueAsString();

        const auto id = h->getComponent().getComponentID();
        if (id == "meter")
        {
            meterFound = true;
            EXPECT_TRUE (value.startsWith ("Processing, detail view.")) << value;
            EXPECT_TRUE (value.contains ("band")) << value;
            continue;
        }

        auto* parameter = processor.parameterTree.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (title, parameter->getName (100));
        EXPECT_EQ (value, parameter->getCurrentValueAsText());
        ++(role == juce::AccessibilityRole::slider ? knobs : switches);
    }

    EXPECT_EQ (knobs, 36);
    EXPECT_EQ (switches, 16);
    EXPECT_TRUE (meterFound);

    // Band controls say where they act; a knob's help is its tooltip.
    auto* compC = control ("compC").getAccessibilityHandler();
    EXPECT_TRUE (compC->getDescription().contains ("100 to 150 Hz")) << compC->getDescription();
    EXPECT_TRUE (control ("release").getAccessibilityHandler()->getHelp().contains ("120.0ms"));

    setPlain ("bypass", 1.0f);
    runMessages();
    EXPECT_EQ (control ("meter").getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
              "Bypassed, detail view.");
}

TEST (EditorTooltips, TellNameBandValueAndPurposeAndTheSwitchIsKeptInTheState)
{
    const auto& compC = *tarvock::findParameterSpec ("compC");
    EXPECT_EQ (tarvock::controlTooltip (compC, "42%"),
               "Compressor C (band C, 100 to 150 Hz)\n42%\n" + compC.description);
    const auto& release = *tarvock::findParameterSpec ("release");
    EXPECT_EQ (tarvock::controlTooltip (release, "62.0ms"), "Release\n62.0ms\n" + release.description);

    juce::MemoryBlock state;
    {
        TarvockAudioProcessor processor;
        std::unique_ptr<TarvockAudioProcessorEditor> editor (dynamic_cast<TarvockAudioProcessorEditor*> (processor.createEditor()));
        EXPECT_TRUE (editor->areTooltipsShown());
        // The tips are drawn on the zoomed panel, so they scale (and stay sharp) with it.
        auto* tips = editor->findChildWithID ("panel")->getChildComponent (editor->findChildWithID ("panel")->getNumChildComponents() - 1);
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (tips), nullptr);

        editor->setTooltipsShown (false);
        EXPECT_FALSE (editor->areTooltipsShown());
        processor.getStateInformation (state);
        EXPECT_EQ (processor.getParameters().size(), 54);
    }

    TarvockAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (restored.getEditorTooltips());
    std::unique_ptr<TarvockAudioProcessorEditor> editor (dynamic_cast<TarvockAudioProcessorEditor*> (restored.createEditor()));
    EXPECT_FALSE (editor->areTooltipsShown());

    // A state from before the switch, or one that does not say 0, shows them.
    juce::MemoryBlock plainState;
    TarvockAudioProcessor fresh;
    fresh.getStateInformation (plainState);
    EXPECT_FALSE (plainState.toString().contains ("editorTooltips"));
    restored.setStateInformation (plainState.getData(), (int) plainState.getSize());
    EXPECT_TRUE (restored.getEditorTooltips());

    juce::XmlElement odd ("PARAMETERS");
    odd.setAttribute ("editorTooltips", "nonsense");
    EXPECT_TRUE (tarvock::takeEditorTooltips (odd));
    EXPECT_FALSE (odd.hasAttribute ("editorTooltips"));
}
