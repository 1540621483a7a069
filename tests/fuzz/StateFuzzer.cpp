// libFuzzer target for the saved-state reader. Whatever bytes a host hands back, restoring them
// must not crash, leak or hang, must leave every parameter within its range, and the state saved
// afterwards must restore to exactly the same values and save to exactly the same bytes.

#include "plugin/PluginProcessor.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
using tarvock::testing::rangedParameters;
/** One framework and one processor for the whole run, as a host would keep them. */
struct FuzzHost
{
    juce::ScopedJuceInitialiser_GUI framework;
    TarvockAudioProcessor processor;
};

FuzzHost& fuzzHost()
{
    static FuzzHost host;
    return host;
}

[[noreturn]] void fail (const char* what, const juce::String& id)
{
    std::fprintf (stderr, "state fuzzer: %s (%s)\n", what, id.toRawUTF8());
    std::abort();
}

/** Every parameter's plain value as the engine reads it, after checking it is within range. */
std::vector<float> checkedValues (TarvockAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* p : rangedParameters (processor))
    {
        const auto& range = p->getNormalisableRange();
        const auto normalised = p->getValue();
        const auto raw = processor.parameterTree.getRawParameterValue (p->paramID)->load();

        if (! (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f))
            fail ("normalised value out of range", p->paramID);
        if (! (std::isfinite (raw) && raw >= range.start && raw <= range.end))
            fail ("plain value out of range", p->paramID);

        values.push_back (raw);
    }

    return values;
}

juce::MemoryBlock saveState (TarvockAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = fuzzHost().processor;

    // Every input starts from the state of a new instance (values, slots and zoom), so a finding
    // reproduces from its input alone.
    static const auto fresh = [] { TarvockAudioProcessor p; return saveState (p); }();
    processor.setStateInformation (fresh.getData(), (int) fresh.getSize());

    const auto sizeInBytes = (int) std::min (size, (std::size_t) std::numeric_limits<int>::max());
    processor.setStateInformation (data, sizeInBytes);
    const auto restored = checkedValues (processor);

    const auto saved = saveState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto again = checkedValues (processor);
    const auto parameters = rangedParameters (processor);
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i] != restored[i])
            fail ("saved state does not restore the same values", parameters[i]->paramID);
    if (saveState (processor) != saved)
        fail ("saving a restored state gives different bytes", {});

    return 0;
}
