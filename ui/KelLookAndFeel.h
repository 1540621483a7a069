#pragma once

#include "assets/Assets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvock
{

/** What sets the two sizes of the look apart: their pictures (each at its own size or, given
    true, at twice its size) and where button text sits. */
struct KelStyle
{
    assets::Blob (*knobStrip) (bool large);
    assets::Blob (*buttonOn) (bool large);
    assets::Blob (*buttonOff) (bool large);
    juce::Point<int> textShift; ///< added to the framework's text indents (left, top)
    int maxTextLines;

    /** Dark knobs with a silver ring, square LED buttons: the global knobs and the solo buttons. */
    static const KelStyle standard;
    /** Brushed-metal knobs with a knurled skirt, grille panel toggles: the band knobs. */
    static const KelStyle big;
};

/** Where a text button's label goes, and in how many lines at most. */
struct TextPlacement
{
    juce::Rectangle<int> area;
    int maxLines = 1;
};

/** The editor's look, in one of its two sizes: bitmap knobs and buttons from the style's
    pictures (the twice-as-large set when drawn larger than 100 %), the embedded faces, flat dark
    popups. Everything it does not override is the framework's. Message thread only. */
class KelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit KelLookAndFeel (const KelStyle& = KelStyle::standard);

    const KelStyle& getStyle() const noexcept { return style; }

    /** Filmstrip frame for a slider position 0..1: any position above 0 shows at least frame 1. */
    static int knobFrame (int frameCount, double position);

    /** Where a knob's frame is drawn inside the slider's rotary area. */
    static juce::Rectangle<int> knobDestination (int x, int y, int width, int height);

    /** Text area of a text button of the given size under the given style. */
    static TextPlacement buttonText (const KelStyle&, int width, int height, bool connectedOnLeft = false,
                                     bool connectedOnRight = false);

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    juce::Font getTextButtonFont (juce::TextButton&, int) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    juce::Font getAlertWindowMessageFont() override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>&, const juce::Rectangle<float>&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool, int, int, int, int, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float, float, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /** Tooltips and the typed-value field's notes: the popups' flat grey with the text face;
        the first line of a tooltip (the control's name) brighter than the rest. */
    juce::TextLayout layoutNote (const juce::String& text, float maxWidth, float fontHeight, bool firstLineIsHeading);
    void drawNoteBackground (juce::Graphics&, juce::Rectangle<float> area);
    juce::Rectangle<int> getTooltipBounds (const juce::String&, juce::Point<int>, juce::Rectangle<int>) override;
    void drawTooltip (juce::Graphics&, const juce::String&, int width, int height) override;

    /** The ring around the control that has the keyboard focus: on the control's parent, so it
        is scaled with the panel and stays sharp at every zoom. */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent (juce::Component&) override;

    static constexpr float tooltipFontHeight = 13.0f;
    static constexpr float tooltipMaxWidth = 300.0f;
    static constexpr float notePadding = 6.0f;
    static constexpr int focusRingGap = 3;

    static constexpr float buttonFontHeight = 10.0f;
    static constexpr float defaultFontHeight = 14.0f;

private:
    const KelStyle& style;

    juce::Typeface::Ptr textTypeface;
    juce::Typeface::Ptr monoTypeface;
    juce::Colour comboBackgroundColour { 0xff212121 };
    juce::Colour popupBackgroundColour { 0xff616161 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelLookAndFeel)
};

} // namespace tarvock
