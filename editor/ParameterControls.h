#pragma once

#include "editor/TypedValue.h"
#include "plugin/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvock
{

/** What pointing at a control tells: its name, its band and frequency range where it has one,
    its current value and what it does. The same words are the control's help for assistive
    technology. */
juce::String controlTooltip (const ParameterSpec&, const juce::String& currentValueText);

/** A knob bound to one parameter of the table. Beyond dragging (and double-click or Alt-click
    for the default, which the framework does) it takes the keyboard and a typed value:

    - Up/Right and Down/Left: a step (a hundredth of the travel); with Shift a fine step (the
      parameter's smallest); Page Up/Page Down a coarse step (a tenth); Home/End the ends;
      Delete/Backspace the default; Enter asks for a typed value;
    - right-click: a menu with the name and value, "Type a value..." and "Reset to default".

    Every change made here is one gesture, so a host records it as one automation move and the
    undo history as one step. Keys it does not use go on to its parents and the host. */
class ParameterKnob : public juce::Slider
{
public:
    ParameterKnob() = default;

    /** Names the knob after its parameter (title, description, help, value text). */
    void setParameter (const ParameterSpec&);
    const ParameterSpec* getParameter() const noexcept { return spec; }

    /** Called when the user asks to type a value (Enter, or the menu). */
    std::function<void (ParameterKnob&)> onTypeValueRequested;

    /** Sets a plain value as one complete gesture. */
    void setValueAsGesture (double plainValue);
    void resetToDefault();

    /** The parameter's own text for the knob's current value. */
    juce::String currentValueText();

    enum MenuItem
    {
        typeValueItem = 1,
        resetItem
    };

    juce::PopupMenu makeMenu();
    void menuItemChosen (int itemID);

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;
    double getValueFromText (const juce::String&) override;

private:
    const ParameterSpec* spec = nullptr;
    // A right-button press opens the menu and must not also drag the knob.
    bool pressOpenedMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};

/** A toggle button bound to one switch of the table, named after it, whose value for assistive
    technology is the parameter's own text. */
class ParameterButton : public juce::TextButton
{
public:
    ParameterButton() = default;

    void setParameter (const ParameterSpec&);
    const ParameterSpec* getParameter() const noexcept { return spec; }

    juce::String currentValueText() const;
    juce::String getTooltip() override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const ParameterSpec* spec = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterButton)
};

/** The field for a typed value, shown beside the knob it belongs to, on the editor's zoomed
    panel. Enter takes the text: a number (with or without its unit) sets the knob as one
    gesture and closes the field; a value out of range is set to the nearest end and a note
    says so for a moment; anything else changes nothing and the field says why and stays.
    Escape or moving the focus away closes it unchanged. */
class ValueEntry : public juce::Component,
                   private juce::Timer
{
public:
    ValueEntry();
    ~ValueEntry() override;

    /** Opens the field for a knob (a sibling on the same parent), holding its current value. */
    void show (ParameterKnob&);

    /** Takes the text as Enter does. */
    void submit();
    void cancel();

    bool isEditing() const noexcept { return editing; }
    juce::TextEditor& getField() noexcept { return field; }
    /** Why the last text was refused, or what a clamped value became; empty otherwise. */
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int noteDurationMs = 2500;

private:
    void timerCallback() override;
    void close (bool returnFocus);
    void placeBeside (juce::Component&);

    juce::TextEditor field;
    juce::Component::SafePointer<ParameterKnob> knob;
    juce::String message;
    bool editing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueEntry)
};

} // namespace tarvock
