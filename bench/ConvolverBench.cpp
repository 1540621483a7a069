#include "engine/BandConvolver.h"
#include "engine/Crossover.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double benchSampleRate = 44100.0;
constexpr int benchChannels = 2;

/** The crossover's sixteen bands on stereo noise, one host block per iteration. Arguments: host block
    size, then the block size announced to prepare (0: the same). Counter "realtime" is seconds of
    audio per CPU second. */
void bandConvolverProcess (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto announced = state.range (1) > 0 ? (int) state.range (1) : blockSize;

    tarvock::BandConvolver convolver;
    convolver.prepare (benchSampleRate, announced, benchChannels);
    convolver.loadResponses (tarvock::designCrossover (benchSampleRate).bandResponses);

    juce::AudioBuffer<float> input (benchChannels, blockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int ch = 0; ch < benchChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, dist (rng));

    std::array<juce::AudioBuffer<float>, tarvock::numBands> outputs;
    for (auto& o : outputs)
        o.setSize (benchChannels, blockSize);

    for (auto _ : state)
    {
        convolver.process (input, outputs, benchChannels, blockSize);
        benchmark::DoNotOptimize (outputs[0].getReadPointer (0));
    }

    state.counters["partition"] = convolver.getPartitionSize();
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / benchSampleRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void crossoverDesign (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (tarvock::designCrossover ((double) state.range (0)));
}
} // namespace

BENCHMARK (bandConvolverProcess)->ArgsProduct ({ { 64, 512, 2048 }, { 0 } })->Unit (benchmark::kMicrosecond);
// Blocks that do not line up with the partitions, and a host announcing a larger block than it sends.
BENCHMARK (bandConvolverProcess)->Args ({ 480, 0 })->Args ({ 64, 1024 })->Args ({ 1, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (crossoverDesign)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
