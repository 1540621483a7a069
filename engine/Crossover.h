#pragma once

#include "engine/BandConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tarvock
{

/** Depth of the binary split tree: every band passes one split per level. */
constexpr int numCrossoverLevels = 4;
static_assert ((1 << numCrossoverLevels) == numBands, "the split tree must end in exactly one leaf per band");

/** One stage on a band's path through the split tree. */
struct CrossoverStage
{
    int splitIndex; /**< index into crossoverFrequencies */
    bool highPass;  /**< true: the split's high-pass output, false: its low-pass output */
};

/** The four splits band `band` (0 = lowest) passes, from the 1000 Hz root down to its own leaf split. */
std::array<CrossoverStage, numCrossoverLevels> crossoverPath (int band);

/** Fills a complementary windowed-sinc low-pass/high-pass FIR pair for one split and returns the
    index of the centre tap, which is the pair's delay in samples. Single precision throughout, so the
    tap counts (and with them the plug-in latency) are the same on every machine. Never fails: rates
    below 1, cutoffs at or above Nyquist and non-finite values fall back to the 10-tap minimum. */
float designFirPair (juce::AudioBuffer<float>& lowPass, juce::AudioBuffer<float>& highPass, float cutoffHz,
                     double sampleRate);

/** Everything the engine needs from one crossover design. */
struct CrossoverDesign
{
    /** Centre-tap delay of each split, in samples (whole numbers). */
    std::array<float, numCrossovers> splitDelays {};
    /** Zeros in front of each band's response that bring it up to totalDelay. */
    std::array<int, numBands> alignmentDelays {};
    /** Delay of every band (and of their sum) in samples: the lowest band's path, the longest one. */
    int totalDelay = 0;
    /** Mono impulse response per band: alignment zeros, then the four stage FIRs multiplied out. */
    std::array<std::vector<float>, numBands> bandResponses;
};

/** Designs the fifteen splits for a sample rate and multiplies out each band's path. Allocates: call
    it while audio is stopped, never on the audio thread. */
CrossoverDesign designCrossover (double sampleRate);

} // namespace tarvock
