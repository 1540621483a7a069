#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvock
{

/** One line of cyan monospaced text on a black glass panel. Passive: the owner writes `text`
    and repaints; the readout neither formats numbers nor takes mouse input. Message thread only. */
class DigiDisplay : public juce::Component
{
public:
    DigiDisplay();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The line shown; empty shows the bare panel. */
    juce::String text;

private:
    juce::Typeface::Ptr monoTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DigiDisplay)
};

} // namespace tarvock
