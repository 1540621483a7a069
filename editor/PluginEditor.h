#pragma once

#include "editor/EditorLayout.h"
#include "plugin/PluginProcessor.h"
#include "ui/DigiDisplay.h"
#include "ui/KelLookAndFeel.h"
#include "ui/ScrollMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The plug-in window: a fixed 980 x 409 panel with the global knobs, the per-band knobs and solo
    buttons of the detail view, two loudness readouts and the scrolling band meter.

    Every control talks to its parameter only through the framework's attachments. Bypass and the
    view are two hidden toggle buttons bound to "bypass" and "detail"; the meter clicks them. Each
    control's component ID is its parameter ID, and the displays are "input", "output" and
    "meter", so a host-less caller can find them. Message thread only. */
class TarvockAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Button::Listener,
                                    public juce::ChangeListener,
                                    public juce::Timer
{
public:
    TarvockAudioProcessorEditor (TarvockAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TarvockAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 22;
    static constexpr int popupHoverTimeoutMs = 1000;

private:
    /** A knob and the attachment that binds it; the attachment goes first on the way out. */
    struct SliderSlot
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    /** A toggle button and the attachment that binds it; the attachment goes first on the way out. */
    struct ButtonSlot
    {
        juce::TextButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    void setupControls();
    void setupSlider (SliderSlot&, bool visible, juce::LookAndFeel&, const juce::String& parameterID);
    void setupButton (ButtonSlot&, bool visible, juce::Button::Listener&, juce::LookAndFeel&,
                      const juce::String& text, const juce::String& parameterID);

    void placeViewDependentControls (const tarvock::EditorLayout&);
    void showBandControls (bool visible);
    void refreshOutputReadout (bool bypassed);

    TarvockAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterTree;

    // Declared before every control that uses them, so they are destroyed after all of them.
    tarvock::KelLookAndFeel kelLookAndFeel;
    tarvock::KelLookAndFeelBig kelLookAndFeelBig;

    std::array<SliderSlot, tarvock::numBands> compSliders;
    SliderSlot releaseSlider;
    SliderSlot floorSlider;
    SliderSlot compMixSlider;
    std::array<SliderSlot, tarvock::numBands> satSliders;
    SliderSlot satMixSlider;

    ButtonSlot bypassButton;
    ButtonSlot detailButton;
    std::array<ButtonSlot, tarvock::numBands> soloButtons;

    tarvock::DigiDisplay inputDisplay;
    tarvock::DigiDisplay outputDisplay;
    tarvock::ScrollMeter scrollMeter;

    int displayTick = 0;
    int showOutputNext = 0;
    int repaintTick = 0;

    juce::Image detailBackground;
    juce::Image overviewBackground;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvockAudioProcessorEditor)
};
