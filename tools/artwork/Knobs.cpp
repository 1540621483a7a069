#include "Artwork.h"
#include "Painting.h"

#include <cmath>

namespace tarvock::artwork
{

namespace
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    // Light comes from the upper left for every picture, so knobs, buttons and panel agree.
    constexpr float lightX = -0.51f, lightY = -0.86f;
    constexpr float lightAngle = -0.54f; // the same direction, clockwise from 12 o'clock

    /** Angle clockwise from 12 o'clock, as the pointer is measured. */
    float clockAngle (float dx, float dy) { return std::atan2 (dx, -dy); }

    /** How much a surface tilted towards (nx, ny) faces the light, -1..1. */
    float facing (float nx, float ny) { return nx * lightX + ny * lightY; }

    /** Soft shadow a round object of the given radius casts, a little below itself. */
    Shade castShadow (float dx, float dy, float radius, float drop, float spread, float strength)
    {
        const auto distance = std::hypot (dx, dy - drop);
        return Shade::grey (0.0f, strength * (1.0f - smoothStep (radius - spread * 0.5f, radius + spread, distance)));
    }

    /** Concentric grain of spun metal: fine rings whose brightness drifts along the circle. */
    float spunGrain (float radius, float angle, int seed)
    {
        const auto row = (int) std::floor (radius * 2.5f);
        const auto period = juce::jmax (6, (int) (radius * 2.0f * pi / 6.0f));
        const auto along = (angle / (2.0f * pi) + 0.5f) * (float) period;
        return ringNoise (along, period, row, seed) - 0.5f;
    }

    /** Specular sheen of a spun surface: two bright wedges along the light's axis. */
    float conicSheen (float angle) { return std::cos (2.0f * (angle - lightAngle)); }

    void drawPointer (juce::Graphics& g, juce::Point<float> centre, float angle, float inner, float outer,
                      float thickness, juce::Colour colour, float shadowAlpha)
    {
        const auto along = juce::Point<float> (std::sin (angle), -std::cos (angle));
        juce::Path line;
        line.startNewSubPath (centre + along * inner);
        line.lineTo (centre + along * outer);
        const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
        g.strokePath (line, stroke, juce::AffineTransform::translation (0.6f, 1.1f));
        g.setColour (colour);
        g.strokePath (line, stroke);
    }

    juce::Image stripOf (int frameSize, const std::function<juce::Image (int)>& frameAt)
    {
        juce::Image strip (juce::Image::ARGB, frameSize, frameSize * knobFrameCount, true);
        juce::Graphics g (strip);
        for (int frame = 0; frame < knobFrameCount; ++frame)
            g.drawImageAt (frameAt (frame), 0, frame * frameSize);
        return strip;
    }

    constexpr int supersampling = 4;
}

juce::Image makeKnobStrip (int scale)
{
    constexpr int size = 65;
    const auto k = (float) scale;
    constexpr float centre = size * 0.5f;
    constexpr float ringOuter = 29.2f, ringInner = 26.4f;

    // The body and ring do not turn visibly (the grain is concentric and the sheen follows the
    // light), so one picture serves every frame and only the pointer moves.
    const auto body = renderSupersampled (size * scale, size * scale, supersampling, [&] (float qx, float qy)
    {
        const auto px = qx / k, py = qy / k; // dividing by 1 is exact, so scale 1 is unchanged
        const auto dx = px - centre, dy = py - centre;
        const auto r = std::hypot (dx, dy);
        const auto shadow = castShadow (dx, dy, ringOuter, 1.8f, 3.2f, 0.6f);
        if (r > ringOuter)
            return shadow;

        const auto angle = clockAngle (dx, dy);
        const auto nx = dx / juce::jmax (r, 0.001f), ny = dy / juce::jmax (r, 0.001f);

        if (r > ringInner)
        {
            // Rounded silver ring: its outer half faces outwards, its inner half inwards.
            const auto across = (r - ringInner) / (ringOuter - ringInner);
            const auto level = 0.70f + 0.16f * conicSheen (angle) + 0.34f * (across - 0.5f) * facing (nx, ny)
                             + 0.10f * spunGrain (r, angle, 11) - 0.10f * std::pow (std::abs (across - 0.5f) * 2.0f, 3.0f);
            return Shade { level * 0.98f, level, level * 1.03f, 1.0f };
        }

        // Dark cap, a shallow dish: a shaded groove inside the ring, light sheen on top.
        const auto groove = smoothStep (ringInner - 2.5f, ringInner, r);
        const auto level = 0.135f + 0.05f * facing (dx / ringInner, dy / ringInner) + 0.022f * conicSheen (angle)
                         + 0.03f * spunGrain (r, angle, 12) - 0.07f * groove
                         + 0.04f * smoothStep (ringInner - 1.2f, ringInner - 0.2f, r) * std::max (0.0f, -facing (nx, ny));
        return Shade { level, level * 1.01f, level * 1.05f, 1.0f };
    });

    return stripOf (size * scale, [&] (int frame)
    {
        auto picture = body.createCopy();
        juce::Graphics g (picture);
        if (scale != 1)
            g.addTransform (juce::AffineTransform::scale (k));
        drawPointer (g, { centre, centre }, pointerAngle (frame, knobFrameCount), 9.0f, 23.5f, 2.6f,
                     juce::Colour (0xfff7f7f4), 0.55f);
        return picture;
    });
}

