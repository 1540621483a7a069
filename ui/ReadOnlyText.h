#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvock
{

/** A value assistive technology reads and cannot set: the text a function gives at the moment it
    is asked (a parameter's text, the meter's summary, the preset's name). */
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textNow) : read (std::move (textNow)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return read(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> read;
};

} // namespace tarvock
