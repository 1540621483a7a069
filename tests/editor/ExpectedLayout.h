#pragma once

#include "engine/BandConstants.h"

#include <juce_graphics/juce_graphics.h>

// Where the editor's controls go at 980 x 409, worked out by hand from the proportional layout:
// the layout's tests and the editor's own check against the same figures.
namespace tarvock::expected
{
using Bounds = juce::Rectangle<int>;

inline const Bounds overviewMeter { 12, 128, 957, 224 };
inline const Bounds detailMeter { 12, 186, 957, 83 };
inline const Bounds releaseKnob { 25, 55, 49, 49 };
inline const Bounds floorKnob { 171, 55, 49, 49 };
inline const Bounds compMixKnob { 684, 55, 49, 49 };
inline const Bounds overviewSatMixKnob { 684, 355, 49, 49 };
inline const Bounds detailSatMixKnob { 684, 326, 49, 49 };
inline const Bounds inputReadout { 869, 73, 47, 16 };
inline const Bounds outputReadout { 921, 73, 47, 16 };
inline constexpr int bandKnobX[numBands] { 12, 72, 131, 191, 250, 310, 369, 429, 489, 548, 607, 667, 727, 786, 845, 905 };
inline constexpr int soloX[numBands] { 25, 84, 143, 203, 263, 323, 381, 441, 501, 561, 619, 679, 739, 799, 858, 917 };

} // namespace tarvock::expected
