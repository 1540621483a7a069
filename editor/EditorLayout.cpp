#include "editor/EditorLayout.h"
#include "engine/DspMath.h"

#include <cmath>

namespace tarvock
{

namespace
{
    /** Horizontal centres of the band columns A to P, as fractions of the width. */
    constexpr std::array<float, numBands> bandColumnCentres { 0.046f, 0.107f, 0.167f, 0.228f, 0.289f, 0.35f, 0.41f, 0.471f,
                                                              0.532f, 0.593f, 0.653f, 0.714f, 0.775f, 0.836f, 0.896f, 0.957f };

    constexpr float meterX = 0.013f, meterWidth = 0.977f;
    constexpr float overviewMeterY = 0.315f, overviewMeterHeight = 0.548f;
    constexpr float detailMeterY = 0.455f, detailMeterHeight = 0.203f;

    constexpr float globalKnobSize = 0.05f;       // of the width, also the height
    constexpr float globalKnobRowY = 0.196f;       // centre row, of the height
    constexpr float releaseX = 0.026f, floorX = 0.175f, mixX = 0.698f;
    constexpr float overviewSatMixY = 0.93f, detailSatMixY = 0.858f;

    constexpr float readoutY = 0.18f, readoutWidth = 0.048f, readoutHeight = 0.04f;
    constexpr float inputReadoutX = 0.887f, outputReadoutX = 0.94f;

    constexpr float bandKnobSize = 0.066f;
    constexpr float compRowY = 0.365f, satRowY = 0.743f;
    constexpr float soloRowY = 0.961f, soloWidth = 0.04f, soloHeight = 0.054f;

    constexpr int readoutTickPeriod = 3;
    constexpr int wholeWindowTickPeriod = 22;

    int trunc (float v) { return static_cast<int> (v); }

    /** A square knob whose rows are given by their centre line (fraction of the height), with the
        top pulled up by half the knob size (fraction of the width). */
    juce::Rectangle<int> knobAt (float x, float rowY, float size, float w, float h)
    {
        const auto side = trunc (size * w);
        return { trunc (x * w), trunc (rowY * h - size * 0.5f * w), side, side };
    }
}

// The free stretch of the title bar, between the caption (ends near x 405) and the logo (from
// x 815): 420..780 by 13..37 at 980 x 409.
constexpr float presetBarX = 420.0f / 980.0f, presetBarY = 13.0f / 409.0f;
constexpr float presetBarWidth = 360.0f / 980.0f, presetBarHeight = 24.0f / 409.0f;

EditorLayout computeEditorLayout (int width, int height, bool detailView)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    EditorLayout layout;

    layout.scrollMeter = detailView
                             ? juce::Rectangle<int> (trunc (meterX * w), trunc (detailMeterY * h), trunc (meterWidth * w), trunc (detailMeterHeight * h))
                             : juce::Rectangle<int> (trunc (meterX * w), trunc (overviewMeterY * h), trunc (meterWidth * w), trunc (overviewMeterHeight * h));

    layout.releaseSlider = knobAt (releaseX, globalKnobRowY, globalKnobSize, w, h);
    layout.floorSlider = knobAt (floorX, globalKnobRowY, globalKnobSize, w, h);
    layout.compMixSlider = knobAt (mixX, globalKnobRowY, globalKnobSize, w, h);
    layout.satMixSlider = knobAt (mixX, detailView ? detailSatMixY : overviewSatMixY, globalKnobSize, w, h);

    const auto readoutTop = trunc (readoutY * h);
    layout.inputDisplay = { trunc (inputReadoutX * w), readoutTop, trunc (readoutWidth * w), trunc (readoutHeight * h) };
    layout.outputDisplay = { trunc (outputReadoutX * w), readoutTop, trunc (readoutWidth * w), trunc (readoutHeight * h) };

    layout.presetBar = { trunc (presetBarX * w), trunc (presetBarY * h), trunc (presetBarWidth * w), trunc (presetBarHeight * h) };

    const auto soloW = trunc (soloWidth * w);
    const auto soloH = trunc (soloHeight * h);
    const auto soloCentreY = trunc (soloRowY * h);

    for (size_t i = 0; i < bandColumnCentres.size(); ++i)
    {
        const auto left = bandColumnCentres[i] - bandKnobSize * 0.5f;
        layout.compSliders[i] = knobAt (left, compRowY, bandKnobSize, w, h);
        layout.satSliders[i] = knobAt (left, satRowY, bandKnobSize, w, h);

        // Whole-number centre, half sizes in floating point: a 39-pixel button centred at 45 starts at 25.
        const auto centreX = trunc (bandColumnCentres[i] * w);
        layout.soloButtons[i] = { trunc ((float) centreX - (float) soloW / 2.0f), trunc ((float) soloCentreY - (float) soloH / 2.0f),
                                  soloW, soloH };
    }

    return layout;
}

juce::Point<int> editorSizeAt (float zoom)
{
    const auto z = (double) sanitiseZoom (zoom);
    // A small allowance, so a product that lands a rounding error above a whole number is not rounded up.
    return { juce::roundToInt (editorWidth * z), (int) std::ceil (editorHeight * z - 1.0e-6) };
}

float zoomForSize (int width, int height)
{
    return sanitiseZoom (juce::jmin ((float) width / (float) editorWidth, (float) height / (float) editorHeight));
}

juce::String loudnessText (float lufs)
{
    return juce::String (std::isfinite (lufs) ? lufs : silenceDb, 1);
}

RefreshStep advanceRefreshTicks (int& displayTick, int& showOutputNext, int& repaintTick)
{
    RefreshStep step;

    displayTick = (displayTick + 1) % readoutTickPeriod;
    if (displayTick == 0)
    {
        showOutputNext = showOutputNext != 0 ? 0 : 1;
        step.outputReadout = showOutputNext == 1;
        step.inputReadout = showOutputNext == 0;
    }

    repaintTick = (repaintTick + 1) % wholeWindowTickPeriod;
    step.wholeWindow = repaintTick == 0;

    return step;
}

} // namespace tarvock
