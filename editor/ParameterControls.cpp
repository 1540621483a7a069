/*
 * Binds editor controls to parameter specs: a knob and a toggle button that take their title,
 * accessible description and tooltip from a ParameterSpec, and a floating ValueEntry box where a
 * typed value is applied to a knob. The knob adds keyboard steps, a right-click menu and text
 * parsing, each ending in setValueAsGesture so the change reaches the host wrapped in a drag
 * notification. ValueEntry works on the knob given to show: submit parses the text through
 * parseTypedValue and then keeps the field open with a reason, closes it, or swaps it for a timed
 * note. Controls without a spec fall back to plain slider and button behaviour.
 */
#include "editor/ParameterControls.h"

#include "ui/KelLookAndFeel.h"
#include "ui/ReadOnlyText.h"

namespace tarvock
{

juce::String controlTooltip (const ParameterSpec& spec, const juce::String& currentValueText)
{
    // Three lines: the heading, the value as currently shown, and the description; a band
    // parameter's heading also names the band letter and its range.
    auto heading = spec.name;
    if (spec.band >= 0)
        heading << " (band " << bandLetter (spec.band) << ", " << bandRangeText (spec.band) << ")";

    return heading + "\n" + currentValueText + "\n" + spec.description;
}

namespace
{
    /** The description people hear after the name: what it does, and where it acts. */
    juce::String accessibleDescription (const ParameterSpec& spec)
    {
        // Global parameters (band below zero) get the plain description; band ones end with the
        // band letter and range so a screen reader can tell the bands apart.
        if (spec.band < 0)
            return spec.description;
        return spec.description + " Band " + bandLetter (spec.band) + ", " + bandRangeText (spec.band) + ".";
    }
}

//==============================================================================
void ParameterKnob::setParameter (const ParameterSpec& s)
{
    // The spec is kept by pointer, not copied, so it must outlive the knob.
    spec = &s;
    setTitle (s.name);
    setDescription (accessibleDescription (s));
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
}

// Keys, the menu and ValueEntry all set values through this, so each change notifies synchronously
// inside one drag notification.
void ParameterKnob::setValueAsGesture (double plainValue)
{
    // The drag notification is what the attachment turns into a host gesture.
    const ScopedDragNotification gesture (*this);
    setValue (plainValue, juce::sendNotificationSync);
}

void ParameterKnob::resetToDefault()
{
    if (spec != nullptr)
        setValueAsGesture (spec->defaultValue);
}

juce::String ParameterKnob::currentValueText()
{
    return getTextFromValue (getValue());
}

bool ParameterKnob::keyPressed (const juce::KeyPress& key)
{
    // With no spec the key is left unhandled, so it travels on to the parent.
    if (spec == nullptr)
        return false;

    // Shortcuts with Ctrl, Cmd or Alt belong to the editor (undo) or the host.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto current = (float) getValue();
    // Shift makes the arrow steps fine; Page Up and Page Down always use the coarse step.
    const auto arrowStep = mods.isShiftDown() ? KnobStep::fine : KnobStep::normal;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        setValueAsGesture (steppedValue (*spec, current, arrowStep, 1));
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        setValueAsGesture (steppedValue (*spec, current, arrowStep, -1));
    else if (code == juce::KeyPress::pageUpKey)
        setValueAsGesture (steppedValue (*spec, current, KnobStep::coarse, 1));
    else if (code == juce::KeyPress::pageDownKey)
        setValueAsGesture (steppedValue (*spec, current, KnobStep::coarse, -1));
    else if (code == juce::KeyPress::homeKey)
        setValueAsGesture (spec->start);
    else if (code == juce::KeyPress::endKey)
        setValueAsGesture (spec->end);
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        resetToDefault();
    else if (code == juce::KeyPress::returnKey && onTypeValueRequested != nullptr)
        onTypeValueRequested (*this);
    else
        return false;

    // True consumes the key; the false branch above lets other keys, such as letters, reach the
    // editor.
    return true;
}

juce::PopupMenu ParameterKnob::makeMenu()
{
    juce::PopupMenu menu;
    if (spec == nullptr)
        return menu;

    menu.addSectionHeader (spec->name + ": " + currentValueText());
    // The entry is greyed out when nothing listens for typed-value requests.
    menu.addItem (typeValueItem, juce::String::fromUTF8 ("Type a value\xe2\x80\xa6"), onTypeValueRequested != nullptr);
    menu.addItem (resetItem, "Reset to default (" + valueText (*spec, spec->defaultValue) + ")");
    return menu;
}

void ParameterKnob::menuItemChosen (int itemID)
{
    if (itemID == typeValueItem && onTypeValueRequested != nullptr)
        onTypeValueRequested (*this);
    else if (itemID == resetItem)
        resetToDefault();
}

void ParameterKnob::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu click (a right-click or the platform's equivalent) opens the menu and is kept
    // from the slider, so the value cannot move under the menu.
    pressOpenedMenu = e.mods.isPopupMenu() && spec != nullptr;

    if (! pressOpenedMenu)
    {
        juce::Slider::mouseDown (e);
        return;
    }

    // The menu answers asynchronously; the SafePointer becomes null if the knob is deleted while
    // the menu is up, and the callback then does nothing.
    juce::Component::SafePointer<ParameterKnob> safeThis (this);
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                              [safeThis] (int item)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->menuItemChosen (item);
                              });
}

