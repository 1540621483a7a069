#include "engine/simd/VectorMath.h"
#include "plugin/PluginProcessor.h"
#include "engine/DspMath.h"

#if TARVOCK_BENCH_HAS_DEMO_SIGNAL
 #include "tools/render/DemoSignal.h"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <malloc.h>
#include <memory>
#include <random>

namespace
{
using tarvock::twoPi;
constexpr int benchChannels = 2;
/** Long enough that the blocks do not repeat within one timing repetition of the short cases. */
constexpr double signalSeconds = 4.0;
/** Lets the matchers and trackers settle before timing, as in a real session. */
constexpr double warmUpSeconds = 1.0;
/** A band in the middle of the split: typical content, IIR oversampler. */
constexpr int benchBand = 7;

/** Music-like stereo material at any rate: the renderer's demo when it is built, otherwise a
    small mixture of decaying tones and noise bursts with a similar spread of levels. */
juce::AudioBuffer<float> makeMusic (double sampleRate)
{
#if TARVOCK_BENCH_HAS_DEMO_SIGNAL
    return tarvock::makeDemoSignal (sampleRate, signalSeconds);
#else
    const auto length = (int) (sampleRate * signalSeconds);
    juce::AudioBuffer<float> buffer (benchChannels, length);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    constexpr double beatSeconds = 0.5;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto sinceBeat = std::fmod (t, beatSeconds);
        const auto kick = 0.5 * std::exp (-sinceBeat * 20.0) * std::sin (twoPi * 55.0 * sinceBeat);
        const auto chord = 0.08 * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t));
        const auto hat = 0.1 * std::exp (-std::fmod (t, beatSeconds / 2.0) * 60.0);

        for (int ch = 0; ch < benchChannels; ++ch)
            buffer.setSample (ch, i, (float) (kick + chord * (ch == 0 ? 1.0 : 0.8) + hat * noise (rng)));
    }

    return buffer;
#endif
}

void setBusesStereo (juce::AudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
}

/** Feeds consecutive blocks of a looped signal; the block buffer is allocated once. */
class BlockFeeder
{
public:
    BlockFeeder (double sampleRate, int blockSize)
        : signal (makeMusic (sampleRate)), block (benchChannels, blockSize)
    {
    }

    juce::AudioBuffer<float>& next()
    {
        const auto n = block.getNumSamples();

        if (position + n > signal.getNumSamples())
            position = 0;

        for (int ch = 0; ch < benchChannels; ++ch)
            block.copyFrom (ch, 0, signal, ch, position, n);

        position += n;
        return block;
    }

private:
    juce::AudioBuffer<float> signal, block;
    int position = 0;
};

