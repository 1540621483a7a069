#include "engine/Crossover.h"
#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tarvock
{

namespace
{
constexpr int minimumTaps = 10;
constexpr float minimumNormalisedCutoff = 0.00001f;
constexpr float maximumNormalisedCutoff = 0.5f;
constexpr float minimumWindowSumSquared = 0.000001f;

/** Full linear convolution of a with b (length a + b - 1). Accumulates in the order of a's taps so
    that every band sharing a prefix of the tree gets bit-identical partial products. */
std::vector<float> convolve (const std::vector<float>& a, const float* b, int bLength)
{
    std::vector<float> result (a.size() + (size_t) bLength - 1, 0.0f);

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto tap = a[i];
        auto* out = result.data() + i;

        for (int j = 0; j < bLength; ++j)
            out[j] += tap * b[j];
    }

    return result;
}
} // namespace

std::array<CrossoverStage, numCrossoverLevels> crossoverPath (int band)
{
    band = juce::jlimit (0, numBands - 1, band);
    std::array<CrossoverStage, numCrossoverLevels> path {};

    // The splits form a balanced tree over the sorted frequency table: the root is the middle entry,
    // and each level halves the span. At level L the bits of the band index above the level's own bit
    // pick the node, and the level's bit picks the low or the high side.
    for (int level = 0; level < numCrossoverLevels; ++level)
    {
        const auto bit = numCrossoverLevels - 1 - level;
        const auto node = band >> (bit + 1);
        const auto span = 1 << bit;
        path[(size_t) level] = { span * (2 * node + 1) - 1, ((band >> bit) & 1) != 0 };
    }

    return path;
}

float designFirPair (juce::AudioBuffer<float>& lowPass, juce::AudioBuffer<float>& highPass, float cutoffHz,
                     double sampleRate)
{
    auto x = cutoffHz * (1.0f / (float) std::max (sampleRate, 1.0));
    x = x > 0.0f ? std::min (x, maximumNormalisedCutoff) : 0.0f; // also maps NaN to 0

    // Two periods of the cutoff, so the low splits get the long filters they need.
    auto numTaps = minimumTaps;
    if (x > minimumNormalisedCutoff && (int) (2.0f / x) > minimumTaps)
        numTaps = (int) (2.0f / x);

    const auto centre = (int) ((float) (numTaps + 1) * 0.5f);
    const auto rightSpan = numTaps - 1 - centre;

    lowPass.setSize (1, numTaps, false, false, true);
    highPass.setSize (1, numTaps, false, false, true);
    auto* lp = lowPass.getWritePointer (0);
    auto* hp = highPass.getWritePointer (0);

    constexpr auto twoPiFloat = static_cast<float> (twoPi);
    const auto omega = twoPiFloat * x;
    auto sum = 0.0f;

    for (int i = 0; i < numTaps; ++i)
    {
        if (i == centre)
        {
            lp[i] = omega;
        }
        else
        {
            // The window is stretched over each side separately so that it peaks on the centre tap
            // even though even lengths leave one side a tap shorter.
            const auto e = i < centre ? (float) i * 0.5f / (float) centre
                                      : (float) (i - centre) * 0.5f / (float) rightSpan + 0.5f;
            const auto window = 0.42f - 0.5f * std::cos (twoPiFloat * e) + 0.08f * std::cos (2.0f * twoPiFloat * e);
            const auto n = (float) (i - centre);
            lp[i] = window * std::sin (omega * n) / n;
        }

        sum += lp[i];
    }

    // Unity gain at 0 Hz, unless the taps are (nearly) all zero and dividing would blow them up.
    if (sum * sum > minimumWindowSumSquared)
        for (int i = 0; i < numTaps; ++i)
            lp[i] /= sum;

    // Spectral inversion: low-pass plus high-pass is exactly a delayed impulse.
    for (int i = 0; i < numTaps; ++i)
        hp[i] = -lp[i];
    hp[centre] += 1.0f;

    return (float) centre;
}

CrossoverDesign designCrossover (double sampleRate)
{
    CrossoverDesign design;

    std::array<juce::AudioBuffer<float>, numCrossovers> lowPass, highPass;
    for (size_t i = 0; i < (size_t) numCrossovers; ++i)
        design.splitDelays[i] = designFirPair (lowPass[i], highPass[i], crossoverFrequencies[i], sampleRate);

    auto pathDelay = [&design] (int band)
    {
        auto delay = 0.0f;
        for (const auto& stage : crossoverPath (band))
            delay += design.splitDelays[(size_t) stage.splitIndex];
        return delay;
    };

    // The lowest band passes the lowest, and so longest, split at every level.
    const auto longestDelay = pathDelay (0);
    design.totalDelay = (int) longestDelay;

    // Bands sharing the first levels of the tree share those partial products, so each node of the tree
    // is multiplied out once; the result is the same as stage 1 * 2 * 3 * 4 taken per band.
    std::vector<std::vector<float>> parents, nodes;
    for (int level = 0; level < numCrossoverLevels; ++level)
    {
        const auto numNodes = 2 << level;
        nodes.assign ((size_t) numNodes, {});

        for (int node = 0; node < numNodes; ++node)
        {
            const auto firstBand = node << (numCrossoverLevels - 1 - level);
            const auto stage = crossoverPath (firstBand)[(size_t) level];
            const auto& fir = stage.highPass ? highPass[(size_t) stage.splitIndex] : lowPass[(size_t) stage.splitIndex];

            if (level == 0)
                nodes[(size_t) node].assign (fir.getReadPointer (0), fir.getReadPointer (0) + fir.getNumSamples());
            else
                nodes[(size_t) node] = convolve (parents[(size_t) (node >> 1)], fir.getReadPointer (0), fir.getNumSamples());
        }

        std::swap (parents, nodes);
    }

    for (int band = 0; band < numBands; ++band)
    {
        const auto alignment = (int) std::max (0.0f, longestDelay - pathDelay (band));
        const auto& product = parents[(size_t) band];

        design.alignmentDelays[(size_t) band] = alignment;
        auto& response = design.bandResponses[(size_t) band];
        response.assign ((size_t) alignment + product.size(), 0.0f);
        std::copy (product.begin(), product.end(), response.begin() + alignment);
    }

    return design;
}

} // namespace tarvock
