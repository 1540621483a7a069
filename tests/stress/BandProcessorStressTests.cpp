#include "engine/BandProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tarvock
{

// One thread plays the audio thread while two others change every setting as fast as they can,
// the way a host's automation and the editor may at once. Under ThreadSanitizer any shared value
// that is not handed over through an atomic shows up as a data race.
TEST (BandProcessorStress, SettersRaceWithProcessing)
{
    constexpr int numChannels = 2, blockSize = 128, numBlocks = 3000;
    constexpr int bandIndex = 6;

    BandProcessor band (bandIndex);
    band.prepare (numChannels, blockSize, 48000.0);
    band.setRatio (bandRatios[bandIndex]);
    band.setAttackTime (bandTimesMs[bandIndex]);
    band.configureOversampling();
    band.applyPendingSettings();

    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFiniteBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        double phase = 0.0;

        for (int block = 0; block < numBlocks; ++block)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.4f * (float) std::sin (phase + 0.013 * i + ch));

            phase += 0.013 * blockSize;

            // Odd call shapes as well: empty calls and short ones.
            const auto n = block % 17 == 0 ? 0 : block % 5 == 0 ? blockSize / 3 : blockSize;
            band.process (buffer, numChannels, n);

            const auto published = band.getCompressorMakeupDb() + band.getGainReductionDb() + band.getGateAttenuationDb();

            if (! std::isfinite (published) || ! std::isfinite (buffer.getMagnitude (0, blockSize)))
                nonFiniteBlocks.fetch_add (1, std::memory_order_relaxed);
        }

        audioDone.store (true);
    });

    // Automation: the settings with continuity rewrites, and the mixes.
    std::thread automation ([&]
    {
        for (int i = 0; ! audioDone.load(); ++i)
        {
            band.setCompressionAmount ((float) (i % 101));
            band.setRatio (1.0f + (float) (i % 7));
            band.setSaturationAmount ((float) ((i * 37) % 101));
            band.setCompressionMix ((float) (i % 11) / 10.0f);
            band.setSaturationMix ((float) (i % 13) / 12.0f);
        }
    });

    // Editor: the plain coefficients, the gate and the delays.
    std::thread editor ([&]
    {
        for (int i = 0; ! audioDone.load(); ++i)
        {
            band.setReleaseTime (1.0f + (float) (i % 500));
            band.setAttackTime (bandTimesMs[(size_t) (i % numBands)]);
            band.setGate (i % 2 == 0, (float) (i % 61) / 10.0f);
            band.setDetectorDelayFromTime (bandTimesMs[(size_t) (i % numBands)]);
            band.setAlignmentDelay ((float) (i % 40) * 0.37f);
            band.setCompressionAmount ((float) ((i * 13) % 101));
        }
    });

    audio.join();
    automation.join();
    editor.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);

    // Once the setters stop, the next block brings the last values into effect.
    band.setCompressionAmount (40.0f);
    band.setRatio (2.0f);
    juce::AudioBuffer<float> empty (numChannels, 1);
    band.process (empty, numChannels, 0);
    EXPECT_FLOAT_EQ (band.getCompressor().getAmountDb(), 10.0f);
    EXPECT_FLOAT_EQ (band.getCompressor().getRatio(), 2.0f);
}

} // namespace tarvock
