/*
 * Draws the panel's controls from cached pictures and embedded fonts. Buttons show a lit or unlit
 * picture chosen by toggle state, rotary sliders show one square frame of a vertical strip picked
 * from the value, and tooltips are notes whose first line is a heading. KelStyle bundles the
 * pictures, text shift and line limit for a look, and the static helpers knobFrame,
 * knobDestination and buttonText do the geometry without a Graphics context, so the drawing
 * methods and any caller get the same numbers. Font requests create typefaces and keep the latest
 * in a member, so the look and feel holds a reference to each face it hands out.
 */
#include "ui/KelLookAndFeel.h"

#include <cmath>

namespace tarvock
{

namespace
{
    const juce::Colour buttonTextOn (0xffff6666);
    const juce::Colour buttonTextOff (0xffb2b2b2);
    const juce::Colour noteHeadingColour (0xffffffff);
    const juce::Colour noteTextColour (0xffe0e0e0);
    const juce::Colour noteOutlineColour (0xff3a3a3a);
    // The lit LEDs' red: the panel's one accent colour, clear on its dark faces and metal.
    const juce::Colour focusRingColour (0xffff6666);
    constexpr float focusRingThickness = 2.0f;
    constexpr float bubbleCorner = 2.0f;
    constexpr float arrowThickness = 2.0f;
    constexpr float arrowAlphaEnabled = 0.9f;
    constexpr float arrowAlphaDisabled = 0.2f;

    /** A picture from the framework's image cache, from the large set when the context draws on
        more device pixels than the picture's own size has (falling back to the normal one). */
    juce::Image pictureFor (juce::Graphics& g, assets::Blob (*blob) (bool))
    {
        // The blob function takes true for the large picture set; an invalid large image falls
        // through to the normal one.
        if (assets::wantsLargePictures (g))
            if (auto large = assets::cachedImage (blob (true)); large.isValid())
                return large;
        return assets::cachedImage (blob (false));
    }

    /** A fresh typeface, or the framework's own when the embedded font is missing. */
    juce::Typeface::Ptr freshTextTypeface (const juce::Font& requested)
    {
        // A null result from the embedded font is replaced by the framework's typeface for the
        // requested font, so callers never get null here.
        if (auto face = assets::createTextTypeface())
            return face;
        return juce::Font::getDefaultTypefaceForFont (requested);
    }
}

// Each look pairs its own knob strip with its own pair of lit and unlit pictures, plus the shift
// and line limit buttonText applies.
const KelStyle KelStyle::standard { assets::knobStrip, assets::buttonLit, assets::buttonUnlit, { -7, -2 }, 2 };
const KelStyle KelStyle::big { assets::bigKnobStrip, assets::toggleLit, assets::toggleUnlit, { -5, 0 }, 1 };

KelLookAndFeel::KelLookAndFeel (const KelStyle& s)
    : style (s),
      textTypeface (assets::createTextTypeface())
{
}

int KelLookAndFeel::knobFrame (int frameCount, double position)
{
    // An empty or missing strip has no frames; returning 0 keeps the source rectangle at the top
    // of the image.
    if (frameCount <= 0)
        return 0;

    // Ceiling, so the knob leaves its rest picture as soon as the value leaves its minimum.
    const auto frame = std::ceil ((double) (frameCount - 1) * position);
    if (! (frame > 0.0)) // also catches a non-finite position
        return 0;
    // Worked: 128 frames at position 0.001 gives ceil(0.127) = 1, the first frame off rest;
    // position 1 gives 127, and anything above 1 is clamped to 127.
    return (int) juce::jmin (frame, (double) (frameCount - 1));
}

juce::Rectangle<int> KelLookAndFeel::knobDestination (int x, int y, int width, int height)
{
    // The half-pixel trim keeps the knob inside the bounds. Worked: 40 by 30 at (0, 0) gives r =
    // 14.5 and a 28-pixel square at (4, 0), since the casts truncate toward zero.
    const auto r = juce::jmin (0.5f * (float) width, 0.5f * (float) height) - 0.5f;
    const auto d = 2 * (int) r;
    return { (int) ((float) x - 1.0f + 0.5f * (float) width - r),
             (int) ((float) y - 1.0f + 0.5f * (float) height - r),
             juce::jmax (0, d), juce::jmax (0, d) };
}

TextPlacement KelLookAndFeel::buttonText (const KelStyle& s, int width, int height, bool connectedOnLeft, bool connectedOnRight)
{
    // The framework's own indents for a text button, shifted to clear each look's LED.
    const auto corner = juce::jmin (width, height) / 2;
    // Worked: for a 60 by 20 button standing alone, corner is 10, each side indent is at most 2 +
    // 10 / 2 = 7, and the vertical indent is min(4, 6) = 4, leaving 12 pixels of height before the
    // style's shift.
    const auto fontHeight = juce::roundToInt (buttonFontHeight * 0.6f);
    // A side joined to a neighbour gets the smaller quarter-corner indent, as the framework's text
    // button does.
    const auto left = juce::jmin (fontHeight, 2 + corner / (connectedOnLeft ? 4 : 2));
    const auto right = juce::jmin (fontHeight, 2 + corner / (connectedOnRight ? 4 : 2));
    const auto indent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));

    return { { left + s.textShift.x, indent + s.textShift.y, width - left - right, height - 2 * indent }, s.maxTextLines };
}