void setRealtimeCounter (benchmark::State& state, int blockSize, double sampleRate)
{
    // Seconds of audio per CPU second: the real-time factor of one instance on one core.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / sampleRate,
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

/** The whole processor, default parameters. Arguments: sample rate, block size. */
void processorProcess (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    TarvockAudioProcessor processor;
    setBusesStereo (processor);
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    BlockFeeder feeder (sampleRate, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < (int) (warmUpSeconds * sampleRate / blockSize); ++i)
        processor.processBlock (feeder.next(), midi);

    for (auto _ : state)
    {
        auto& block = feeder.next();   // a copy of 2 x blockSize samples: noise next to the work

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

/** The whole processor with the eight-lane kernels switched off: the four-lane build baseline
    every processor has, measured next to processorProcess in the same run. */
void processorProcessFourLanes (benchmark::State& state)
{
    tarvock::vectormath::setWideVectorsEnabled (false);
    processorProcess (state);
    tarvock::vectormath::setWideVectorsEnabled (true);
}

/** prepareToPlay of a fresh processor (crossover design, sixteen convolvers, bands, matchers). */
void processorPrepare (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    constexpr int blockSize = 512;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<TarvockAudioProcessor>();
        setBusesStereo (*processor);
        state.ResumeTiming();

        processor->prepareToPlay (sampleRate, blockSize);

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}

/** Heap bytes held by one constructed and prepared processor. Reported as a counter, timed only
    as a side effect. */
void processorMemory (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    double bytes = 0.0;

    for (auto _ : state)
    {
        const auto before = mallinfo2().uordblks;
        auto processor = std::make_unique<TarvockAudioProcessor>();
        setBusesStereo (*processor);
        processor->prepareToPlay (sampleRate, blockSize);
        const auto after = mallinfo2().uordblks;
        bytes = (double) after - (double) before;
        processor.reset();
    }

    state.counters["MiB"] = bytes / (1024.0 * 1024.0);
}

//==============================================================================
// Stages, on one band of a prepared processor (its settings as parameter application left them).

/** A prepared default processor whose engine supplies a configured band. */
struct BandRig
{
    BandRig (double sampleRate, int blockSize)
        : feeder (sampleRate, blockSize)
    {
        setBusesStereo (processor);
        processor.prepareToPlay (sampleRate, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (feeder.next(), midi);   // brings the first-block settings in
    }

    TarvockAudioProcessor processor;
    BlockFeeder feeder;
};

/** One band chain (compressor, saturator, mixes, delays, matchers). Arguments: rate, block. */
void bandChain (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    BandRig rig (sampleRate, blockSize);
    auto& band = rig.processor.engine.getBand (benchBand);

    for (auto _ : state)
    {
        auto& block = rig.feeder.next();

        band.process (block, benchChannels, blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

/** The compressor alone, with the band's settings. */
void compressorStage (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    BandRig rig (sampleRate, blockSize);
    auto compressor = rig.processor.engine.getBand (benchBand).getCompressor();   // a copy with the settings
    compressor.prepare (benchChannels, blockSize, sampleRate);
    juce::AudioBuffer<float> copy (benchChannels, blockSize);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto& block = rig.feeder.next();
        copy.makeCopyOf (block, true);
        state.ResumeTiming();

        compressor.process (block, copy, benchChannels, blockSize);
        benchmark::DoNotOptimize (copy.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

/** The saturator alone at twice the rate (as behind the oversampler), threshold of the default
    band amount. */
void saturatorStage (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    constexpr int factor = 2;
    constexpr float thresholdDb = -17.6f;   // band H's default saturation amount (80 %)
    BlockFeeder feeder (sampleRate * factor, blockSize * factor);

    tarvock::Saturator saturator;
    saturator.prepare (benchChannels);
    saturator.setRate (sampleRate * factor);

    for (auto _ : state)
    {
        auto& block = feeder.next();   // a copy of 2 x blockSize samples: noise next to the work

        for (int ch = 0; ch < benchChannels; ++ch)
            saturator.process (ch, block.getWritePointer (ch), blockSize * factor, thresholdDb, true);

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

/** One band matcher's block: reference, gain ramp, output, update. */
void levelMatcherStage (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    BlockFeeder feeder (sampleRate, blockSize);
    tarvock::BandLevelMatcher matcher;
    matcher.prepare (benchChannels, blockSize, sampleRate, tarvock::BandProcessor::bandMatcherSettings);

    for (auto _ : state)
    {
        auto& block = feeder.next();   // a copy of 2 x blockSize samples: noise next to the work

        matcher.measureReference (block, blockSize);
        matcher.applyGain (block, blockSize);
        matcher.measureOutput (block, blockSize);
        matcher.update (blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

/** The processor's loudness meter (pre-filter copy and 3 s bins). */
void loudnessMeterStage (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    BlockFeeder feeder (sampleRate, blockSize);
    tarvock::LoudnessMeter meter;
    meter.prepare (benchChannels, blockSize, sampleRate);

    for (auto _ : state)
    {
        auto& block = feeder.next();   // a copy of 2 x blockSize samples: noise next to the work

        meter.add (block, blockSize);
        benchmark::DoNotOptimize (meter.loudness());
    }

    setRealtimeCounter (state, blockSize, sampleRate);
}

void rateAndBlockArgs (benchmark::internal::Benchmark* b)
{
    for (const auto rate : { 44100, 48000, 96000 })
        for (const auto block : { 64, 512, 2048 })
            b->Args ({ rate, block });
}

void stageArgs (benchmark::internal::Benchmark* b)
{
    for (const auto block : { 64, 512 })
        b->Args ({ 44100, block });
}
} // namespace

BENCHMARK (processorProcess)->Apply (rateAndBlockArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (processorProcessFourLanes)->Args ({ 44100, 64 })->Args ({ 44100, 512 })->Unit (benchmark::kMicrosecond);
BENCHMARK (processorPrepare)->Arg (48000)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (processorMemory)->Args ({ 48000, 512 })->Iterations (1);
BENCHMARK (bandChain)->Apply (stageArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (compressorStage)->Apply (stageArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (saturatorStage)->Apply (stageArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (levelMatcherStage)->Apply (stageArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (loudnessMeterStage)->Apply (stageArgs)->Unit (benchmark::kMicrosecond);