void ParameterKnob::mouseDrag (const juce::MouseEvent& e)
{
    // The drag of a menu-opening press skips the slider, so it neither changes the value nor ends
    // a gesture that never began.
    if (! pressOpenedMenu)
        juce::Slider::mouseDrag (e);
}

void ParameterKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! pressOpenedMenu)
        juce::Slider::mouseUp (e);
    // Cleared on every release, so the next press decides afresh.
    pressOpenedMenu = false;
}

juce::String ParameterKnob::getTooltip()
{
    return spec != nullptr ? controlTooltip (*spec, currentValueText()) : juce::Slider::getTooltip();
}

double ParameterKnob::getValueFromText (const juce::String& text)
{
    // Assistive technology sets values as text: read it as a typed value, so "120 ms" works
    // and text that is not a number leaves the value alone.
    if (spec == nullptr)
        return juce::Slider::getValueFromText (text);

    const auto typed = parseTypedValue (*spec, text);
    // Whenever the parse reports no change, the current value is returned, so applying it changes
    // nothing.
    return typed.changesValue() ? (double) typed.value : getValue();
}

//==============================================================================
namespace
{
    // Presents the button as a checkable toggle whose value is the spec's text for its state;
    // press and toggle both go through triggerClick, so assistive actions behave exactly like a
    // click.
    class ParameterButtonHandler : public juce::AccessibilityHandler
    {
    public:
        explicit ParameterButtonHandler (ParameterButton& b)
            : AccessibilityHandler (b, juce::AccessibilityRole::toggleButton,
                                    juce::AccessibilityActions()
                                        .addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); })
                                        .addAction (juce::AccessibilityActionType::toggle, [&b] { b.triggerClick(); }),
                                    Interfaces { std::make_unique<ReadOnlyText> ([&b] { return b.currentValueText(); }) }),
              button (b)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            const auto state = AccessibilityHandler::getCurrentState().withCheckable();
            // Always checkable, checked only while the toggle is on.
            return button.getToggleState() ? state.withChecked() : state;
        }

        juce::String getHelp() const override { return button.getTooltip(); }

    private:

        ParameterButton& button;
    };
}

void ParameterButton::setParameter (const ParameterSpec& s)
{
    spec = &s;
    setTitle (s.name);
    setDescription (accessibleDescription (s));
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
}

juce::String ParameterButton::currentValueText() const
{
    // The toggle state maps to 1 or 0 so the spec formats it like any other value.
    return spec != nullptr ? valueText (*spec, getToggleState() ? 1.0f : 0.0f) : juce::String();
}

juce::String ParameterButton::getTooltip()
{
    return spec != nullptr ? controlTooltip (*spec, currentValueText()) : juce::TextButton::getTooltip();
}

std::unique_ptr<juce::AccessibilityHandler> ParameterButton::createAccessibilityHandler()
{
    return std::make_unique<ParameterButtonHandler> (*this);
}

//==============================================================================
namespace
{
    constexpr int entryWidth = 170;
    constexpr int fieldHeight = 22;
    constexpr int entryPadding = 4;
    constexpr int entryGap = 4;
    constexpr float noteFontHeight = 12.0f;
    constexpr int maximumTypedCharacters = 40;
}

ValueEntry::ValueEntry()
{
    setComponentID ("valueEntry");
    setVisible (false);
    // Hidden until show, and kept above its siblings so it draws over neighbouring knobs.
    setAlwaysOnTop (true);

    // Caps the typed text at 40 characters.
    field.setInputRestrictions (maximumTypedCharacters);
    field.setJustification (juce::Justification::centred);
    field.setSelectAllWhenFocused (true);
    field.setTitle ("Typed value");
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff212121));
    field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff888888));
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffff6666));
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xffff6666).withAlpha (0.4f));
    field.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    field.onReturnKey = [this] { submit(); };
    field.onEscapeKey = [this] { cancel(); };
    // Clicking elsewhere abandons the field, as in any text box that edits a control. The whole
    // window losing focus (another application, a host's window) leaves it open: it has the focus
    // again when the window comes back.
    field.onFocusLost = [this]
    {
        // A null focused component means the whole window lost focus, and the field stays open;
        // only focus moved to another control closes it, leaving that control its focus.
        if (editing && juce::Component::getCurrentlyFocusedComponent() != nullptr)
            close (false);
    };
    addAndMakeVisible (field);
}

ValueEntry::~ValueEntry()
{
    // Stops any note countdown so its callback cannot run once destruction has begun.
    stopTimer();
}

void ValueEntry::show (ParameterKnob& k)
{
    // Cancels a note still counting down from an earlier clamped entry, so it cannot close this
    // new field.
    stopTimer();
    knob = &k;
    message.clear();
    editing = true;

    field.setVisible (true);
    // Starts from the knob's current text, selected below, so typing replaces it.
    field.setText (k.currentValueText(), false);
    field.setDescription ("Type a value for " + k.getTitle());
    placeBeside (k);
    setVisible (true);
    toFront (false);
    field.grabKeyboardFocus();
    field.selectAll();
}

