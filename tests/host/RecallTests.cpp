/*
 * Checks that after a preparation a hosted instance's sound depends only on its parameter values,
 * not on how they were reached. Each history starts from a new instance at 44.1 kHz with
 * 512-sample blocks, plays noise, applies its changes and plays more. It is then prepared at 48
 * kHz with 256-sample blocks, and its saved state is restored into a second new instance prepared
 * the same way. Both must report the same latency and give identical samples for the same second
 * of noise.
 */
#include "HostedPlugin.h"

#include <functional>

using namespace tarvock::host;

namespace
{
// Both differ from the load defaults, so the final prepare() is a real change of rate and block
// size rather than one the VST3 host skips.
constexpr double finalRate = 48000.0;
constexpr int finalBlock = 256;

class HostRecall : public HostedPlugin
{
public:
    // Converts through normalised(): for VST3, release 180 gives (180 - 10) / 290 = 0.586, raised
    // to 0.6 is about 0.726; for LV2 it stays 0.586. An id not in the expected list sets nothing.
    void set (juce::AudioPluginInstance& instance, const juce::String& id, float plain) const
    {
        for (const auto& e : expectedParameters())
            if (e.id == id)
                parameter (instance, id)->setValueNotifyingHost (normalised (e, plain));
    }

    // Public so the history lambdas, which receive the fixture as a const HostRecall&, can reach
    // the protected ownParameters().
    juce::Array<juce::AudioProcessorParameter*> ownParametersOf (juce::AudioPluginInstance& instance) const
    {
        return ownParameters (instance);
    }

    /** Plays a stretch of noise, as a DAW keeps playing while the user turns knobs. */
    static void play (juce::AudioPluginInstance& instance, int numBlocks, int seed, int block = blockSize)
    {
        auto audio = noise (2, numBlocks * block, seed);
        process (instance, audio, block);
        // Lets news that formats pass through the message thread reach the host before the next
        // step.
        settle();
    }

protected:
    /** A new instance given a saved state before its preparation, as a reopened session is. */
    std::unique_ptr<juce::AudioPluginInstance> restored (const juce::MemoryBlock& state) const
    {
        juce::String error;
        auto instance = PluginHost::get().load (GetParam(), finalRate, finalBlock, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr)
            return instance;

        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (finalRate, finalBlock);
        // The state goes in before prepare(), so the preparation starts from the restored values,
        // as a reopened session does.
        instance->setStateInformation (state.getData(), (int) state.getSize());
        settle();
        prepare (*instance, finalRate, finalBlock);
        return instance;
    }
};

// One sequence of changes applied to a playing instance, named for the failure trace.
struct History
{
    const char* name;
    std::function<void (const HostRecall&, juce::AudioPluginInstance&)> run;
};
} // namespace

// The same parameter values give the same sound however they were reached: after a preparation
// (an offline bounce, a new rate, a reopened session), an instance that went through any history
// sounds bit for bit like a new one restored to its values.
TEST_P (HostRecall, AnyHistoryThenAPreparationSoundsLikeARestoredInstance)
{
    const std::vector<History> histories {
        { "nothing but playing", [] (const HostRecall&, juce::AudioPluginInstance&) {} },
        { "release turned live", [] (const HostRecall& t, juce::AudioPluginInstance& p) { t.set (p, "release", 180.0f); } },
        { "gating turned to its edge live", [] (const HostRecall& t, juce::AudioPluginInstance& p) { t.set (p, "floor", 0.1f); } },
        { "compressor mix turned live", [] (const HostRecall& t, juce::AudioPluginInstance& p) { t.set (p, "compmix", 100.0f); } },
        { "saturator mix turned live", [] (const HostRecall& t, juce::AudioPluginInstance& p) { t.set (p, "satmix", 80.0f); } },
        { "band amounts turned live", [] (const HostRecall& t, juce::AudioPluginInstance& p)
          {
              t.set (p, "compA", 100.0f);
              t.set (p, "satP", 0.0f);
          } },
        { "solo and bypass on and off", [] (const HostRecall& t, juce::AudioPluginInstance& p)
          {
              t.set (p, "soloC", 1.0f);
              t.set (p, "bypass", 1.0f);
              play (p, 8, 21);
              t.set (p, "soloC", 0.0f);
              t.set (p, "bypass", 0.0f);
          } },
        { "an automation run", [] (const HostRecall& t, juce::AudioPluginInstance& p)
          {
              juce::Random random (5);
              const auto params = t.ownParametersOf (p);
              for (int step = 0; step < 40; ++step)
              {
                  // The fixed seed repeats the same 40 changes on every run; any own parameter can
                  // be picked, solos and bypass included, with any normalised value.
                  params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
                  play (p, 1, 100 + step);
              }
          } },
        { "a detour through 96 kHz, blocks of 64", [] (const HostRecall& t, juce::AudioPluginInstance& p)
          {
              // Plays in 64-sample blocks afterwards to match the new maximum block size.
              prepare (p, 96000.0, 64);
              play (p, 100, 31, 64);
              t.set (p, "compmix", 70.0f);
          } },
    };

    for (const auto& history : histories)
    {
        SCOPED_TRACE (history.name);
        auto lived = load (sampleRate, blockSize);
        ASSERT_NE (lived, nullptr);
        play (*lived, 40, 1);
        history.run (*this, *lived);
        play (*lived, 40, 2);

        // Moves the instance to the final rate from 44.1 kHz, or from 96 kHz after the detour.
        prepare (*lived, finalRate, finalBlock);
        juce::MemoryBlock state;
        lived->getStateInformation (state);
        auto fresh = restored (state);
        ASSERT_NE (fresh, nullptr);
        // Checked first, since differing latencies would shift one output against the other.
        ASSERT_EQ (lived->getLatencySamples(), fresh->getLatencySamples());

        // One second of noise at 48 kHz with its own seed; each instance processes its own copy.
        const auto input = noise (2, (int) finalRate, 9);
        auto fromLived = input, fromFresh = input;
        ASSERT_TRUE (process (*lived, fromLived, finalBlock));
        ASSERT_TRUE (process (*fresh, fromFresh, finalBlock));

        // Exact float equality: any difference stops the history at the first differing sample.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (fromLived.getSample (ch, i), fromFresh.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

// Runs every history in both formats, named after the format.
INSTANTIATE_TEST_SUITE_P (Formats, HostRecall, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
