#pragma once

#include <algorithm>
#include <cmath>

namespace tarvock
{

/** The user's zoom of the editor window (1 = 100 %). It travels with the saved state, so the
    state reader and the editor both keep it within these limits. */
constexpr float minimumZoom = 0.75f;
constexpr float maximumZoom = 2.0f;

/** A zoom brought into 75..200 %; anything not finite (a damaged state) means 100 %. */
inline float sanitiseZoom (float zoom)
{
    return std::isfinite (zoom) ? std::clamp (zoom, minimumZoom, maximumZoom) : 1.0f;
}

} // namespace tarvock
