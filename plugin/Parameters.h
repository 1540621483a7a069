#pragma once

#include "engine/BandConstants.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tarvock
{

constexpr int numParameters = 54;

/** Band letters, lowest band first. */
inline juce::String bandLetter (int band) { return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + band)); }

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

/** Factory defaults of the per-band amounts, band A first. */
constexpr std::array<float, numBands> defaultCompAmounts { 25, 35, 42, 50, 54, 57, 61, 63, 66, 67, 67, 68, 68, 60, 49, 40 };
constexpr std::array<float, numBands> defaultSatAmounts  { 85, 80, 65, 10, 10, 15, 25, 80, 85, 55, 30, 32, 40, 50, 60, 65 };

/** Every parameter ID in creation order, which is also the order hosts list them in. */
juce::StringArray allParameterIDs();

juce::AudioProcessorValueTreeState::ParameterLayout createTarvockParameterLayout();

} // namespace tarvock
