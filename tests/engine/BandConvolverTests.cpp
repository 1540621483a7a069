#include "engine/BandConvolver.h"
#include "engine/Crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace tarvock;

namespace
{
using Responses = std::array<std::vector<float>, numBands>;
using Signal = std::vector<std::vector<float>>;  // [channel][sample]
using BandSignals = std::array<Signal, numBands>; // [band][channel][sample]

Signal noise (int numChannels, int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signal s ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
    for (auto& channel : s)
        for (auto& x : channel)
            x = dist (rng);
    return s;
}

/** Responses that exercise every shape the convolver has to handle: empty, a single tap, lengths on and
    around the partition sizes, long leading zeros (whole silent partitions, a silent first partition),
    all-zero, and the real crossover's longest band. */
Responses awkwardResponses (unsigned seed)
{
    struct Shape
    {
        int leadingZeros, length;
    };

    const Shape shapes[numBands] = { { 0, 0 },    { 0, 1 },     { 0, 63 },    { 0, 64 },     { 0, 65 },   { 3, 700 },
                                     { 64, 1 },   { 100, 300 }, { 512, 512 }, { 1245, 128 }, { 900, 40 }, { 1300, 10 },
                                     { 2000, 0 }, { 0, 1024 },  { 5, 1500 },  { 0, 2619 } };

    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Responses responses;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        responses[b].assign ((size_t) (shapes[b].leadingZeros + shapes[b].length), 0.0f);
        for (int i = 0; i < shapes[b].length; ++i)
            responses[b][(size_t) (shapes[b].leadingZeros + i)] = dist (rng);
    }
    return responses;
}

/** Direct time-domain convolution, accumulated in double. */
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double) h[k] * (double) x[n - k];
    return y;
}

/** Feeds `input` through the convolver in calls whose sizes cycle through `pattern`. */
BandSignals run (BandConvolver& convolver, const Signal& input, const std::vector<int>& pattern)
{
    const auto numChannels = (int) input.size();
    const auto total = (int) input[0].size();
    const auto largest = std::max (1, *std::max_element (pattern.begin(), pattern.end()));

    juce::AudioBuffer<float> block (numChannels, largest);
    std::array<juce::AudioBuffer<float>, numBands> outputs;
    for (auto& o : outputs)
        o.setSize (numChannels, largest);

    BandSignals result;
    for (auto& band : result)
        band.assign ((size_t) numChannels, {});

    size_t call = 0;
    for (int start = 0; start < total; ++call)
    {
        const auto count = std::min (pattern[call % pattern.size()], total - start);
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, input[(size_t) ch].data() + start, count);

        // Stale values must never survive into the output.
        for (auto& o : outputs)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::fill (o.getWritePointer (ch), 1234.0f, largest);

        convolver.process (block, outputs, numChannels, count);

        for (size_t b = 0; b < (size_t) numBands; ++b)
            for (int ch = 0; ch < numChannels; ++ch)
                result[b][(size_t) ch].insert (result[b][(size_t) ch].end(), outputs[b].getReadPointer (ch),
                                               outputs[b].getReadPointer (ch) + count);
        start += count;
    }
    return result;
}

/** Relative RMS error in dB of every band and channel against direct convolution; an all-zero reference
    must give an exactly silent output. Returns the worst. */
double worstErrorDb (const BandSignals& actual, const Signal& input, const Responses& responses)
{
    auto worst = -400.0;
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            const auto reference = directConvolution (input[ch], responses[b]);
            const auto& y = actual[b][ch];
            if (y.size() != reference.size())
                return 400.0;

            double errorEnergy = 0.0, referenceEnergy = 0.0;
            for (size_t n = 0; n < y.size(); ++n)
            {
                errorEnergy += ((double) y[n] - reference[n]) * ((double) y[n] - reference[n]);
                referenceEnergy += reference[n] * reference[n];
            }

            const auto db = referenceEnergy > 0.0 ? 10.0 * std::log10 (std::max (errorEnergy / referenceEnergy, 1e-40))
                                                  : (errorEnergy == 0.0 ? -400.0 : 400.0);
            worst = std::max (worst, db);
        }
    return worst;
}

std::string describe (const std::vector<int>& pattern)
{
    std::string s;
    for (const auto n : pattern)
        s += std::to_string (n) + " ";
    return s;
}
} // namespace

TEST (BandConvolver, MatchesDirectConvolutionForAnyCallPattern)
{
    struct PatternCase
    {
        int maximumBlockSize, numChannels;
        std::vector<int> callSizes;
    };

    const PatternCase cases[] = {
        { 1, 1, { 1 } },
        { 7, 2, { 7 } },
        { 64, 2, { 64 } },
        { 512, 2, { 512 } },
        { 480, 2, { 480 } },
        { 512, 2, { 1, 511, 300, 0, 17, 1024, 5, 2000, 64 } },
        { 256, 1, { 1000 } },      // larger than prepared
        { 4096, 2, { 4096, 333 } }, // largest partition, calls spanning several partitions
    };

    const auto responses = awkwardResponses (1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("max block " + std::to_string (c.maximumBlockSize) + ", " + std::to_string (c.numChannels)
                      + " channel(s), calls " + describe (c.callSizes));

        BandConvolver convolver;
        convolver.prepare (44100.0, c.maximumBlockSize, c.numChannels);
        convolver.loadResponses (responses);
        EXPECT_EQ (convolver.getLatency(), 0);

        const auto input = noise (c.numChannels, 7000, 2);
        EXPECT_LT (worstErrorDb (run (convolver, input, c.callSizes), input, responses), -100.0);
    }
}

