#include "tools/render/RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvock
{

namespace
{
    constexpr int supportedBitDepths[] { 16, 24, 32 };

    /** Whole-string integer parse: "512" yes, "512k", "", "1e3" no. */
    bool parseInteger (const juce::String& text, int& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789"))
            return false;

        const auto raw = trimmed.toStdString();
        char* end = nullptr;
        errno = 0;
        const auto value = std::strtoll (raw.c_str(), &end, 10);

        if (errno != 0 || end != raw.c_str() + raw.size()
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;

        result = (int) value;
        return true;
    }

    /** Whole-string decimal parse that refuses units, NaN and infinities. */
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto raw = text.trim().toStdString();

        if (raw.empty())
            return false;

        char* end = nullptr;
        const auto value = std::strtod (raw.c_str(), &end);

        if (end != raw.c_str() + raw.size() || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }

    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->paramID == id)
                    return ranged;

        return nullptr;
    }

    juce::String formatNumber (float value)
    {
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

juce::String renderUsage()
{
    return "Usage: tarvock-render [input.wav|.aif|.aiff] --output out.wav [options]\n"
           "\n"
           "Renders an audio file (mono or stereo) through the plug-in and writes a WAV file.\n"
           "Without an input file a built-in 10 s demo signal is rendered.\n"
           "\n"
           "  --output FILE      file to write (required)\n"
           "  --set ID=VALUE     set a parameter to a plain value before rendering, e.g.\n"
           "                     --set release=120 --set compmix=0 --set bypass=on (repeatable)\n"
           "  --block N          block size in samples (default 512, at most 65536)\n"
           "  --bits 16|24|32    output sample format (default 32: floating point)\n"
           "  --align            remove the plug-in's latency so the output lines up with the\n"
           "                     input; the tail is flushed with silence so nothing is cut\n"
           "  --quiet            no progress bar and no summary\n"
           "  --help             this text\n"
           "\n"
           "Without --align the output has the input's length and is delayed by the latency,\n"
           "as a host would record it.\n";
}

ParsedArguments parseRenderArguments (const juce::StringArray& args)
{
    ParsedArguments result;
    auto& options = result.options;
    bool haveOutput = false;

    const auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        juce::String value;

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--output" || arg == "-o")
        {
            if (! takeValue (value) || value.isEmpty())
                return fail ("--output needs a file name");

            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveOutput = true;
        }
        else if (arg == "--set")
        {
            if (! takeValue (value))
                return fail ("--set needs ID=VALUE");

            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! value.contains ("=") || id.isEmpty() || text.isEmpty())
                return fail ("malformed --set '" + value + "': expected ID=VALUE, e.g. --set release=120");

            options.settings.push_back ({ id, text });
        }
        else if (arg == "--block")
        {
            if (! takeValue (value))
                return fail ("--block needs a number of samples");

            int blockSize = 0;

            if (! parseInteger (value, blockSize) || blockSize < 1 || blockSize > RenderOptions::maxBlockSize)
                return fail ("invalid block size '" + value + "': expected a whole number from 1 to "
                             + juce::String (RenderOptions::maxBlockSize));

            options.blockSize = blockSize;
        }
        else if (arg == "--bits")
        {
            int bits = 0;

            if (! takeValue (value) || ! parseInteger (value, bits)
                || std::find (std::begin (supportedBitDepths), std::end (supportedBitDepths), bits) == std::end (supportedBitDepths))
                return fail ("invalid --bits '" + value + "': expected 16, 24 or 32");

            options.bitsPerSample = bits;
        }
        else if (arg == "--align")
        {
            options.align = true;
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return fail ("unknown option '" + arg + "'");
        }
        else
        {
            if (options.input != juce::File())
                return fail ("more than one input file given ('" + options.input.getFileName() + "' and '" + arg + "')");

            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
    }

    if (! haveOutput && ! options.showHelp)
        return fail ("no output file given (--output out.wav)");

    return result;
}

juce::String parsePlainValue (const juce::RangedAudioParameter& parameter, const juce::String& text, float& plainValue)
{
    const auto& id = parameter.paramID;

    if (parameter.isBoolean())
    {
        const auto lower = text.trim().toLowerCase();

        if (lower == "on" || lower == "true" || lower == "1")
            plainValue = 1.0f;
        else if (lower == "off" || lower == "false" || lower == "0")
            plainValue = 0.0f;
        else
            return "invalid value '" + text + "' for " + id + ": expected on, off, true, false, 1 or 0";

        return {};
    }

    const auto& range = parameter.getNormalisableRange();
    double value = 0.0;

    if (! parseNumber (text, value))
        return "invalid value '" + text + "' for " + id + ": expected a plain number from "
               + formatNumber (range.start) + " to " + formatNumber (range.end);

    if (value < range.start || value > range.end)
        return "value " + text + " for " + id + " is out of range: expected " + formatNumber (range.start)
               + " to " + formatNumber (range.end);

    plainValue = (float) value;
    return {};
}

juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (processor, setting.id);

        if (parameter == nullptr)
            return "unknown parameter '" + setting.id + "'";

        float plain = 0.0f;
        const auto error = parsePlainValue (*parameter, setting.valueText, plain);

        if (error.isNotEmpty())
            return error;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    return {};
}

} // namespace tarvock
