#pragma once

#include "engine/BandConstants.h"
#include "plugin/EditorZoom.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tarvock
{

constexpr int editorWidth = 980;
constexpr int editorHeight = 409;

/** Everything is laid out and drawn at 980 x 409 and shown scaled by the user's zoom (its limits
    live with the state, plugin/EditorZoom.h). The header's menu offers the usual steps; a corner
    drag gives any value between. */
constexpr std::array<int, 5> zoomMenuPercentages { 75, 100, 125, 150, 200 };

/** Height of the title bar at the top of the window (at 100 %), whose right-click menu sets the zoom. */
constexpr int headerHeight = 50;

/** The window's size at a zoom: the width rounded, the height rounded up, so the whole scaled
    panel always fits. */
juce::Point<int> editorSizeAt (float zoom);

/** The zoom a window of this size shows: the largest at which the scaled panel fits. */
float zoomForSize (int width, int height);

/** Where every visible control of the editor goes in one view. The band knobs, solo buttons and
    readouts are the same in both views; the meter and the four global knobs differ. */
struct EditorLayout
{
    juce::Rectangle<int> scrollMeter, releaseSlider, floorSlider, compMixSlider, satMixSlider;
    juce::Rectangle<int> inputDisplay, outputDisplay;
    /** The preset box and the A/B buttons, in the title bar between the caption and the logo. */
    juce::Rectangle<int> presetBar;
    std::array<juce::Rectangle<int>, numBands> compSliders, satSliders, soloButtons;
};

/** Proportional layout: fractions of the size in single precision, truncated toward zero, so the
    artwork's captions line up at the fixed window size. */
EditorLayout computeEditorLayout (int width, int height, bool detailView);

/** A loudness readout: one decimal, e.g. "-14.2"; a missing (non-finite) measurement reads as
    silence, "-200.0". */
juce::String loudnessText (float lufs);

/** What one editor timer tick refreshes besides the meter. */
struct RefreshStep
{
    bool outputReadout = false;
    bool inputReadout = false;
    bool wholeWindow = false;
};

/** Advances the editor's tick counters by one tick: the readouts alternate every third tick, the
    output first, and the whole window repaints every 22nd tick. */
RefreshStep advanceRefreshTicks (int& displayTick, int& showOutputNext, int& repaintTick);

} // namespace tarvock
