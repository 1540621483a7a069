/*
 * Paints the button, toggle and meter-texture pictures. makeButton and makeToggle draw in their
 * scale-1 units under a scale transform, share drawLed for the LED and finish with addGrain over
 * the finished pixels. drawLed clips a lit LED's glow to the face path it is given.
 * makeMeterTexture instead computes each pixel as a weighted blend of four coloured blobs plus
 * grain.
 */
#include "Artwork.h"
#include "Painting.h"

#include <cmath>

namespace tarvock::artwork
{

namespace
{
    const juce::Colour ledHot (0xffffe2d6);
    const juce::Colour ledRed (0xffff2414);
    const juce::Colour ledDeep (0xffa80c06);
    const juce::Colour ledOffCentre (0xff4c1714);
    const juce::Colour ledOffEdge (0xff1d0807);

    /** A round LED in its black housing; lit ones also throw a red glow over `glowArea`. */
    void drawLed (juce::Graphics& g, juce::Point<float> centre, float radius, bool lit, const juce::Path& glowArea)
    {
        // The housing is 1.6 wider than the lens; a faint white copy 0.8 lower, under the black,
        // gives it a lit lower edge.
        const auto housing = radius + 1.6f;
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillEllipse (juce::Rectangle<float> (housing * 2.0f, housing * 2.0f).withCentre (centre.translated (0.0f, 0.8f)));
        g.setColour (juce::Colour (0xff060606));
        g.fillEllipse (juce::Rectangle<float> (housing * 2.0f, housing * 2.0f).withCentre (centre));

        const auto lens = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        if (lit)
        {
            {
                juce::Graphics::ScopedSaveState state (g);
                // Clipping to glowArea keeps the red spill on the button's face and off its
                // shadow. The save state ends at the closing brace below, removing the clip before
                // the lens is filled.
                g.reduceClipRegion (glowArea);
                juce::ColourGradient glow (ledRed.withAlpha (0.5f), centre, ledRed.withAlpha (0.0f),
                                           centre.translated (radius * 3.2f, 0.0f), true);
                glow.addColour (0.35, ledRed.withAlpha (0.22f));
                g.setGradientFill (glow);
                // A diameter of 6.4 radii matches the gradient's reach of 3.2 radii, so the glow
                // fades to nothing at the ellipse's edge.
                g.fillEllipse (juce::Rectangle<float> (radius * 6.4f, radius * 6.4f).withCentre (centre));
            }
            // Hot centre offset up and left, towards the light, with red at 45% and deep red at
            // the rim.
            juce::ColourGradient body (ledHot, centre.translated (-radius * 0.15f, -radius * 0.2f), ledDeep,
                                       centre.translated (radius, 0.0f), true);
            body.addColour (0.45, ledRed);
            g.setGradientFill (body);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (ledOffCentre, centre.translated (-radius * 0.3f, -radius * 0.35f),
                                                     ledOffEdge, centre.translated (radius, 0.0f), true));
        }
        // Fills the lens with whichever gradient the branch above chose.
        g.fillEllipse (lens);

        // Specular spot up and left, brighter when lit.
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.7f : 0.28f));
        g.fillEllipse (juce::Rectangle<float> (radius * 0.6f, radius * 0.45f)
                           .withCentre (centre.translated (-radius * 0.32f, -radius * 0.45f)));
    }

    /** Grain that keeps flat faces from looking like vector art. */
    void addGrain (juce::Image& image, float amount, int seed)
    {
        // Works on pixels already drawn, so it must run after all painting; the grain is per pixel
        // of the image made, whatever its scale.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                // Fully transparent pixels are skipped, so the empty margin round the shape stays
                // empty.
                if (c.getAlpha() == 0)
                    continue;
                // The same offset goes to red, green and blue, so brightness shifts but hue does
                // not; alpha is kept and clamp01 holds each channel in range.
                const auto d = (hash01 (x, y, seed) - 0.5f) * amount;
                pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (clamp01 (c.getFloatRed() + d), clamp01 (c.getFloatGreen() + d),
                                                                         clamp01 (c.getFloatBlue() + d), c.getFloatAlpha()));
            }
        }
    }
}