TEST (BandConvolver, ResetAndReloadStartFromSilence)
{
    constexpr int numChannels = 2;
    const auto first = awkwardResponses (3);
    const auto design = designCrossover (48000.0);

    BandConvolver convolver;
    convolver.loadResponses (first); // before prepare: kept and partitioned by prepare
    convolver.prepare (48000.0, 128, numChannels);

    const auto warmUp = noise (numChannels, 3000, 4);
    run (convolver, warmUp, { 100 });

    // After reset the history of warmUp is gone: the output is the new input's own convolution.
    convolver.reset();
    const auto afterReset = noise (numChannels, 4000, 5);
    EXPECT_LT (worstErrorDb (run (convolver, afterReset, { 128 }), afterReset, first), -100.0);

    // Mid-stream reload, in a partially filled partition: the new responses apply from the next sample.
    run (convolver, warmUp, { 37 });
    convolver.loadResponses (design.bandResponses);
    const auto afterReload = noise (numChannels, 6000, 6);
    EXPECT_LT (worstErrorDb (run (convolver, afterReload, { 128, 5 }), afterReload, design.bandResponses), -100.0);

    // A new preparation with another block size keeps the responses.
    convolver.prepare (48000.0, 1024, numChannels);
    EXPECT_LT (worstErrorDb (run (convolver, afterReload, { 1024 }), afterReload, design.bandResponses), -100.0);

    // Every band silent for its first partitions: no band needs the partial frame, only completed ones.
    auto delayed = design.bandResponses;
    for (auto& response : delayed)
        response.insert (response.begin(), 1500, 0.0f);
    convolver.loadResponses (delayed);
    EXPECT_LT (worstErrorDb (run (convolver, afterReload, { 1000, 24 }), afterReload, delayed), -100.0);
}

TEST (BandConvolver, NonFiniteInputDoesNoLastingDamage)
{
    constexpr int numChannels = 2;
    const auto responses = awkwardResponses (7);
    auto longest = 0;
    for (const auto& r : responses)
        longest = std::max (longest, (int) r.size());

    BandConvolver convolver;
    convolver.prepare (44100.0, 256, numChannels);
    convolver.loadResponses (responses);

    auto poisoned = noise (numChannels, 1000, 8);
    poisoned[0][10] = std::numeric_limits<float>::quiet_NaN();
    poisoned[1][500] = std::numeric_limits<float>::infinity();
    run (convolver, poisoned, { 256 });

    // Once the poisoned samples have left every response's reach (plus a partition of history), the
    // output is exactly that of the clean input that followed them.
    const auto flushLength = longest + 2 * convolver.getPartitionSize();
    auto clean = noise (numChannels, flushLength + 3000, 9);
    for (auto& channel : clean)
        std::fill (channel.begin(), channel.begin() + flushLength, 0.0f);

    const auto output = run (convolver, clean, { 256 });
    BandSignals tail;
    Signal cleanTail ((size_t) numChannels);
    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        cleanTail[ch].assign (clean[ch].begin() + flushLength, clean[ch].end());
    for (size_t b = 0; b < (size_t) numBands; ++b)
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            tail[b].emplace_back (output[b][ch].begin() + flushLength, output[b][ch].end());

    EXPECT_LT (worstErrorDb (tail, cleanTail, responses), -100.0);
}

TEST (BandConvolver, OutOfRangeCallsAreHarmless)
{
    const auto responses = awkwardResponses (10);
    juce::AudioBuffer<float> input (4, 300);
    input.clear();
    input.setSample (0, 0, 1.0f);
    std::array<juce::AudioBuffer<float>, numBands> outputs;
    for (auto& o : outputs)
    {
        o.setSize (4, 300);
        o.clear();
    }

    // Unprepared: silence, no matter what was loaded.
    BandConvolver unprepared;
    unprepared.loadResponses (responses);
    for (auto& o : outputs)
        juce::FloatVectorOperations::fill (o.getWritePointer (0), 1.0f, 300);
    unprepared.process (input, outputs, 1, 300);
    for (const auto& o : outputs)
        EXPECT_EQ (o.getMagnitude (0, 0, 300), 0.0f);

    // More channels or samples than prepared or held by the buffers are clipped, 0 and negative counts do
    // nothing, and a zero-channel or zero-size preparation processes nothing.
    BandConvolver convolver;
    convolver.prepare (44100.0, 64, 2);
    convolver.loadResponses (responses);
    convolver.process (input, outputs, 4, 100000);
    convolver.process (input, outputs, 2, 0);
    convolver.process (input, outputs, -1, -5);
    EXPECT_EQ (outputs[2].getMagnitude (2, 0, 300), 0.0f); // channel 2 was never prepared, so never written
    EXPECT_EQ (outputs[1].getSample (0, 0), responses[1][0]);

    for (const auto& [block, channels] : { std::pair { 0, 2 }, std::pair { -7, 1 }, std::pair { 1 << 20, 2 }, std::pair { 64, 0 } })
    {
        convolver.prepare (44100.0, block, channels);
        convolver.process (input, outputs, 2, 300);
        EXPECT_GE (convolver.getPartitionSize(), BandConvolver::minimumPartitionSize);
        EXPECT_LE (convolver.getPartitionSize(), BandConvolver::maximumPartitionSize);
    }
}
