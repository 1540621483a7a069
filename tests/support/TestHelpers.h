#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Small helpers several test files share.

namespace tarvock::testing
{

/** Relative RMS error of `actual` against `expected` in dB, over samples [start, end) of every
    channel of `expected` (end < 0: to the end). */
inline double relativeErrorDb (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                               int start = 0, int end = -1)
{
    if (end < 0)
        end = expected.getNumSamples();

    double error = 0.0, energy = 0.0;

    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
        {
            const double e = expected.getSample (ch, i);
            const double d = (double) actual.getSample (ch, i) - e;
            error += d * d;
            energy += e * e;
        }

    return 10.0 * std::log10 (std::max (error, 1.0e-30) / std::max (energy, 1.0e-30));
}

/** Every parameter of the processor that has a range, in the processor's order. */
inline std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);

    return result;
}

} // namespace tarvock::testing
