/*
 * Holds a sorted table of every parameter that has a setter. apply() finds one entry by binary
 * search and calls its setter. applyAll() walks the whole table and feeds each entry's setter from
 * its atomic source.
 */
#include "plugin/ParameterApplication.h"

#include "plugin/Parameters.h"

#include <algorithm>

namespace tarvock
{

namespace
{
    // Used by both the sort and lower_bound, so the lookup sees the same order that the table was
    // sorted in.
    bool byID (const juce::String& a, const juce::String& b) noexcept { return a.compare (b) < 0; }
}

ParameterApplication::ParameterApplication (SignalEngine& engineToDrive, const ValueSource& sourceOf)
    : engine (engineToDrive)
{
    // Parameters without a band (band −1) are stored with band 0, which their setters ignore. An
    // entry with a null source is skipped by applyAll().
    for (const auto& spec : parameterTable())
        if (spec.setter != nullptr)
            entries.push_back ({ spec.id, spec.setter, spec.band < 0 ? 0 : spec.band, sourceOf ? sourceOf (spec.id) : nullptr });

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return byID (a.id, b.id); });
}

void ParameterApplication::apply (const juce::String& id, float value) const noexcept
{
    const auto found = std::lower_bound (entries.begin(), entries.end(), id,
                                         [] (const Entry& entry, const juce::String& key) { return byID (entry.id, key); });

    // lower_bound returns the first entry not below the ID. The equality check rejects IDs that
    // are not in the table.
    if (found != entries.end() && found->id == id)
        found->setter (engine, found->band, value);
}

void ParameterApplication::applyAll() const noexcept
{
    for (const auto& entry : entries)
        if (entry.source != nullptr)
            entry.setter (engine, entry.band, entry.source->load (std::memory_order_relaxed));
}

} // namespace tarvock