juce::Typeface::Ptr KelLookAndFeel::getTypefaceForFont (const juce::Font& requested)
{
    // Each request replaces the stored face, so the member keeps the most recently returned
    // typeface referenced for as long as this look and feel exists.
    textTypeface = freshTextTypeface (requested);
    return textTypeface;
}

void KelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto image = pictureFor (g, button.getToggleState() ? style.buttonOn : style.buttonOff);
    // A missing picture draws nothing, leaving the button's area unpainted.
    if (image.isValid())
        g.drawImage (image, 0, 0, button.getWidth(), button.getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

juce::Font KelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Uses whatever face the member holds at the time, which later font requests may have
    // replaced.
    return assets::makeFont (textTypeface, buttonFontHeight);
}

void KelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Not dimmed when disabled: the LED image already tells the state.
    g.setColour (button.getToggleState() ? buttonTextOn : buttonTextOff);

    const auto placement = buttonText (style, button.getWidth(), button.getHeight(),
                                       button.isConnectedOnLeft(), button.isConnectedOnRight());
    // A button too narrow for its indents gets no text rather than text in an empty or inverted
    // area.
    if (placement.area.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), placement.area, juce::Justification::centred, placement.maxLines, 0.0f);
}

juce::Font KelLookAndFeel::getAlertWindowMessageFont()
{
    return assets::makeFont (textTypeface, defaultFontHeight);
}

void KelLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&, const juce::Rectangle<float>& body)
{
    g.setColour (popupBackgroundColour);
    g.fillRoundedRectangle (body, bubbleCorner);
}

void KelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (popupBackgroundColour);
    g.fillRect (0, 0, width, height);
}

juce::Font KelLookAndFeel::getPopupMenuFont()
{
    textTypeface = assets::createTextTypeface();
    return assets::makeFont (textTypeface, defaultFontHeight);
}

void KelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Square corners inside property panels, so the box meets the panel's rows edge to edge.
    const auto corner = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 1.0f;
    g.setColour (comboBackgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);

    // Integer halving, so for a height of 21 the centre line is 10 and the chevron spans rows 8 to
    // 13.
    const auto cy = (float) (height / 2);
    const auto w = (float) width;
    juce::Path arrow;
    // The chevron is 14 pixels wide, from 27 to 13 pixels left of the right edge, independent of
    // the box's height.
    arrow.startNewSubPath (w - 27.0f, cy - 2.0f);
    arrow.lineTo (w - 20.0f, cy + 3.0f);
    arrow.lineTo (w - 13.0f, cy - 2.0f);

    // Disabled boxes keep the arrow faintly visible rather than hiding it.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? arrowAlphaEnabled : arrowAlphaDisabled));
    g.strokePath (arrow, juce::PathStrokeType (arrowThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font KelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    textTypeface = assets::createTextTypeface();
    return assets::makeFont (textTypeface, defaultFontHeight);
}

void KelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Full width: the text may run under the arrow rather than be cut short.
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    // The label's font comes from the same call the box would use, so the shown text and the popup
    // list share one face.
    label.setFont (getComboBoxFont (box));
}

juce::Font KelLookAndFeel::getLabelFont (juce::Label&)
{
    // Labels get the monospaced face, unlike the other text here, and the new face replaces the
    // stored one on every call.
    monoTypeface = assets::createMonoTypeface();
    return assets::makeFont (monoTypeface, defaultFontHeight);
}

void KelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float, juce::Slider&)
{
    // Frames are square whatever the set, so the frame count and the source rectangle follow
    // from the strip itself.
    const auto strip = pictureFor (g, style.knobStrip);
    // Width is read before the validity check; an invalid image is rejected by either condition.
    const auto side = strip.getWidth();
    if (! strip.isValid() || side <= 0)
        return;

    // Integer division drops any partial frame at the bottom of the strip.
    const auto frame = knobFrame (strip.getHeight() / side, (double) position);
    const auto to = knobDestination (x, y, width, height);
    g.drawImage (strip, to.getX(), to.getY(), to.getWidth(), to.getHeight(), 0, frame * side, side, side);
}

juce::Font KelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    textTypeface = assets::createTextTypeface();
    return assets::makeFont (textTypeface, defaultFontHeight);
}

juce::TextLayout KelLookAndFeel::layoutNote (const juce::String& text, float maxWidth, float fontHeight, bool firstLineIsHeading)
{
    // Tooltips can be laid out before any font request has filled the member, so a face is made on
    // demand.
    if (textTypeface == nullptr)
        textTypeface = assets::createTextTypeface();
    const auto font = assets::makeFont (textTypeface, fontHeight);

    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::topLeft);

    if (firstLineIsHeading && text.containsChar ('\n'))
    {
        // The newline stays with the heading, so the body starts on its own line and the split
        // text reads the same as the whole.
        attributed.append (text.upToFirstOccurrenceOf ("\n", true, false), font, noteHeadingColour);
        attributed.append (text.fromFirstOccurrenceOf ("\n", false, false), font, noteTextColour);
    }
    else
    {
        // Without a newline the whole text takes the heading colour when a heading is asked for.
        attributed.append (text, font, firstLineIsHeading ? noteHeadingColour : noteTextColour);
    }

    juce::TextLayout layout;
    layout.createLayout (attributed, maxWidth);
    return layout;
}

void KelLookAndFeel::drawNoteBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (popupBackgroundColour);
    g.fillRoundedRectangle (area, bubbleCorner);
    g.setColour (noteOutlineColour);
    g.drawRoundedRectangle (area.reduced (0.5f), bubbleCorner, 1.0f);
}

juce::Rectangle<int> KelLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> position, juce::Rectangle<int> parentArea)
{
    // Must use the same width, font height and heading flag as drawTooltip, or the drawn note
    // would wrap differently from the bounds measured here.
    const auto layout = layoutNote (text, tooltipMaxWidth, tooltipFontHeight, true);
    const auto w = (int) std::ceil (layout.getWidth() + 2.0f * notePadding);
    const auto h = (int) std::ceil (layout.getHeight() + 2.0f * notePadding);

    // Beside the pointer, on the side of the window with more room.
    return juce::Rectangle<int> (position.x > parentArea.getCentreX() ? position.x - (w + 12) : position.x + 16,
                                 position.y > parentArea.getCentreY() ? position.y - (h + 8) : position.y + 16,
                                 w, h)
        .constrainedWithin (parentArea);
}

void KelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> area ((float) width, (float) height);
    drawNoteBackground (g, area);
    // Subtracting the padding on both sides matches the 2 * notePadding added in getTooltipBounds,
    // so the text wraps at tooltipMaxWidth again.
    layoutNote (text, area.getWidth() - 2.0f * notePadding, tooltipFontHeight, true).draw (g, area.reduced (notePadding));
}

std::unique_ptr<juce::FocusOutline> KelLookAndFeel::createFocusOutlineForComponent (juce::Component& target)
{
    struct Ring : public juce::FocusOutline::OutlineWindowProperties
    {
        explicit Ring (bool roundIn) : round (roundIn) {}

        juce::Rectangle<int> getOutlineBounds (juce::Component& c) override
        {
            // In the control's own units, so the gap and the line scale with the zoom.
            return c.localAreaToGlobal (c.getLocalBounds().expanded (focusRingGap));
        }

        void drawOutline (juce::Graphics& g, int width, int height) override
        {
            // Inset by half the stroke so the whole line falls inside the outline window instead
            // of being clipped at its edges.
            const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f * focusRingThickness);
            g.setColour (focusRingColour);
            if (round)
                g.drawEllipse (area.withSizeKeepingCentre (juce::jmin (area.getWidth(), area.getHeight()),
                                                           juce::jmin (area.getWidth(), area.getHeight())),
                               focusRingThickness);
            else
                g.drawRoundedRectangle (area, 3.0f, focusRingThickness);
        }

        bool round;
    };

    // Only sliders get the round ring; every other component gets the rounded rectangle.
    const auto isKnob = dynamic_cast<juce::Slider*> (&target) != nullptr;
    return std::make_unique<juce::FocusOutline> (std::make_unique<Ring> (isKnob));
}

} // namespace tarvock
