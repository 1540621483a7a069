#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

#include "plugin/Presets.h"

#include <optional>

namespace tarvock
{

/** One `--set id=value` request, kept as text until the processor can check it. */
struct ParameterSetting
{
    juce::String id;
    juce::String valueText;
};

struct RenderOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 65536;

    static constexpr const char* defaultNamePattern = "{name}.{ext}";

    /** Files and folders; empty: render the built-in demo signal. */
    std::vector<juce::File> inputs;
    /** One output file (single input or the demo)... */
    juce::File output;
    /** ...or a folder for any number of inputs, named after namePattern. */
    juce::File outputDirectory;
    juce::String namePattern = defaultNamePattern;
    /** Empty: from the output's extension. */
    juce::String formatName;
    std::vector<ParameterSetting> settings;
    juce::File stateFile, saveStateFile, reportFile;
    /** A factory or user preset by name; empty: none. */
    juce::String presetName;
    int blockSize = defaultBlockSize;
    /** 0: the input's sample format (32-bit float for the demo). */
    int bitsPerSample = 0;
    /** 0: one per processor core. */
    int jobs = 0;
    double warmUpSeconds = 0.0;
    bool align = false;
    bool allowTruncated = false;
    bool quiet = false;
    bool showHelp = false;
    bool listParameters = false;
    bool listPresets = false;
    bool showVersion = false;
};

/** Either options or the reason the command line was refused. */
struct ParsedArguments
{
    RenderOptions options;
    juce::String error;

    bool ok() const { return error.isEmpty(); }
};

/** Parses the arguments after the program name. Files are resolved against the current folder;
    nothing is checked on disk here. */
ParsedArguments parseRenderArguments (const juce::StringArray& args);

juce::String renderUsage();

/** The output name for an input under a pattern: {name} is the input's name without extension,
    {ext} the output format's extension. */
juce::String expandNamePattern (const juce::String& pattern, const juce::File& input, const juce::String& extension);

/** Converts the text of a `--set` value into the parameter's plain value. Continuous parameters
    take a plain number inside their range; on/off parameters take on/off/true/false/1/0.
    Returns an empty string on success, otherwise a message naming the parameter and its range. */
juce::String parsePlainValue (const ParameterSpec& parameter, const juce::String& text, float& plainValue);

/** The factory presets with their descriptions, then the user's presets and their folder. */
juce::String presetListText();

/** A factory preset (its name in any letter case) or else a user preset of that name; the
    error says why neither was found or why the user's file cannot be used. */
std::optional<Preset> findPreset (const juce::String& name, juce::String& error);

/** One line per parameter: ID, range, default, name (with its band's frequencies) and meaning. */
juce::String parameterListText();

/** Applies every setting to the processor's parameters, in order. Stops at the first unknown ID or
    bad value and returns its message; returns an empty string when all were applied. */
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

} // namespace tarvock
