/*
 * Checks, for each hosted plug-in format, that restoring a saved state brings every parameter back
 * and saves identical bytes. The fixture's helpers change the parameters and let the change reach
 * the plug-in, read plain values and take the state. The test uses them in that order over three
 * rounds.
 */
#include "HostedPlugin.h"

using namespace tarvock::host;

namespace
{
class HostState : public HostedPlugin
{
protected:
    /** Sets every parameter of the plug-in to a random value (off its grid, as automation
        curves are) and lets the change reach the plug-in. */
    void randomise (juce::Random& random)
    {
        for (auto* p : ownParameters (*plugin))
            p->setValueNotifyingHost (random.nextFloat());

        processSilence (*plugin); // some formats pass changes on with the audio
        settle();
    }

    // Returns plain values in the order of expectedParameters, so both lists must line up index
    // for index and hold at least numParameters entries.
    std::vector<float> plainValues()
    {
        const auto expected = expectedParameters();
        const auto params = ownParameters (*plugin);
        std::vector<float> values;

        for (int i = 0; i < numParameters; ++i)
            values.push_back (plainValue (expected[(size_t) i], params[i]->getValue()));

        return values;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    }
};
} // namespace

TEST_P (HostState, RestoringUndoesAnyChangeAndSavesTheSameBytes)
{
    ASSERT_NE (plugin, nullptr);
    ASSERT_FALSE (ownParameters (*plugin).contains (nullptr));
    const auto expected = expectedParameters();
    // A fixed seed makes every run move the parameters to the same values.
    juce::Random random (77);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        randomise (random);
        const auto saved = save();
        const auto savedValues = plainValues();
        ASSERT_GT (saved.getSize(), 0u);

        // A second change gives the restore something to undo.
        randomise (random);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        processSilence (*plugin);
        settle();

        const auto restored = plainValues();
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& e = expected[(size_t) i];
            // The tolerance is one grid step, widened by a thousandth for float error, because
            // randomised values lie off the grid. An interval of 0.2 allows 0.2002.
            EXPECT_NEAR (restored[(size_t) i], savedValues[(size_t) i], e.interval * 1.001f) << e.id;
        }

        // The restored instance must also save exactly the bytes it was given.
        EXPECT_EQ (save(), saved);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostState, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
