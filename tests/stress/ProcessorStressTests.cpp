#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

// Hosts change parameters from their automation or audio thread and from the editor at the same
// time as audio is processed, while the editor's timer reads the published values. Run under
// ThreadSanitizer, this shows the hand-offs between those threads are race-free.
TEST (ProcessorStress, ParametersFromTwoThreadsWhileProcessingAndReading)
{
    TarvockAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto& params = processor.getParameters();
    std::atomic<bool> running { true };

    auto changer = [&] (unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        std::uniform_int_distribution<int> which (0, params.size() - 1);
        while (running.load())
            params[which (rng)]->setValueNotifyingHost (value (rng));
    };

    std::thread first (changer, 1u);
    std::thread second (changer, 2u);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int block = 0; block < 400; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, noise (rng));

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
        running.store (false);
    });

    // The editor's side: read everything it reads, as often as possible.
    float sink = 0.0f;
    while (running.load())
    {
        const auto& published = processor.published;
        const int index = published.bandHistoryIndex.load (std::memory_order_relaxed);
        for (int b = 0; b < tarvock::numBands; ++b)
            sink += published.bandHistory[(size_t) b][(size_t) index].load (std::memory_order_relaxed)
                    + published.gateAttenuation[(size_t) b].load (std::memory_order_relaxed);
        sink += published.inputLoudness.load (std::memory_order_relaxed) + published.outputLoudness.load (std::memory_order_relaxed)
                + (float) published.processingEnabled.load (std::memory_order_relaxed);
    }

    audio.join();
    first.join();
    second.join();
    EXPECT_TRUE (std::isfinite (sink) || std::isinf (sink));
}
