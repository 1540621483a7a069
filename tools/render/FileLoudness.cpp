/*
 * Measures a whole file with libebur128: prepare creates a meter for a clamped channel count, add
 * interleaves each block into a reused scratch vector and feeds it in, and the getters query the
 * meter. State owns the meter behind a unique_ptr whose deleter destroys both, so calling prepare
 * again starts a fresh measurement. If the meter cannot be created, add does nothing and every
 * getter returns its empty value.
 */
#include "tools/render/FileLoudness.h"

#include <ebur128.h>

#include <cmath>

namespace tarvock
{

namespace
{
    float toDecibels (double gain)
    {
        // Zero, negative or non-finite gain maps to the silence sentinel; a gain of 1.0 gives 0 dB
        // and 0.5 about -6.0 dB.
        return gain > 0.0 && std::isfinite (gain) ? (float) (20.0 * std::log10 (gain)) : FileLoudness::silence;
    }
}

struct FileLoudness::State
{
    ebur128_state* meter;
};

void FileLoudness::Destroy::operator() (State* s) const
{
    ebur128_destroy (&s->meter);
    delete s;
}

FileLoudness::FileLoudness() = default;
FileLoudness::~FileLoudness() = default;

void FileLoudness::prepare (double sampleRate, int channels)
{
    // 0 channels becomes mono and 6 becomes stereo.
    numChannels = juce::jlimit (1, 2, channels);
    overs = 0;
    // The old meter is freed before init, so a failed init leaves state null rather than keeping
    // stale figures.
    state.reset();
    if (auto* meter = ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate),
                                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK))
        state.reset (new State { meter });
}

void FileLoudness::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    interleaved.resize ((size_t) (numSamples * numChannels));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A mono buffer fed to a stereo meter repeats its only channel into both meter channels.
        const auto* in = buffer.getReadPointer (juce::jmin (ch, buffer.getNumChannels() - 1), startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = std::isfinite (in[i]) ? in[i] : 0.0f;
            // Overs are counted after non-finite samples are zeroed, so NaN and infinity never
            // count as over full scale.
            overs += std::abs (x) > 1.0f ? 1 : 0;
            interleaved[(size_t) (i * numChannels + ch)] = x;
        }
    }

    ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) numSamples);
}

float FileLoudness::getIntegratedLoudness() const
{
    double lufs = 0.0;
    if (state == nullptr || ebur128_loudness_global (state->meter, &lufs) != EBUR128_SUCCESS || ! std::isfinite (lufs))
        return silence;
    return (float) lufs;
}

float FileLoudness::getLoudnessRange() const
{
    double range = 0.0;
    if (state == nullptr || ebur128_loudness_range (state->meter, &range) != EBUR128_SUCCESS || ! std::isfinite (range))
        return 0.0f;
    return (float) range;
}

float FileLoudness::getTruePeak() const
{
    double highest = 0.0;
    // The null check in the loop condition means a missing meter leaves highest at 0, which
    // toDecibels reports as silence.
    for (unsigned int ch = 0; state != nullptr && ch < (unsigned int) numChannels; ++ch)
    {
        double peak = 0.0;
        if (ebur128_true_peak (state->meter, ch, &peak) == EBUR128_SUCCESS)
            highest = std::max (highest, peak);
    }
    return toDecibels (highest);
}

float FileLoudness::getSamplePeak() const
{
    double highest = 0.0;
    for (unsigned int ch = 0; state != nullptr && ch < (unsigned int) numChannels; ++ch)
    {
        double peak = 0.0;
        if (ebur128_sample_peak (state->meter, ch, &peak) == EBUR128_SUCCESS)
            highest = std::max (highest, peak);
    }
    return toDecibels (highest);
}

} // namespace tarvock