juce::Image makeButton (bool lit, int scale)
{
    constexpr int width = 69, height = 50;
    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
    juce::Graphics g (image);
    // Drawing is in the 69 by 50 units of the scale-1 picture; scale 1 skips the transform so its
    // arithmetic is untouched.
    if (scale != 1)
        g.addTransform (juce::AffineTransform::scale ((float) scale));

    // The inset leaves room for the drop shadow of radius 5 pushed 2 down.
    const juce::Rectangle<float> outer (3.0f, 2.5f, 63.0f, 44.0f);
    juce::Path bezel;
    bezel.addRoundedRectangle (outer, 6.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 5, { 0, 2 }).drawForPath (g, bezel);
    g.setColour (juce::Colour (0xff09090a));
    g.fillPath (bezel);

    // The cap: a slightly domed square, lit from above.
    const auto face = outer.reduced (2.0f);
    // face is outer reduced by 2: 59 by 40 at (5, 4.5).
    juce::Path cap;
    cap.addRoundedRectangle (face, 4.5f);
    juce::ColourGradient capFill (juce::Colour (0xff4a4d53), face.getTopLeft(), juce::Colour (0xff1f2124), face.getBottomLeft(), false);
    capFill.addColour (0.5, juce::Colour (0xff303236));
    g.setGradientFill (capFill);
    g.fillPath (cap);

    g.setColour (juce::Colours::white.withAlpha (0.22f));
    // Highlight along the top and shade along the bottom, both stopping 4 short of each side so
    // they clear the rounded corners.
    g.drawLine (face.getX() + 4.0f, face.getY() + 0.7f, face.getRight() - 4.0f, face.getY() + 0.7f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawLine (face.getX() + 4.0f, face.getBottom() - 0.6f, face.getRight() - 4.0f, face.getBottom() - 0.6f, 1.0f);

    // The LED sits right of the text area the look-and-feel leaves on the left of the cap.
    drawLed (g, { 50.5f, 23.5f }, 5.0f, lit, cap);
    // Different seeds give the two states different grain.
    addGrain (image, 0.025f, lit ? 31 : 32);
    return image;
}

juce::Image makeToggle (bool lit, int scale)
{
    // The two states have always been one pixel apart; the look-and-feel stretches either to the button.
    const auto width = lit ? 86 : 87;
    const auto height = lit ? 30 : 31;
    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
    juce::Graphics g (image);
    if (scale != 1)
        g.addTransform (juce::AffineTransform::scale ((float) scale));

    // Leaves 1 unit at the left, top and right and 2 at the bottom for the shadow pushed 1 down;
    // lit, this gives 84 by 27 at (1, 1).
    const juce::Rectangle<float> outer (1.0f, 1.0f, (float) width - 2.0f, (float) height - 3.0f);
    juce::Path panel;
    panel.addRoundedRectangle (outer, 3.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 3, { 0, 1 }).drawForPath (g, panel);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2c2e32), outer.getTopLeft(), juce::Colour (0xff17181a),
                                             outer.getBottomLeft(), false));
    g.fillPath (panel);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (outer.reduced (0.5f), 2.5f, 1.0f);

    // Fine grille of punched holes left of the LED.
    constexpr float pitch = 3.0f;
    // Holes every 3 units, starting 4.5 inside and stopping 21 short of the right so they clear
    // the LED 10.5 in from the right. Lit, x runs 5.5 to 62.5 (20 columns) and y 5.5 to 23.5 (7
    // rows).
    for (auto y = outer.getY() + 4.5f; y < outer.getBottom() - 3.5f; y += pitch)
    {
        for (auto x = outer.getX() + 4.5f; x < outer.getRight() - 21.0f; x += pitch)
        {
            g.setColour (juce::Colours::white.withAlpha (0.09f));
            // A light ellipse 0.4 lower than the dark hole leaves a lit lower lip on each punch.
            g.fillEllipse (x - 0.8f, y - 0.5f, 1.7f, 1.7f);
            g.setColour (juce::Colour (0xff040404));
            g.fillEllipse (x - 0.8f, y - 0.9f, 1.6f, 1.6f);
        }
    }

    // The glow is clipped to the panel's rounded outline.
    drawLed (g, { outer.getRight() - 10.5f, outer.getCentreY() }, 4.0f, lit, panel);
    addGrain (image, 0.02f, lit ? 41 : 42);
    return image;
}

juce::Image makeMeterTexture (int scale)
{
    constexpr int size = 341;
    const auto k = (float) scale;
    struct Blob
    {
        float x, y, spread;
        Shade colour;
    };
    const Blob blobs[] = {
        { 0.12f, 0.18f, 0.38f, { 1.00f, 0.71f, 0.84f, 1.0f } }, // pink
        { 0.86f, 0.30f, 0.36f, { 1.00f, 0.93f, 0.64f, 1.0f } }, // yellow
        { 0.40f, 0.92f, 0.42f, { 0.73f, 0.66f, 1.00f, 1.0f } }, // violet
        { 0.95f, 0.95f, 0.30f, { 0.99f, 0.74f, 0.90f, 1.0f } }, // pink again, so the corners differ
    };

    return renderPerPixel (size * scale, size * scale, [&] (int x, int y)
    {
        // Position in the scale-1 picture (dividing by 1 is exact); the grain below stays per pixel.
        const auto fx = (float) x / k, fy = (float) y / k;
        // A gentle warp so the blends are not perfect circles.
        const auto u = fx / (float) (size - 1) + 0.08f * (valueNoise (fx / 90.0f, fy / 90.0f, 51) - 0.5f);
        // u and v run 0 to 1 across the scale-1 picture, since dividing by size - 1 puts the last
        // column at 1; separate seeds warp the two axes independently.
        const auto v = fy / (float) (size - 1) + 0.08f * (valueNoise (fx / 90.0f, fy / 90.0f, 52) - 0.5f);

        Shade sum { 0.0f, 0.0f, 0.0f, 1.0f };
        float total = 0.0f;
        for (const auto& blob : blobs)
        {
            // Squared distance to the blob in the unit square.
            const auto d2 = (u - blob.x) * (u - blob.x) + (v - blob.y) * (v - blob.y);
            // Gaussian weight: 1 at a blob's centre, about 0.37 at a distance of spread. The 1e-4
            // keeps total above zero where every weight underflows, so the division below is
            // defined, and there the colour tends to the plain average of the four blobs.
            const auto w = std::exp (-d2 / (blob.spread * blob.spread)) + 1.0e-4f;
            sum = { sum.r + blob.colour.r * w, sum.g + blob.colour.g * w, sum.b + blob.colour.b * w, 1.0f };
            total += w;
        }

        // Two grains: a fine one per pixel, and a coarser one from x / 2 and y / 2 that is
        // constant over each 2 by 2 block.
        const auto grain = (hash01 (x, y, 53) - 0.5f) * 0.045f + (hash01 (x / 2, y / 2, 54) - 0.5f) * 0.02f;
        // Dividing by total turns the sums into a weighted average of the blob colours.
        return Shade { sum.r / total + grain, sum.g / total + grain, sum.b / total + grain, 1.0f };
    });
}

} // namespace tarvock::artwork
