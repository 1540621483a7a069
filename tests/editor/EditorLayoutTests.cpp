/*
 * Checks the editor's pure helpers without opening an editor. It compares computeEditorLayout at
 * the 980 x 409 panel size, in both views, against the hand-worked figures in ExpectedLayout.h. It
 * also checks loudnessText formatting and the tick cadence that advanceRefreshTicks produces.
 */
#include "editor/EditorLayout.h"
#include "editor/ExpectedLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using tarvock::numBands;
using namespace tarvock::expected;

TEST (EditorLayout, BothViewsAt980By409)
{
    // Only the meter and the sat mix knob move between views; band controls keep identical bounds.
    for (const auto detail : { false, true })
    {
        const auto layout = tarvock::computeEditorLayout (980, 409, detail);
        EXPECT_EQ (layout.scrollMeter, detail ? detailMeter : overviewMeter);
        EXPECT_EQ (layout.releaseSlider, releaseKnob);
        EXPECT_EQ (layout.floorSlider, floorKnob);
        EXPECT_EQ (layout.compMixSlider, compMixKnob);
        EXPECT_EQ (layout.satMixSlider, detail ? detailSatMixKnob : overviewSatMixKnob);
        EXPECT_EQ (layout.inputDisplay, inputReadout);
        EXPECT_EQ (layout.outputDisplay, outputReadout);

        for (size_t band = 0; band < (size_t) numBands; ++band)
        {
            // Band knobs are 64 square and differ only in x, with the comp row at y 116 and the
            // sat row at y 271.
            EXPECT_EQ (layout.compSliders[band], Bounds (bandKnobX[band], 116, 64, 64)) << band;
            EXPECT_EQ (layout.satSliders[band], Bounds (bandKnobX[band], 271, 64, 64)) << band;
            EXPECT_EQ (layout.soloButtons[band], Bounds (soloX[band], 382, 39, 22)) << band;
        }
    }
}

TEST (EditorLayout, ReadoutTextAndTickCadence)
{
    EXPECT_EQ (tarvock::loudnessText (-200.0f), "-200.0");
    EXPECT_EQ (tarvock::loudnessText (-14.2f), "-14.2");
    EXPECT_EQ (tarvock::loudnessText (0.0f), "0.0");
    // Non-finite levels print as the -200.0 floor.
    EXPECT_EQ (tarvock::loudnessText (NAN), "-200.0");
    EXPECT_EQ (tarvock::loudnessText (-INFINITY), "-200.0");

    // The readouts alternate every third tick, output first: output on 3, 9, 15, ..., input on 6, 12, ...
    int displayTick = 0, showOutputNext = 0, repaintTick = 0;
    // 66 ticks is the least common multiple of 6 and 22, so both cadences complete whole cycles.
    for (int tick = 1; tick <= 66; ++tick)
    {
        // The three counters carry state between calls, so they start at zero and persist across
        // the loop.
        const auto step = tarvock::advanceRefreshTicks (displayTick, showOutputNext, repaintTick);
        EXPECT_EQ (step.outputReadout, tick % 6 == 3) << tick;
        EXPECT_EQ (step.inputReadout, tick % 6 == 0) << tick;
        EXPECT_EQ (step.wholeWindow, tick % 22 == 0) << tick;
    }
}
