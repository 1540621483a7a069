#pragma once

#include "editor/EditorLayout.h"
#include "editor/ParameterControls.h"
#include "editor/PresetBar.h"
#include "plugin/PluginProcessor.h"
#include "ui/DigiDisplay.h"
#include "ui/KelLookAndFeel.h"
#include "ui/ScrollMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The plug-in window: a 980 x 409 panel with the global knobs, the per-band knobs and solo
    buttons of the detail view, two loudness readouts and the scrolling band meter, shown at the
    user's zoom (75 to 200 %, from the header's right-click menu or a corner drag).

    Everything lives on one child component, "panel", which is always laid out at 980 x 409 and
    carries the zoom as its transform, so the layout at any zoom is the 100 % layout times the zoom.
    The editor's own transform stays free for the host's scale factor. Pictures come from the
    twice-as-large set whenever the two together (and the display's density) show them larger.

    Every control talks to its parameter only through the framework's attachments. Bypass and the
    view are two hidden toggle buttons bound to "bypass" and "detail"; the meter clicks them. Each
    control's component ID is its parameter ID, and the displays are "input", "output" and
    "meter" (all children of "panel"), so a host-less caller can find them. The zoom is kept by
    the processor, not as a parameter, and so is whether tooltips show.

    Keyboard: Tab and Shift+Tab go through the global knobs, the compression and then the
    saturation knobs A to P, the solo buttons and the meter (the controls of the view shown);
    each knob and the meter take their own keys (ParameterKnob, ScrollMeter), and every key none
    of them uses goes on to the host. Message thread only. */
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

    /** Resizes the window to show the panel at this zoom (brought into 75..200 %). */
    void setZoom (float zoom);
    float getZoom() const { return zoom; }

    /** The header's menu: the zoom steps, the current one ticked (item IDs are the percentages),
        and the tooltip switch. */
    static juce::PopupMenu makeHeaderMenu (float currentZoom, bool tooltipsShown);
    static constexpr int tooltipsMenuItem = 1000;

    /** Tooltips on or off; remembered by the processor, so the state keeps it. */
    void setTooltipsShown (bool);
    bool areTooltipsShown() const noexcept { return tooltipWindow != nullptr; }

    /** Undo (Ctrl+Z, Cmd+Z on macOS) and redo (with Shift), and Tab into the controls while the
        window itself has the focus; every other key goes on to the host. */
    bool keyPressed (const juce::KeyPress&) override;

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 22;
    static constexpr int popupHoverTimeoutMs = 1000;
    static constexpr int tooltipDelayMs = 800;

private:
    /** The whole 980 x 409 face of the window, scaled by the zoom. */
    class Panel : public juce::Component
    {
    public:
        explicit Panel (TarvockAudioProcessorEditor& e) : editor (e) {}
        void paint (juce::Graphics& g) override { editor.paintPanel (g); }
        void mouseDown (const juce::MouseEvent& e) override { editor.panelMouseDown (e); }

    private:
        TarvockAudioProcessorEditor& editor;
    };

    /** A knob and the attachment that binds it; the attachment goes first on the way out. */
    struct SliderSlot
    {
        tarvock::ParameterKnob slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    /** A toggle button and the attachment that binds it; the attachment goes first on the way out. */
    struct ButtonSlot
    {
        tarvock::ParameterButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    void setupControls();
    void setFocusOrder();
    void setupSlider (SliderSlot&, bool visible, juce::LookAndFeel&, const juce::String& parameterID);
    void setupButton (ButtonSlot&, bool visible, juce::Button::Listener&, juce::LookAndFeel&,
                      const juce::String& text, const juce::String& parameterID);

    void paintPanel (juce::Graphics&);
    void panelMouseDown (const juce::MouseEvent&);
    void placeViewDependentControls (const tarvock::EditorLayout&);
    void showBandControls (bool visible);
    void refreshOutputReadout (bool bypassed);

    TarvockAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterTree;

    // Declared before every control that uses them, so they are destroyed after all of them.
    tarvock::KelLookAndFeel kelLookAndFeel;
    tarvock::KelLookAndFeel kelLookAndFeelBig { tarvock::KelStyle::big };

    // Parent of every control below, so it goes after them.
    Panel panel { *this };
    float zoom = 1.0f;

    std::array<SliderSlot, tarvock::numBands> compSliders;
    SliderSlot releaseSlider;
    SliderSlot floorSlider;
    SliderSlot compMixSlider;
    std::array<SliderSlot, tarvock::numBands> satSliders;
    SliderSlot satMixSlider;

    ButtonSlot bypassButton;
    ButtonSlot detailButton;
    std::array<ButtonSlot, tarvock::numBands> soloButtons;

    tarvock::PresetBar presetBar { processor };

    tarvock::DigiDisplay inputDisplay;
    tarvock::DigiDisplay outputDisplay;
    tarvock::ScrollMeter scrollMeter;
    tarvock::ValueEntry valueEntry;
    // On the panel, so tips are zoomed (and drawn sharp) with everything else. Null while off.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    // Filled on every tick and handed to the meter; kept here so a tick allocates nothing.
    tarvock::MeterFrame meterFrame;

    int displayTick = 0;
    int showOutputNext = 0;
    int repaintTick = 0;

    juce::Image detailBackground;
    juce::Image overviewBackground;
    // Decoded on the first paint that needs them (zoomed, scaled by the host or on a dense display).
    juce::Image largeDetailBackground;
    juce::Image largeOverviewBackground;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvockAudioProcessorEditor)
};
