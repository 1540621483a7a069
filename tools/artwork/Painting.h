#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Shared drawing helpers of the artwork generator. Every random choice comes from a hash of the
    pixel position and a seed, so each picture is the same on every run and every machine. */
namespace tarvock::artwork
{

/** A colour with straight (not premultiplied) alpha in 0..1, for per-pixel shading. */
struct Shade
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    static Shade grey (float level, float alpha = 1.0f) { return { level, level, level, alpha }; }
    static Shade of (juce::Colour c) { return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() }; }

    Shade withAlpha (float newAlpha) const { return { r, g, b, newAlpha }; }
    Shade scaled (float k) const { return { r * k, g * k, b * k, a }; }
    Shade plus (float d) const { return { r + d, g + d, b + d, a }; }
};

/** Linear blend of two shades (colour and alpha). */
Shade mix (Shade a, Shade b, float t);

/** Paints src over dst (both straight alpha). */
Shade over (Shade dst, Shade src);

float clamp01 (float x);
float smoothStep (float edge0, float edge1, float x);

/** Uniform value in [0, 1) from integer coordinates and a seed. */
float hash01 (int x, int y, int seed);

/** Smooth 2-D value noise in [0, 1); the lattice has unit spacing. */
float valueNoise (float x, float y, int seed);

/** Value noise in [0, 1) along a ring whose lattice wraps after `period` cells, so circular grain
    has no seam where the angle wraps. */
float ringNoise (float along, int period, int row, int seed);

/** Fills a new ARGB image by sampling shade(x, y) on a grid of ss x ss points per pixel
    (pixel centres at +0.5) and averaging with correct alpha weighting. */
juce::Image renderSupersampled (int width, int height, int ss, const std::function<Shade (float, float)>& shade);

/** Fills a new ARGB image with one sample per pixel centre. */
juce::Image renderPerPixel (int width, int height, const std::function<Shade (int, int)>& shade);

/** The two faces the editor embeds. */
juce::Typeface::Ptr textTypeface();
juce::Typeface::Ptr monoTypeface();
juce::Font textFont (float height, float tracking = 0.0f);
juce::Font monoFont (float height, float tracking = 0.0f);

/** Writes a PNG (8-bit RGBA) or JPEG (quality 0..1) and says whether it worked. */
bool writePng (const juce::Image& image, const juce::File& file);
bool writeJpeg (const juce::Image& image, const juce::File& file, float quality);

/** Knob pointer angle in radians, clockwise from 12 o'clock: frame 0 at about 7 o'clock, the
    middle frame at 12 and the last at about 5 o'clock. */
float pointerAngle (int frame, int frameCount);

constexpr int knobFrameCount = 129;
constexpr float knobTravelRadians = juce::MathConstants<float>::pi * 5.0f / 3.0f; // 300 degrees

} // namespace tarvock::artwork
