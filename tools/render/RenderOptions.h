#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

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

    /** Empty: render the built-in demo signal. */
    juce::File input;
    juce::File output;
    std::vector<ParameterSetting> settings;
    int blockSize = defaultBlockSize;
    int bitsPerSample = 32;
    bool align = false;
    bool quiet = false;
    bool showHelp = false;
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

/** Converts the text of a `--set` value into the parameter's plain value. Continuous parameters
    take a plain number inside their range; on/off parameters take on/off/true/false/1/0.
    Returns an empty string on success, otherwise a message naming the parameter and its range. */
juce::String parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plainValue);

/** Applies every setting to the processor's parameters, in order. Stops at the first unknown ID or
    bad value and returns its message; returns an empty string when all were applied. */
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

} // namespace tarvock
