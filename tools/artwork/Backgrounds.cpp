/*
 * Builds the editor background picture and the alignment composite. paintBase fills the title bar
 * and spun-aluminium panel pixel by pixel at the requested scale. makeBackground then sets a
 * transform from window coordinates to picture pixels. It paints the title bar, knob scales,
 * captions and readout bezels, then either the detail view's band seats and headings or the
 * overview's captions, with the meter strip and crossover labels in both. Every painting helper
 * works in window coordinates, so it relies on that transform being set first. makeComposite draws
 * a finished background and the control pictures at their layout bounds in a window-size image,
 * optionally outlining each layout rectangle.
 */
#include "Artwork.h"
#include "Layout.h"
#include "Painting.h"

#include <cmath>

namespace tarvock::artwork
{

namespace
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    constexpr int pictureWidth = 1960, pictureHeight = 819;
    constexpr float titleBarHeight = 50.0f; // window pixels

    const juce::Colour ink (0xff222428);
    const juce::Colour softInk (0xff34373c);
    const juce::Colour engraveLight = juce::Colours::white.withAlpha (0.42f);
    const juce::Colour accentRed (0xffe0281c);

    /** Spun aluminium with circular grain, and the title bar above it. Picture coordinates of the
        scale-1 picture; the fine grain is per pixel of the picture made. */
    juce::Image paintBase (int scale)
    {
        const auto k = (float) scale;
        // Converts window units to scale-1 picture units vertically, so the title bar's height in
        // window pixels becomes barBottom in picture units, the units the per-pixel test below
        // compares in.
        const auto scaleY = (float) pictureHeight / layout::windowHeight;
        const auto barBottom = titleBarHeight * scaleY;
        // The lathe centre sits mid-width and 55% of the way down the panel below the bar, so the
        // circular grain is centred on the panel rather than on the whole picture.
        const float spinX = pictureWidth * 0.5f, spinY = barBottom + (pictureHeight - barBottom) * 0.55f;

        return renderPerPixel (pictureWidth * scale, pictureHeight * scale, [&] (int x, int y)
        {
            // Maps the centre of each output pixel back to scale-1 picture coordinates: at scale
            // 2, pixel x = 3 gives fx = 1.75. At scale 1 dividing by 1 is exact, so that picture
            // keeps its arithmetic. The hash01 terms still take x and y, so grain stays one pixel
            // of the picture made.
            const auto fx = ((float) x + 0.5f) / k, fy = ((float) y + 0.5f) / k;

            if (fy < barBottom)
            {
                // Dark anodised bar with a faint horizontal brush.
                const auto t = fy / barBottom;
                // Noise stretched 140 units horizontally and barely at all vertically gives
                // streaks running along the bar.
                const auto brush = valueNoise (fx / 140.0f, fy * 0.9f, 71) - 0.5f;
                const auto level = 0.145f - 0.05f * t + 0.012f * brush + (hash01 (x, y, 72) - 0.5f) * 0.012f;
                return Shade { level, level * 1.01f, level * 1.06f, 1.0f };
            }

            const auto dx = fx - spinX, dy = fy - spinY;
            const auto r = std::hypot (dx, dy);
            const auto angle = std::atan2 (dy, dx);

            // Fine rings whose brightness drifts along the circle (streaks tens of pixels long),
            // over a coarser band pattern, like metal turned on a lathe.
            const auto fine = [&] (float radius, int seed, float streak)
            {
                // Each whole unit of radius is one ring, and period is how many noise cells go
                // round it, so each cell is about streak units long. With radius 450 and streak
                // 90, period is (int) 31.4 = 31. The floor of 8 keeps rings near the centre from
                // having too few cells.
                const auto row = (int) std::floor (radius);
                const auto period = juce::jmax (8, (int) (2.0f * pi * (float) row / streak));
                // atan2 returns -pi..pi, so dividing by 2 pi and adding 0.5 maps the angle onto
                // 0..1, then onto 0..period round the ring.
                const auto along = (angle / (2.0f * pi) + 0.5f) * (float) period;
                return ringNoise (along, period, row, seed) - 0.5f;
            };
            // Two ring densities (1.4 and 0.7 rings per unit) with different streak lengths and
            // seeds, weighted 0.6 and 0.4, so no single ring pattern dominates.
            const auto grain = 0.6f * fine (r * 1.4f, 73, 90.0f) + 0.4f * fine (r * 0.7f, 74, 160.0f);
            const auto bands = valueNoise (r / 9.0f, 0.5f, 75) - 0.5f;
            // Cosine of twice the angle gives two bright wedges opposite each other; the 0.35 rad
            // offset tilts their axis.
            const auto sheen = std::cos (2.0f * (angle + 0.35f));
            // 0 at the bar's lower edge and 1 at the picture's bottom; the level below darkens by
            // up to 0.05 downwards.
            const auto vertical = (fy - barBottom) / ((float) pictureHeight - barBottom);

            auto level = 0.655f + 0.055f * grain + 0.02f * bands + 0.035f * sheen - 0.05f * vertical
                         + (hash01 (x, y, 76) - 0.5f) * 0.018f;

            // Darker towards the edges, as a real panel is lit.
            const auto ex = std::abs (fx / (float) pictureWidth - 0.5f) * 2.0f;
            // ex and ey are 0 at the centre and 1 at the edges. The fourth power keeps the middle
            // almost untouched: ex = 0.5 costs only 0.05 * 0.0625 ≈ 0.003, while the very edge
            // loses the full 0.05.
            const auto ey = std::abs (vertical - 0.5f) * 2.0f;
            level -= 0.05f * std::pow (ex, 4.0f) + 0.04f * std::pow (ey, 4.0f);

            // Red slightly lowered and blue raised give the metal a cool tint.
            return Shade { level * 0.985f, level, level * 1.025f, 1.0f };
        });
    }

