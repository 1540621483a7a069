/*
 * Computes BS.1770 gated loudness directly. prepare designs two K-weighting biquads per channel
 * for the sample rate and clears the history. add filters each sample, sums its square across
 * channels and closes a 100 ms segment every samplesPerSegment frames. getLoudness rebuilds
 * overlapping 400 ms blocks from four consecutive segments and applies both gates. Only complete
 * segments enter the history, so a trailing partial segment is ignored. Filter state carries
 * across add calls, so any block size works, but prepare must be called first.
 */
#include "tools/render/IntegratedLoudness.h"

#include <cmath>

namespace tarvock
{

namespace
{
    constexpr double segmentSeconds = 0.1;
    constexpr int segmentsPerBlock = 4; // 400 ms gating blocks, stepping by one segment (75 % overlap)
    constexpr double loudnessOffset = -0.691;
    constexpr double absoluteGate = -70.0;
    constexpr double relativeGate = -10.0;

    // The K-weighting pre-filter of BS.1770, designed for any sample rate from its analogue
    // prototype (a +4 dB high shelf around 1.7 kHz, then a 38 Hz second-order high-pass).
    constexpr double shelfFrequency = 1681.974450955533;
    constexpr double shelfGainDb = 3.999843853973347;
    constexpr double shelfQ = 0.7071752369554196;
    constexpr double highPassFrequency = 38.13547087602444;
    constexpr double highPassQ = 0.5003270373238773;

    double blockLoudness (double meanSquare) { return loudnessOffset + 10.0 * std::log10 (meanSquare); }
}

void IntegratedLoudness::prepare (double sampleRate, int channels)
{
    // With 0 channels, add still counts segments, but every energy is zero, so the result is
    // silence.
    numChannels = juce::jlimit (0, maxChannels, channels);
    // At 48 kHz a segment is 4800 frames; the floor of 1 prevents a division by zero at tiny or
    // zero rates.
    samplesPerSegment = juce::jmax (1, (int) std::lround (sampleRate * segmentSeconds));
    samplesInSegment = 0;
    segmentEnergy = 0.0;
    segmentEnergies.clear();

    const double pi = juce::MathConstants<double>::pi;
    const double fs = juce::jmax (1.0, sampleRate);

    // Above the Nyquist frequency the prototypes fold over; clamping keeps the filters stable
    // for absurdly low rates instead of failing.
    const auto warp = [&] (double f) { return std::tan (pi * juce::jmin (f, 0.49 * fs) / fs); };

    Biquad shelf;
    {
        const double k = warp (shelfFrequency);
        const double vh = std::pow (10.0, shelfGainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / shelfQ + k * k;
        shelf.b0 = (vh + vb * k / shelfQ + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / shelfQ + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / shelfQ + k * k) / a0;
    }

    Biquad highPass;
    {
        const double k = warp (highPassFrequency);
        const double a0 = 1.0 + k / highPassQ + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / highPassQ + k * k) / a0;
    }

    // Fresh Biquads carry zero z1/z2, so this assignment also clears each channel's filter memory.
    for (auto& stages : weighting)
        stages = { shelf, highPass };
}

void IntegratedLoudness::add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // BS.1770 weights left, right and centre (the only channel of a mono file) by 1.
        for (int ch = 0; ch < channels; ++ch)
        {
            double y = buffer.getSample (ch, i);

            // A non-finite sample would poison the whole measurement; count it as silence.
            if (! std::isfinite (y))
                y = 0.0;

            for (auto& stage : weighting[(size_t) ch])
                y = stage.process (y);

            segmentEnergy += y * y;
        }

        // The counter advances once per frame rather than once per channel sample, so segment
        // length does not depend on the channel count.
        if (++samplesInSegment == samplesPerSegment)
        {
            segmentEnergies.push_back (segmentEnergy);
            segmentEnergy = 0.0;
            samplesInSegment = 0;
        }
    }
}

float IntegratedLoudness::getLoudness() const
{
    // Each block spans four segments, stepping one at a time: 100 segments (10 s) give 97 blocks,
    // and fewer than 4 give none.
    const auto numBlocks = (int) segmentEnergies.size() - segmentsPerBlock + 1;

    if (numBlocks <= 0)
        return silence;

    std::vector<double> blockMeanSquares ((size_t) numBlocks);
    // Dividing by frames rather than channel samples makes the channel energies add, each with
    // weight 1.
    const double samplesPerBlock = (double) segmentsPerBlock * samplesPerSegment;

    for (int b = 0; b < numBlocks; ++b)
    {
        double sum = 0.0;
        for (int s = 0; s < segmentsPerBlock; ++s)
            sum += segmentEnergies[(size_t) (b + s)];
        blockMeanSquares[(size_t) b] = sum / samplesPerBlock;
    }

    const auto gatedMean = [&] (double threshold)
    {
        double sum = 0.0;
        int count = 0;

        for (auto z : blockMeanSquares)
        {
            // Blocks of zero energy are skipped before log10, which would otherwise return minus
            // infinity.
            if (z > 0.0 && blockLoudness (z) > threshold)
            {
                sum += z;
                ++count;
            }
        }

        // A mean of 0 means no block passed, and the caller reports silence.
        return count > 0 ? sum / count : 0.0;
    };

    const double absoluteMean = gatedMean (absoluteGate);

    if (absoluteMean <= 0.0)
        return silence;

    // If the absolute-gated blocks average -20 LUFS, only blocks above -30 LUFS count here.
    const double relativeMean = gatedMean (blockLoudness (absoluteMean) + relativeGate);

    if (relativeMean <= 0.0)
        return silence;

    return (float) juce::jmax ((double) silence, blockLoudness (relativeMean));
}

} // namespace tarvock
