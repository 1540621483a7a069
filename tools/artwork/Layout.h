/*
 * Recomputes, at the editor's fixed 980 x 409 size, the pixel rectangle of each knob, solo button,
 * readout and meter, so the artwork can be painted around them. Every position is a window
 * fraction multiplied in float and truncated to int. Band controls are placed from their column
 * centre in bandCentres, and knobPicture maps any knob's bounds to the square its filmstrip frame
 * fills.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The editor's control bounds at its fixed 980 x 409 size, computed the way the editor computes
    them (fractions of the window, single-precision products truncated), so the lettering and
    strips of the backgrounds land beside the controls. */
namespace tarvock::artwork::layout
{

constexpr float windowWidth = 980.0f;
constexpr float windowHeight = 409.0f;
constexpr int bandCount = 16;

/** Horizontal centre of each band column, as a fraction of the width. */
constexpr std::array<float, bandCount> bandCentres { 0.046f, 0.107f, 0.167f, 0.228f, 0.289f, 0.35f, 0.41f, 0.471f,
                                                     0.532f, 0.593f, 0.653f, 0.714f, 0.775f, 0.836f, 0.896f, 0.957f };

// One entry fewer than bandCount, so it pairs with the gaps between neighbouring band columns
// rather than with the columns themselves.
constexpr std::array<const char*, bandCount - 1> crossoverLabels { "70Hz", "100Hz", "150Hz", "225Hz", "340Hz",
                                                                   "490Hz", "680Hz", "1kHz", "1.5kHz", "2.2kHz",
                                                                   "3kHz", "4kHz", "5.5kHz", "8kHz", "13kHz" };

// Truncates toward zero rather than rounding: fracW (0.066f) gives 64 from 64.68.
inline int fracW (float f) { return (int) (f * windowWidth); }
inline int fracH (float f) { return (int) (f * windowHeight); }

inline juce::Rectangle<int> globalKnob (float xFraction, float yFraction)
{
    const auto side = fracW (0.05f);
    // The y fraction names the knob's centre. Half the side (0.025 of the width, 24.5 px) is
    // subtracted before truncating to get the top: 0.196 x 409 - 24.5 = 55.66, so 55.
    return { fracW (xFraction), (int) (yFraction * windowHeight - 0.025f * windowWidth), side, side };
}

inline juce::Rectangle<int> releaseKnob() { return globalKnob (0.026f, 0.196f); }
inline juce::Rectangle<int> gatingKnob() { return globalKnob (0.175f, 0.196f); }
inline juce::Rectangle<int> compMixKnob() { return globalKnob (0.698f, 0.196f); }
inline juce::Rectangle<int> satMixKnob (bool detailView) { return globalKnob (0.698f, detailView ? 0.858f : 0.93f); }

inline juce::Rectangle<int> bandKnob (int band, float yFraction)
{
    const auto side = fracW (0.066f);
    // Squares of fracW (0.066f) = 64 px centred on the band's column; band must be 0..15 because
    // it indexes bandCentres unchecked.
    return { fracW (bandCentres[(size_t) band] - 0.033f), (int) (yFraction * windowHeight - 0.033f * windowWidth), side, side };
}

inline juce::Rectangle<int> compKnob (int band) { return bandKnob (band, 0.365f); }
inline juce::Rectangle<int> satKnob (int band) { return bandKnob (band, 0.743f); }

inline juce::Rectangle<int> soloButton (int band)
{
    const auto w = fracW (0.04f), h = fracH (0.054f);
    const auto cx = fracW (bandCentres[(size_t) band]), cy = fracH (0.961f);
    // Half sizes are subtracted in float before truncating, so a 39 x 22 button centred at cx
    // starts at cx - 19.5, truncated.
    return { (int) ((float) cx - (float) w / 2.0f), (int) ((float) cy - (float) h / 2.0f), w, h };
}

inline juce::Rectangle<int> inputReadout() { return { fracW (0.887f), fracH (0.18f), fracW (0.048f), fracH (0.04f) }; }
inline juce::Rectangle<int> outputReadout() { return { fracW (0.94f), fracH (0.18f), fracW (0.048f), fracH (0.04f) }; }

inline juce::Rectangle<int> meter (bool detailView)
{
    return detailView ? juce::Rectangle<int> { fracW (0.013f), fracH (0.455f), fracW (0.977f), fracH (0.203f) }
                      : juce::Rectangle<int> { fracW (0.013f), fracH (0.315f), fracW (0.977f), fracH (0.548f) };
}

/** Where a knob's filmstrip frame lands inside its component, by the look-and-feel's rule. */
inline juce::Rectangle<int> knobPicture (juce::Rectangle<int> bounds)
{
    // Radius is half the shorter side less half a pixel, and the diameter is twice its truncated
    // value. A 64 x 64 knob gives r = 31.5 and d = 62, placed at X - 1 + 32 - 31.5 = X - 0.5,
    // which truncates to X - 1 for X of at least 1.
    const auto r = juce::jmin (0.5f * (float) bounds.getWidth(), 0.5f * (float) bounds.getHeight()) - 0.5f;
    const auto d = 2 * (int) r;
    return { (int) ((float) bounds.getX() - 1.0f + 0.5f * (float) bounds.getWidth() - r),
             (int) ((float) bounds.getY() - 1.0f + 0.5f * (float) bounds.getHeight() - r), d, d };
}

} // namespace tarvock::artwork::layout
