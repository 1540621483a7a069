#pragma once

#include "plugin/Presets.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/Renderer.h"

#include <functional>
#include <optional>
#include <vector>

namespace tarvock
{

struct OutputFormat;

/** What every file of a run shares. */
struct JobSettings
{
    std::vector<ParameterSetting> settings;
    juce::MemoryBlock state; ///< a saved plug-in state to start from; empty: defaults
    std::optional<Preset> preset; ///< loaded after the state, before the single settings
    const OutputFormat* format = nullptr; ///< null: from each output's extension
    int bitsPerSample = 0;
    int blockSize = RenderOptions::defaultBlockSize;
    double warmUpSeconds = 0.0;
    bool align = false;
    bool allowTruncated = false;
};

/** One file to render: input (empty for the demo) and output, or why it cannot be rendered. */
struct JobPlan
{
    juce::File input;
    juce::File output;
    juce::String error;
};

struct JobResult
{
    juce::File input, output;
    bool ok = false;
    juce::String error;
    juce::StringArray warnings;
    juce::String format;      ///< of the output
    juce::String inputFormat;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 framesPresent = 0; ///< of the input
    bool integerOutput = false;
    juce::var parameters; ///< plain values by ID, as rendered
    RenderSummary summary;
};

/** Loads the state (if any) and the settings into a processor. Returns an error or empty. */
juce::String applySoundSettings (juce::AudioProcessor& processor, const JobSettings& settings);

/** Plain values of every parameter by ID. */
juce::var parameterValues (juce::AudioProcessor& processor);

/** Renders one file with a processor of its own. Nothing is written unless the whole render
    succeeds; allInputs are every input of the run, none of which may be overwritten. */
JobResult renderJob (const JobPlan& plan, const JobSettings& settings, const std::vector<juce::File>& allInputs,
                     const std::function<void (double)>& progress = {});

/** One file's entry of a JSON report. */
juce::var jobResultToJson (const JobResult& result);

} // namespace tarvock
