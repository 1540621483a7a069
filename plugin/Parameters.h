#pragma once

#include "engine/BandConstants.h"
#include "engine/ParameterIDs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tarvock
{

/** Factory defaults of the per-band amounts, band A first. */
constexpr std::array<float, numBands> defaultCompAmounts { 25, 35, 42, 50, 54, 57, 61, 63, 66, 67, 67, 68, 68, 60, 49, 40 };
constexpr std::array<float, numBands> defaultSatAmounts  { 85, 80, 65, 10, 10, 15, 25, 80, 85, 55, 30, 32, 40, 50, 60, 65 };

/** Every parameter ID in creation order, which is also the order hosts list them in. */
juce::StringArray allParameterIDs();

juce::AudioProcessorValueTreeState::ParameterLayout createTarvockParameterLayout();

} // namespace tarvock