void ValueEntry::submit()
{
    // Ignored when not editing, so a Return arriving after the field has gone does nothing.
    if (! editing || knob == nullptr || knob->getParameter() == nullptr)
        return;

    const auto typed = parseTypedValue (*knob->getParameter(), field.getText());
    message = typed.message;

    // The reason can make the box taller, so it is placed again before the repaint.
    if (! typed.changesValue())
    {
        // Stays open with the reason, the text selected for another try.
        placeBeside (*knob);
        repaint();
        field.grabKeyboardFocus();
        field.selectAll();
        return;
    }

    // Applied before either ending, so the knob holds the new value whichever way the box closes.
    knob->setValueAsGesture (typed.value);

    // Taken exactly as typed: nothing to explain, so the box closes and focus returns to the knob.
    if (typed.outcome == TypedValue::Outcome::accepted)
    {
        close (true);
        return;
    }

    // Clamped: the field goes, a note tells what was set instead.
    editing = false;
    // Note-only state: with editing false, placeBeside sizes the box for the note alone and paint
    // draws the note from the top padding; the timer closes it after noteDurationMs.
    field.setVisible (false);
    placeBeside (*knob);
    repaint();
    knob->grabKeyboardFocus();
    startTimer (noteDurationMs);
}

void ValueEntry::cancel()
{
    close (true);
}

void ValueEntry::close (bool returnFocus)
{
    stopTimer();
    editing = false;
    message.clear();
    setVisible (false);

    // Focus goes back only on request and only while the knob is on screen.
    if (returnFocus && knob != nullptr && knob->isShowing())
        knob->grabKeyboardFocus();
}

void ValueEntry::timerCallback()
{
    // The knob already took focus in submit, so no focus is moved.
    close (false);
}

void ValueEntry::placeBeside (juce::Component& target)
{
    auto noteHeight = 0;
    if (message.isNotEmpty())
    {
        const auto width = (float) (entryWidth - 2 * entryPadding);
        // Without this look and feel the note gets room for four lines of 12 pixels, 48 in all,
        // matching the four lines the fallback paint allows.
        if (auto* kel = dynamic_cast<KelLookAndFeel*> (&getLookAndFeel()))
            noteHeight = (int) std::ceil (kel->layoutNote (message, width, noteFontHeight, false).getHeight());
        else
            noteHeight = 4 * (int) noteFontHeight;
    }

    // Padding on both sides, the field while editing, the note, and a gap only when field and note
    // share the box: editing alone is 8 + 22 = 30, editing with a 30-pixel note is 8 + 22 + 30 + 4
    // = 64, the note alone 8 + 30 = 38.
    const auto height = entryPadding * 2 + (editing ? fieldHeight : 0)
                        + (noteHeight > 0 ? noteHeight + (editing ? entryGap : 0) : 0);

    // Under the knob, or over it where the panel ends; always inside the panel.
    const auto knobArea = target.getBoundsInParent();
    // Centred under the knob with a 2-pixel gap; past the parent's bottom it moves above the knob,
    // and the constraint then shifts it inside, e.g. a knob centred at x 45 gives a left edge of
    // -40, moved to 0.
    juce::Rectangle<int> area (knobArea.getCentreX() - entryWidth / 2, knobArea.getBottom() + 2, entryWidth, height);
    if (auto* parent = getParentComponent())
    {
        if (area.getBottom() > parent->getHeight())
            area.setY (knobArea.getY() - height - 2);
        area = area.constrainedWithin (parent->getLocalBounds());
    }

    setBounds (area);
    // Called directly so the field is laid out even when setBounds leaves the size unchanged.
    resized();
}

void ValueEntry::resized()
{
    // The field always sits at the top; in the note state it is hidden, so its bounds there do not
    // matter.
    field.setBounds (entryPadding, entryPadding, getWidth() - 2 * entryPadding, fieldHeight);
}

void ValueEntry::paint (juce::Graphics& g)
{
    auto noteArea = getLocalBounds().reduced (entryPadding);
    // While editing, the note sits under the field and the gap, matching the height placeBeside
    // reserved.
    if (editing)
        noteArea.removeFromTop (fieldHeight + entryGap);

    if (auto* kel = dynamic_cast<KelLookAndFeel*> (&getLookAndFeel()))
    {
        kel->drawNoteBackground (g, getLocalBounds().toFloat());
        if (message.isNotEmpty())
            kel->layoutNote (message, (float) noteArea.getWidth(), noteFontHeight, false).draw (g, noteArea.toFloat());
        return;
    }

    // Fallback without the custom look and feel: a plain box with up to four lines of note text.
    g.fillAll (juce::Colours::darkgrey);
    g.setColour (juce::Colours::white);
    g.setFont (noteFontHeight);
    g.drawFittedText (message, noteArea, juce::Justification::topLeft, 4);
}

} // namespace tarvock
