#pragma once

#include "assets/Assets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvock
{

/** What sets the two looks apart: their pictures (each at its own size or, given true, at twice
    its size) and where button text sits. */
struct KelStyle
{
    assets::Blob (*knobStrip) (bool large);
    assets::Blob (*buttonOn) (bool large);
    assets::Blob (*buttonOff) (bool large);
    juce::Point<int> textShift; ///< added to the framework's text indents (left, top)
    int maxTextLines;
};

/** Where a text button's label goes, and in how many lines at most. */
struct TextPlacement
{
    juce::Rectangle<int> area;
    int maxLines = 1;
};

/** The behaviour both look-and-feel classes share: bitmap knobs and buttons, the embedded faces,
    flat dark popups. Each class owns one and forwards its overrides to it, so neither class has
    to derive from the other. Message thread only. */
class KelLook
{
public:
    explicit KelLook (const KelStyle&);

    /** Filmstrip frame for a slider position 0..1: any position above 0 shows at least frame 1. */
    static int knobFrame (int frameCount, double position);

    /** Where a knob's frame is drawn inside the slider's rotary area. */
    static juce::Rectangle<int> knobDestination (int x, int y, int width, int height);

    /** Text area of a button of the given size under the given style. */
    static TextPlacement buttonText (const KelStyle&, int width, int height, bool connectedOnLeft, bool connectedOnRight);

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&);
    void drawButtonBackground (juce::Graphics&, juce::Button&);
    juce::Font getTextButtonFont();
    void drawButtonText (juce::Graphics&, juce::TextButton&);
    juce::Font getAlertWindowMessageFont();
    void drawBubble (juce::Graphics&, const juce::Rectangle<float>& body);
    void drawPopupMenuBackground (juce::Graphics&, int width, int height);
    juce::Font getPopupMenuFont();
    void drawComboBox (juce::Graphics&, int width, int height, juce::ComboBox&);
    juce::Font getComboBoxFont();
    void positionComboBoxText (juce::ComboBox&, juce::Label&);
    juce::Font getLabelFont();
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position);
    juce::Font getSliderPopupFont();

    static constexpr float buttonFontHeight = 10.0f;
    static constexpr float defaultFontHeight = 14.0f;

private:
    const KelStyle& style;

    juce::Typeface::Ptr textTypeface;
    juce::Typeface::Ptr monoTypeface;
    juce::Colour comboBackgroundColour { 0xff212121 };
    juce::Colour popupBackgroundColour { 0xff616161 };
};

/** The standard look: dark knobs with a silver ring, square LED buttons. */
class KelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelLookAndFeel();

    static const KelStyle style;

    /** Text area of a text button of this size in this look. */
    static TextPlacement buttonText (int width, int height, bool connectedOnLeft = false, bool connectedOnRight = false);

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

private:
    KelLook look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelLookAndFeel)
};

/** The large look: brushed-metal knobs with a knurled skirt, grille panel toggles. */
class KelLookAndFeelBig : public juce::LookAndFeel_V4
{
public:
    KelLookAndFeelBig();

    static const KelStyle style;

    /** Text area of a text button of this size in this look. */
    static TextPlacement buttonText (int width, int height, bool connectedOnLeft = false, bool connectedOnRight = false);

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

private:
    KelLook look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelLookAndFeelBig)
};

} // namespace tarvock