    /** Engraved lettering: dark ink with a light edge under it. Window coordinates. */
    void engrave (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification where,
                  const juce::Font& font, juce::Colour colour = ink)
    {
        g.setFont (font);
        // The light copy goes first and 0.6 lower, so the ink covers all but its bottom edge,
        // which reads as a highlight under a cut.
        g.setColour (engraveLight);
        g.drawText (text, area.translated (0.0f, 0.6f), where, false);
        g.setColour (colour);
        g.drawText (text, area, where, false);
    }

    juce::Rectangle<float> centredAt (float cx, float cy, float width, float height)
    {
        // Lets every label be placed by its centre rather than by its corner.
        return juce::Rectangle<float> (width, height).withCentre ({ cx, cy });
    }

    juce::Font captionFont() { return textFont (10.5f, 0.12f); }
    juce::Font smallFont() { return textFont (8.5f, 0.06f); }

    void paintTitleBar (juce::Graphics& g)
    {
        const auto bottom = titleBarHeight;
        // Stacked hairlines at the bar's lower edge: a dark line just above it, a half-unit light
        // line on it, then a 6-unit gradient shadow falling onto the panel. A faint white line
        // tops the bar.
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillRect (0.0f, bottom - 1.0f, layout::windowWidth, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillRect (0.0f, bottom, layout::windowWidth, 0.5f);
        juce::ColourGradient shade (juce::Colours::black.withAlpha (0.28f), 0.0f, bottom, juce::Colours::transparentBlack, 0.0f, bottom + 6.0f, false);
        g.setGradientFill (shade);
        g.fillRect (0.0f, bottom + 0.5f, layout::windowWidth, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRect (0.0f, 0.0f, layout::windowWidth, 0.5f);

        // Product wordmark with a red accent, the version beside it.
        g.setColour (accentRed);
        // Red accent stroke left of the wordmark.
        g.fillRoundedRectangle (18.0f, 14.0f, 3.0f, 22.0f, 1.0f);
        const auto wordmark = textFont (27.0f, 0.01f);
        g.setFont (wordmark);
        // The wordmark is drawn twice, a dark copy 0.5 lower as a shadow and the light copy over
        // it.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawText ("Tarvock", juce::Rectangle<float> (29.0f, 10.5f, 200.0f, 30.0f), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (0xfff2f3f5));
        g.drawText ("Tarvock", juce::Rectangle<float> (29.0f, 10.0f, 200.0f, 30.0f), juce::Justification::centredLeft, false);

        // The version follows the wordmark's measured width plus 8 units, so it stays beside the
        // name whatever width the font gives.
        const auto wordWidth = wordmark.getStringWidthFloat ("Tarvock");
        const auto versionX = 29.0f + wordWidth + 8.0f;
        g.setFont (textFont (9.0f, 0.08f));
        g.setColour (juce::Colour (0xff8d9198));
        g.drawText (TARVOCK_VERSION_STRING, juce::Rectangle<float> (versionX, 21.0f, 60.0f, 12.0f), juce::Justification::centredLeft, false);

        // The tagline divider sits a fixed 40 units past the version's start, not past the
        // version's measured width.
        const auto taglineX = versionX + 40.0f;
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect (taglineX, 17.0f, 0.5f, 16.0f);
        g.setFont (textFont (8.0f, 0.16f));
        g.setColour (juce::Colour (0xff9a9ea5));
        g.drawText ("SIXTEEN-BAND MID/SIDE DYNAMICS & SATURATION", juce::Rectangle<float> (taglineX + 10.0f, 19.0f, 320.0f, 12.0f),
                    juce::Justification::centredLeft, false);

        // Maker's mark: three rising bars, then the name.
        const auto right = layout::windowWidth - 20.0f;
        const auto maker = textFont (11.0f, 0.32f);
        // The name is measured so the bars can sit just left of it; its text box gets 4 units of
        // slack and is right-justified against right.
        const auto makerWidth = maker.getStringWidthFloat ("KELVAR AUDIO");
        g.setFont (maker);
        g.setColour (juce::Colour (0xffd3d6db));
        g.drawText ("KELVAR AUDIO", juce::Rectangle<float> (right - makerWidth - 4.0f, 17.0f, makerWidth + 4.0f, 16.0f),
                    juce::Justification::centredRight, false);
        // Bars are 4.2 apart and start 12.6 left of markRight, so they sit at markRight - 12.6, -
        // 8.4 and - 4.2. Their heights 7, 11.5 and 16 share a bottom edge at 32, and only the
        // tallest is red.
        const auto markRight = right - makerWidth - 14.0f;
        for (int bar = 0; bar < 3; ++bar)
        {
            const auto height = 7.0f + 4.5f * (float) bar;
            g.setColour (bar == 2 ? accentRed : juce::Colour (0xffd3d6db));
            g.fillRoundedRectangle (markRight - 3.0f * 4.2f + (float) bar * 4.2f, 32.0f - height, 2.6f, height, 0.8f);
        }
    }

    /** A shallow engraved circle round a global knob and its scale of eleven ticks. */
    void paintKnobScale (juce::Graphics& g, juce::Rectangle<int> knobBounds, juce::Rectangle<float> keepClear)
    {
        // The recess and ticks follow the knob's drawn picture inside its bounds, not the bounds
        // themselves.
        const auto picture = layout::knobPicture (knobBounds).toFloat();
        const auto centre = picture.getCentre();
        const auto radius = picture.getWidth() * 0.5f;

        // Radial shade from 0.32 black at the centre to transparent 2.5 units past the rim, with a
        // 0.22 stop at 80%. The ellipse is drawn 0.8 lower, so the recess reads deeper at the
        // bottom.
        juce::ColourGradient hollow (juce::Colours::black.withAlpha (0.32f), centre, juce::Colours::transparentBlack,
                                     centre.translated (radius + 2.5f, 0.0f), true);
        hollow.addColour (0.8, juce::Colours::black.withAlpha (0.22f));
        g.setGradientFill (hollow);
        g.fillEllipse (centredAt (centre.x, centre.y + 0.8f, (radius + 2.5f) * 2.0f, (radius + 2.5f) * 2.0f));

        constexpr int ticks = 11;
        for (int i = 0; i < ticks; ++i)
        {
            const auto angle = pointerAngle (i, ticks);
            // Ticks 0, 5 and 10, the two ends and the middle, are drawn heavier.
            const auto major = i == 0 || i == ticks / 2 || i == ticks - 1;
            // (sin, -cos) points clockwise from 12 o'clock in screen coordinates, where y grows
            // downwards.
            const auto along = juce::Point<float> (std::sin (angle), -std::cos (angle));
            // Short enough that the 12 o'clock tick clears the title bar above the top row.
            const auto from = centre + along * (radius + 0.8f);
            const auto to = centre + along * (radius + 3.0f);
            // Only the outer end is tested, so a tick whose tip falls on the meter strip is
            // dropped whole rather than clipped.
            if (keepClear.contains (to))
                continue;
            g.setColour (engraveLight);
            g.drawLine ({ from.translated (0.0f, 0.5f), to.translated (0.0f, 0.5f) }, major ? 1.5f : 1.0f);
            g.setColour (softInk);
            g.drawLine ({ from, to }, major ? 1.5f : 1.0f);
        }
    }

    /** The darker translucent strip the meter lies on, sunk into the panel. */
    void paintMeterStrip (juce::Graphics& g, float top, float bottom)
    {
        // Inset 9 units from each window edge.
        const juce::Rectangle<float> strip (9.0f, top, layout::windowWidth - 18.0f, bottom - top);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        // A light copy 0.7 below the dark fill leaves a bright lower lip.
        g.fillRoundedRectangle (strip.translated (0.0f, 0.7f), 4.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (strip, 4.0f);

        // The save state restores the clip when the function returns, so the rounded clip below
        // limits only the inner shadow.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path inside;
        inside.addRoundedRectangle (strip, 4.0f);
        g.reduceClipRegion (inside);
        // A 5-unit shadow inside the top edge makes the strip look sunk.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, top, juce::Colours::transparentBlack, 0.0f, top + 5.0f, false));
        g.fillRect (strip.withHeight (5.0f));
    }

    /** Sunken bezels for the two readouts, with IN and OUT over them and LUFS below. */
    void paintReadoutBezels (juce::Graphics& g)
    {
        for (const auto& readout : { layout::inputReadout(), layout::outputReadout() })
        {
            // Each bezel is 2 units larger than its readout on every side, so a rim shows round
            // the readout's own rectangle.
            const auto bezel = readout.toFloat().expanded (2.0f);
            g.setColour (engraveLight);
            g.fillRoundedRectangle (bezel.translated (0.0f, 0.7f), 2.0f);
            g.setColour (juce::Colour (0xff0b0c0d));
            g.fillRoundedRectangle (bezel, 2.0f);
        }

        const auto in = layout::inputReadout().toFloat();
        const auto out = layout::outputReadout().toFloat();
        engrave (g, "IN", centredAt (in.getCentreX(), 65.5f, in.getWidth(), 10.0f), juce::Justification::centred, smallFont());
        engrave (g, "OUT", centredAt (out.getCentreX(), 65.5f, out.getWidth(), 10.0f), juce::Justification::centred, smallFont());
        // LUFS is centred between the left edge of IN and the right edge of OUT, so it sits under
        // the pair.
        engrave (g, "LUFS", centredAt ((in.getX() + out.getRight()) * 0.5f, 97.0f, 60.0f, 10.0f), juce::Justification::centred, smallFont());
    }

    void paintCrossoverLabels (juce::Graphics& g, float centreY)
    {
        for (size_t i = 0; i < layout::crossoverLabels.size(); ++i)
        {
            // Label i sits halfway between band centres i and i + 1, which are fractions of the
            // window width: centres 0.1 and 0.2 put it at 0.15 of the width. bandCentres must have
            // one more entry than crossoverLabels.
            const auto x = 0.5f * (layout::bandCentres[i] + layout::bandCentres[i + 1]) * layout::windowWidth;
            engrave (g, layout::crossoverLabels[i], centredAt (x, centreY, 50.0f, 10.0f), juce::Justification::centred,
                     textFont (8.0f, 0.03f), softInk);
        }
    }

    /** Heading with thin engraved rules either side. */
    void paintHeading (juce::Graphics& g, const juce::String& text, float centreX, float centreY)
    {
        const auto font = textFont (11.5f, 0.34f);
        engrave (g, text, centredAt (centreX, centreY, 200.0f, 14.0f), juce::Justification::centred, font);

        // Rules start 12 units beyond half the text's measured width. For text 100 wide, half is
        // 62, so the left rule spans centreX - 182 to centreX - 62.
        const auto half = font.getStringWidthFloat (text) * 0.5f + 12.0f;
        constexpr float ruleLength = 120.0f;
        for (const auto side : { -1.0f, 1.0f })
        {
            const auto from = centreX + side * half;
            const auto to = centreX + side * (half + ruleLength);
            // On the left side `to` is the smaller value, so taking the minimum gives fillRect a
            // left edge and a positive width on both sides.
            const auto left = juce::jmin (from, to);
            g.setColour (engraveLight);
            // Light rule 0.6 below the dark one, as with engraved text.
            g.fillRect (left, centreY + 0.5f, ruleLength, 0.6f);
            g.setColour (softInk.withAlpha (0.8f));
            g.fillRect (left, centreY - 0.1f, ruleLength, 0.6f);
        }
    }

    /** Soft ambient shadow round each band knob and a recess for each solo button. */
    void paintBandSeats (juce::Graphics& g)
    {
        for (int band = 0; band < layout::bandCount; ++band)
        {
            for (const auto& knob : { layout::compKnob (band), layout::satKnob (band) })
            {
                const auto picture = layout::knobPicture (knob).toFloat();
                // Shadow centred 1.2 below the knob picture and reaching 1.5 beyond its rim, so it
                // shows mostly under the knob.
                const auto centre = picture.getCentre().translated (0.0f, 1.2f);
                const auto radius = picture.getWidth() * 0.5f;
                juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.3f), centre, juce::Colours::transparentBlack,
                                             centre.translated (radius + 1.5f, 0.0f), true);
                shadow.addColour (0.85, juce::Colours::black.withAlpha (0.22f));
                g.setGradientFill (shadow);
                g.fillEllipse (centredAt (centre.x, centre.y, (radius + 1.5f) * 2.0f, (radius + 1.5f) * 2.0f));
            }

            // Recess 1.5 larger than the button, with the usual light copy 0.6 lower.
            const auto slot = layout::soloButton (band).toFloat().expanded (1.5f);
            g.setColour (engraveLight);
            g.fillRoundedRectangle (slot.translated (0.0f, 0.6f), 3.5f);
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (slot, 3.5f);
        }
    }
}

juce::Image makeBackground (bool detailView, int scale)
{
    auto picture = paintBase (scale);
    juce::Graphics g (picture);
    // From here on all painting is in window coordinates. The transform maps the window's width
    // and height onto the picture made, so at scale 2 each window unit covers twice as many
    // pixels. paintBase has already filled every pixel without it.
    g.addTransform (juce::AffineTransform::scale ((float) (pictureWidth * scale) / layout::windowWidth,
                                                  (float) (pictureHeight * scale) / layout::windowHeight));

    paintTitleBar (g);

    // The saturation mix knob overlaps the meter strip's lower edge in the overview; no ticks on the strip.
    const auto stripTop = detailView ? 182.0f : 125.0f;
    const auto stripBottom = detailView ? 272.0f : 357.0f;
    // This rectangle only keeps knob ticks off the strip; the strip itself is drawn inset by
    // paintMeterStrip.
    const juce::Rectangle<float> strip (0.0f, stripTop, layout::windowWidth, stripBottom - stripTop);
    // satMixKnob depends on the view, so its scale moves with it.
    for (const auto& knob : { layout::releaseKnob(), layout::gatingKnob(), layout::compMixKnob(), layout::satMixKnob (detailView) })
        paintKnobScale (g, knob, strip);

    // The global captions share a row centred 79 units down; each rectangle spans 7 units above
    // and below that line.
    const auto captionY = 79.0f;
    engrave (g, "RELEASE", { 75.0f, captionY - 7.0f, 85.0f, 14.0f }, juce::Justification::centred, captionFont());
    engrave (g, "GATING", { 220.0f, captionY - 7.0f, 80.0f, 14.0f }, juce::Justification::centred, captionFont());
    paintReadoutBezels (g);

    if (detailView)
    {
        // Seats are painted before the headings and strip, so anything painted later lies over
        // them.
        paintBandSeats (g);
        paintHeading (g, "COMPRESSION", 473.0f, 100.0f);
        paintHeading (g, "SATURATION", 473.0f, 349.0f);
        // MIX is engraved on the top row and again at the saturation heading's height.
        for (const auto y : { captionY, 349.0f })
            engrave (g, "MIX", { 740.0f, y - 7.0f, 40.0f, 14.0f }, juce::Justification::centredLeft, captionFont());
        paintMeterStrip (g, stripTop, stripBottom);
        paintCrossoverLabels (g, 175.0f);
    }
    else
    {
        engrave (g, "DYNAMICS MIX", { 531.0f, captionY - 7.0f, 145.0f, 14.0f }, juce::Justification::centredRight, captionFont());
        engrave (g, "SATURATION MIX", { 500.0f, 373.0f, 176.0f, 14.0f }, juce::Justification::centredRight, captionFont());
        paintMeterStrip (g, stripTop, stripBottom);
        // Crossover labels sit 7 units above each view's strip: 175 over a strip at 182, 118 over
        // one at 125.
        paintCrossoverLabels (g, 118.0f);
    }

    return picture;
}

juce::Image makeComposite (const juce::Image& background, bool detailView, const ControlPictures& pictures, bool outlined)
{
    // Transparent window-size image; the background is scaled down onto it with high-quality
    // resampling.
    juce::Image composite (juce::Image::ARGB, (int) layout::windowWidth, (int) layout::windowHeight, true);
    juce::Graphics g (composite);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (background, 0, 0, composite.getWidth(), composite.getHeight(), 0, 0, background.getWidth(), background.getHeight());

    const auto drawKnob = [&] (const juce::Image& strip, juce::Rectangle<int> bounds, int frame)
    {
        // Strip frames are square, with a side equal to the strip's width, and stacked vertically,
        // so frame n starts at y = n * side for strips of any scale.
        const auto side = strip.getWidth();
        const auto to = layout::knobPicture (bounds);
        g.drawImage (strip, to.getX(), to.getY(), to.getWidth(), to.getHeight(), 0, frame * side, side, side);
    };

    std::vector<juce::Rectangle<int>> boxes { layout::releaseKnob(), layout::gatingKnob(), layout::compMixKnob(),
                                              layout::satMixKnob (detailView), layout::inputReadout(),
                                              layout::outputReadout(), layout::meter (detailView) };
    // Each global knob takes a frame 25 past the last: 45, 70, 95 and 120. The modulo keeps any
    // index within the strip.
    int frame = 20;
    // The first four boxes are the knobs, so the initialiser's order matters here.
    for (int i = 0; i < 4; ++i)
        drawKnob (pictures.knob, boxes[(size_t) i], (frame += 25) % knobFrameCount);

    if (detailView)
    {
        for (int band = 0; band < layout::bandCount; ++band)
        {
            // Band knobs sweep in opposite directions: band 0 shows frames 0 and 128, band 1
            // frames 8 and 120.
            drawKnob (pictures.bigKnob, layout::compKnob (band), band * 8);
            drawKnob (pictures.bigKnob, layout::satKnob (band), 128 - band * 8);
            const auto solo = layout::soloButton (band);
            // Bands 2, 7, 12 and so on are lit, so one check shows both button states.
            const auto lit = band % 5 == 2;
            g.drawImage (lit ? pictures.buttonLit : pictures.buttonUnlit, solo.toFloat());
            g.setFont (textFont (10.0f));
            g.setColour (juce::Colour (lit ? 0xffff6666 : 0xffb2b2b2));
            // Text rectangle of the standard look-and-feel for this button size.
            g.drawFittedText ("S", -1 + solo.getX(), 2 + solo.getY(), solo.getWidth() - 12, solo.getHeight() - 8, juce::Justification::centred, 2);
            // Band boxes are appended only in the detail view, so outlines cover just what is
            // drawn.
            boxes.push_back (layout::compKnob (band));
            boxes.push_back (layout::satKnob (band));
            boxes.push_back (solo);
        }
    }

    for (const auto& [readout, text] : { std::pair { layout::inputReadout(), "-14.2" }, std::pair { layout::outputReadout(), "-14.3" } })
    {
        g.setColour (juce::Colours::black);
        // Each readout is filled black and given fixed text in the mono font.
        g.fillRect (readout);
        g.setFont (monoFont (15.0f));
        g.setColour (juce::Colour (0xe633ffff));
        g.drawFittedText (text, readout, juce::Justification::centred, 1);
    }

    // Translucent fill marking where the meter draws.
    g.setColour (juce::Colour (0x30ffc0e0));
    g.fillRect (layout::meter (detailView));

    if (outlined)
    {
        // Outlines go last, 1 pixel wide, so they lie over every picture.
        g.setColour (juce::Colour (0xffff00ff));
        for (const auto& box : boxes)
            g.drawRect (box, 1);
    }

    return composite;
}

} // namespace tarvock::artwork
