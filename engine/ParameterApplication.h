#pragma once

#include "engine/SignalEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tarvock
{

/** Where the bulk update reads the parameters' current plain values. Built once, so reading
    never looks anything up by name (the first block may run the bulk update). */
struct ParameterSources
{
    std::array<const std::atomic<float>*, numBands> comp {}, sat {}, solo {};
    const std::atomic<float>* release = nullptr;
    const std::atomic<float>* floor = nullptr;
    const std::atomic<float>* compMix = nullptr;
    const std::atomic<float>* satMix = nullptr;
    const std::atomic<float>* bypass = nullptr;

    static ParameterSources from (juce::AudioProcessorValueTreeState& tree);
};

/** A single parameter change, from whichever thread changed it: updates only what that
    parameter drives. Unknown IDs (and "detail", which only the editor reads) are ignored. */
void applyParameterChange (SignalEngine& engine, const juce::String& parameterID, float value);

/** Re-applies every parameter, the per-band constants, the oversampling and the alignment.
    Only while audio is stopped or at the start of the first block. */
void applyAllParameters (SignalEngine& engine, const ParameterSources& sources);

} // namespace tarvock
