#pragma once

#include "engine/BandConstants.h"

#include <juce_core/juce_core.h>

namespace tarvock
{

constexpr int numParameters = 54;

/** Band letters, lowest band first. */
inline juce::String bandLetter (int band) { return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + band)); }

/** The parameter IDs hosts and saved states know the parameters by. */
namespace ParamIDs
{
    inline juce::String comp (int band) { return "comp" + bandLetter (band); }
    inline juce::String sat (int band)  { return "sat" + bandLetter (band); }
    inline juce::String solo (int band) { return "solo" + bandLetter (band); }

    inline const juce::String release { "release" };
    inline const juce::String floor   { "floor" };
    inline const juce::String compMix { "compmix" };
    inline const juce::String satMix  { "satmix" };
    inline const juce::String bypass  { "bypass" };
    inline const juce::String detail  { "detail" };
}

} // namespace tarvock