juce::Image makeBigKnobStrip (int scale)
{
    constexpr int size = 97;
    const auto k = (float) scale;
    constexpr float centre = size * 0.5f;
    constexpr float skirtOuter = 45.5f, capRadius = 33.5f;
    constexpr int ridges = 40;

    // The metal cap is the same in every frame; the knurled skirt turns with the pointer.
    const auto cap = renderSupersampled (size * scale, size * scale, supersampling, [&] (float qx, float qy)
    {
        const auto px = qx / k, py = qy / k;
        const auto dx = px - centre, dy = py - centre;
        const auto r = std::hypot (dx, dy);
        if (r > capRadius)
            return Shade {};

        const auto angle = clockAngle (dx, dy);
        const auto nx = dx / juce::jmax (r, 0.001f), ny = dy / juce::jmax (r, 0.001f);
        const auto bevel = smoothStep (capRadius - 2.8f, capRadius, r);
        const auto level = 0.60f + 0.15f * conicSheen (angle) + 0.07f * spunGrain (r, angle, 21)
                         + 0.05f * facing (dx / capRadius, dy / capRadius) + 0.30f * bevel * facing (nx, ny)
                         - 0.05f * smoothStep (capRadius * 0.2f, 0.0f, r);
        return Shade { level * 0.97f, level * 0.995f, level * 1.03f, 1.0f };
    });

    return stripOf (size * scale, [&] (int frame)
    {
        const auto turn = pointerAngle (frame, knobFrameCount);
        auto picture = renderSupersampled (size * scale, size * scale, supersampling, [&] (float qx, float qy)
        {
            const auto px = qx / k, py = qy / k;
            const auto dx = px - centre, dy = py - centre;
            const auto r = std::hypot (dx, dy);
            const auto shadow = castShadow (dx, dy, skirtOuter, 2.4f, 4.0f, 0.65f);
            if (r > skirtOuter)
                return shadow;

            const auto angle = clockAngle (dx, dy);
            const auto nx = dx / juce::jmax (r, 0.001f), ny = dy / juce::jmax (r, 0.001f);
            // Tangent of the circle in screen space, and the slope of the ridge under the point.
            const auto tx = std::cos (angle), ty = std::sin (angle);
            const auto phase = (float) ridges * (angle - turn);
            const auto slope = std::sin (phase);
            const auto crest = std::cos (phase);

            const auto lip = smoothStep (skirtOuter - 1.6f, skirtOuter - 0.4f, r);
            const auto groove = 1.0f - smoothStep (capRadius + 0.3f, capRadius + 1.8f, r);
            const auto level = 0.15f + 0.07f * facing (nx, ny) + 0.13f * slope * facing (tx, ty)
                             + 0.035f * crest + 0.06f * lip * facing (nx, ny) - 0.09f * groove;
            return Shade { level, level * 1.01f, level * 1.04f, 1.0f };
        });

        juce::Graphics g (picture);
        g.drawImageAt (cap, 0, 0);
        if (scale != 1)
            g.addTransform (juce::AffineTransform::scale (k));
        drawPointer (g, { centre, centre }, turn, 13.0f, 31.0f, 3.4f, juce::Colour (0xfffbfbf8), 0.45f);
        return picture;
    });
}

} // namespace tarvock::artwork
