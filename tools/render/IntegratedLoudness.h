#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tarvock
{

/** Integrated programme loudness of a whole file after ITU-R BS.1770: K-weighting, 400 ms gating
    blocks overlapping by 75 %, an absolute gate at -70 LUFS and a relative gate 10 LU below the
    level of the blocks that passed it. The plug-in's own meters are short-term (about 3 s), which
    says little about a file as a whole, so the renderer measures here. Offline use only: the
    per-100 ms history grows with the length of the audio. */
class IntegratedLoudness
{
public:
    static constexpr int maxChannels = 2;
    static constexpr float silence = -200.0f;

    /** Forgets everything measured so far. Channels beyond maxChannels are ignored. */
    void prepare (double sampleRate, int numChannels);

    /** Adds numSamples samples starting at startSample of the first channels of buffer. */
    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** LUFS over everything added; silence (or less than one gating block) reads -200. */
    float getLoudness() const;

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;

        double process (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    int numChannels = 0;
    int samplesPerSegment = 1;
    int samplesInSegment = 0;
    double segmentEnergy = 0.0;
    std::array<std::array<Biquad, 2>, maxChannels> weighting;
    std::vector<double> segmentEnergies; // channel sum of squares per 100 ms
};

} // namespace tarvock
