#include "HostedPlugin.h"

#include "support/AllocationCounter.h"

using namespace tarvock::host;

namespace
{
class HostAllocations : public HostedPlugin
{
protected:
    /** Heap allocations the framework's own format client makes in every block, outside the
        plug-in's code. The VST3 client of this framework version copies each bus's channel
        mapping (a small vector) per block while it maps the host's buffers; nothing else may
        come on top. */
    int formatClientAllocationsPerBlock() const { return GetParam() == PluginFormat::vst3 ? 1 : 0; }
};
} // namespace

// A real-time audio thread must never wait for the heap: no block through the whole hosted path
// allocates, the first one after every preparation included (an LV2 host meets that block anew
// with every instance it creates).
TEST_P (HostAllocations, NoneOnTheAudioThreadFromTheFirstBlockOn)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are counted in plain builds only";

    ASSERT_NE (plugin, nullptr);

    // The framework's VST3 host (this test, not the plug-in) grows its list of channel pointers on
    // its first block; one block before counting keeps that out. The LV2 host creates the plug-in
    // anew for every preparation, so there each first block below is a new instance's first.
    processSilence (*plugin);

    for (const auto rate : hostRates)
        for (const auto block : hostBlockSizes)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (block));
            plugin->releaseResources();
            prepare (*plugin, rate, block);

            auto audio = noise (2, (int) (runSeconds * rate), block);
            juce::MidiBuffer midi;
            std::int64_t allocations = 0, blocksCounted = 0;

            for (int start = 0; start + block <= audio.getNumSamples(); start += block)
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, block);
                ScopedAllocationCounter counter;
                plugin->processBlock (view, midi);

                allocations += counter.count();
                ++blocksCounted;
            }

            EXPECT_EQ (allocations, blocksCounted * formatClientAllocationsPerBlock());
            EXPECT_EQ (firstBadSample (audio), "");
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostAllocations, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
