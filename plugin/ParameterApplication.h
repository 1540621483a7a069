#pragma once

#include "plugin/Parameters.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tarvock
{

/** Maps every parameter ID onto the engine setting it drives. One table, built once, serves single
    changes and the bulk update alike, so every engine setting is a function of the parameter
    values alone, never of the order in which they arrived. */
class ParameterApplication
{
public:
    /** Where the bulk update reads a parameter's current plain value (null: no such parameter). */
    using ValueSource = std::function<const std::atomic<float>* (const juce::String& parameterID)>;

    /** Builds the table (allocates; message thread, once). */
    ParameterApplication (SignalEngine& engine, const ValueSource& sourceOf);

    /** A single change, from whichever thread changed it: updates only what that parameter drives.
        IDs outside the table ("detail", which only the editor reads, and unknown ones) are ignored.
        Never allocates or blocks. */
    void apply (const juce::String& parameterID, float value) const noexcept;

    /** Every parameter again from its current value, through the same setters. Audio stopped, or
        at the start of a block; never allocates. */
    void applyAll() const noexcept;

private:
    using Setter = ParameterSpec::Setter;

    struct Entry
    {
        juce::String id;
        Setter setter;
        int band;
        const std::atomic<float>* source;
    };

    SignalEngine& engine;
    std::vector<Entry> entries;   // sorted by ID, for lookups without allocation
};

} // namespace tarvock
