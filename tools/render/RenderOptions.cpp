/*
 * Turns the render tool's command line into RenderOptions and turns textual parameter requests
 * into processor parameter changes. parseRenderArguments walks the arguments once, taking option
 * values through takeValue and takeFile and stopping at the first bad one. It then checks how
 * --output, --output-dir and the inputs combine, but skips those checks for help, version and
 * listing requests. Parameter settings stay as text until applyParameterSettings: it finds each ID
 * in the parameter table and in the processor, checks the value with parsePlainValue and sets the
 * normalised value. Preset lookup tries factory presets before user presets, and both number
 * parsers refuse trailing units or partial numbers.
 */
#include "tools/render/RenderOptions.h"
#include "tools/render/AudioFile.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvock
{

namespace
{
    /** Whole-string integer parse: "512" yes, "512k", "", "1e3" no. */
    bool parseInteger (const juce::String& text, int& result)
    {
        // Surrounding whitespace is allowed, so " 512 " parses as 512.
        const auto trimmed = text.trim();

        // The character filter refuses "1e3", "0x10" and "512k" outright; strtoll alone would stop
        // at the first bad character and could still report a number.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789"))
            return false;

        const auto raw = trimmed.toStdString();
        char* end = nullptr;
        // strtoll sets ERANGE on overflow but never clears errno, so a value left from an earlier
        // call would otherwise make a valid number fail.
        errno = 0;
        const auto value = std::strtoll (raw.c_str(), &end, 10);

        // "+" alone consumes nothing and fails the end check, and so does "5-3", which stops at
        // '-'. "3000000000" fits a long long but not an int, so it is refused rather than
        // truncated.
        if (errno != 0 || end != raw.c_str() + raw.size()
            || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;

        result = (int) value;
        return true;
    }

    /** Whole-string decimal parse that refuses units, NaN and infinities. */
    bool parseNumber (const juce::String& text, double& result)
    {
        // Unlike parseInteger there is no character filter, so strtod's exponent forms pass: "1e1"
        // gives 10.
        const auto raw = text.trim().toStdString();

        if (raw.empty())
            return false;

        char* end = nullptr;
        const auto value = std::strtod (raw.c_str(), &end);

        // "120ms" stops at 'm' and is refused; "inf" and "nan" parse fully but fail the finiteness
        // test.
        if (end != raw.c_str() + raw.size() || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }

    // Only ranged parameters are compared, by paramID, and the match is returned through its base
    // pointer, so callers cast back. The result is null when no ranged parameter has that ID.
    juce::AudioProcessorParameter* findProcessorParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
                return ranged;

        return nullptr;
    }

    // Three decimals, then trailing zeros, then a trailing point are cut: 20 gives "20.000", then
    // "20.", then "20"; 0.25 gives "0.25"; 100 keeps its zeros because trimming stops at the
    // point.
    juce::String formatNumber (float value)
    {
        return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

// The option names and limits listed here mirror the checks in parseRenderArguments, e.g. --block
// up to RenderOptions::maxBlockSize and --jobs up to 256.
juce::String renderUsage()
{
    return "Usage: tarvock-render INPUT --output FILE [options]\n"
           "       tarvock-render INPUT... | FOLDER... --output-dir DIR [options]\n"
           "       tarvock-render --output FILE [options]            (the built-in demo)\n"
           "\n"
           "Renders audio files (mono or stereo) through the plug-in offline. Reads WAV (also\n"
           "64-bit float), W64, RF64, AIFF, FLAC, Ogg Vorbis, Opus and MP3; writes any of them.\n"
           "Without an input a built-in 10 s demo signal is rendered.\n"
           "\n"
           "Output\n"
           "  --output FILE      file to write (one input); its extension picks the format\n"
           "  --output-dir DIR   folder for the outputs of several inputs or folders (created\n"
           "                     if missing); a folder input renders the audio files in it\n"
           "  --name PATTERN     output names in --output-dir (default {name}.{ext}: the input's\n"
           "                     name; {ext} is the output format's extension)\n"
           "  --format NAME      wav, w64, rf64, aiff, flac, ogg, opus or mp3, whatever the\n"
           "                     extension says\n"
           "  --bits 16|24|32|64 sample format: 16/24-bit integer, 32/64-bit float (default: as\n"
           "                     the input, or the nearest the format holds; the demo: 32)\n"
           "\n"
           "Sound\n"
           "  --state FILE       start from a state saved by the plug-in (the block a host\n"
           "                     stores, or the Standalone's \"Save current state\" file)\n"
           "  --set ID=VALUE     set a parameter to a plain value, after --state, e.g.\n"
           "                     --set release=120 --set compmix=0 --set bypass=on (repeatable)\n"
           "  --list-parameters  every parameter ID with its range, default and meaning\n"
           "  --preset NAME      start from a factory or user preset, after --state and before\n"
           "                     --set, e.g. --preset \"Drum Bus\"\n"
           "  --list-presets     the factory presets and the user's presets\n"
           "  --save-state FILE  write the state the render used, for --state or the plug-in\n"
           "  --warm-up SECONDS  first run that much of the input through the plug-in and drop\n"
           "                     it, then render from the start with settled followers, like a\n"
           "                     host's pre-roll (default 0: the plug-in's exact output from rest)\n"
           "  --align            remove the plug-in's latency so the output lines up with the\n"
           "                     input; the tail is flushed with silence so nothing is cut\n"
           "  --block N          block size in samples (default 512, at most 65536)\n"
           "\n"
           "Running\n"
           "  --jobs N           files rendered at once (default: number of processor cores)\n"
           "  --report FILE      write a JSON report of every file (figures, settings, errors)\n"
           "  --allow-truncated  render the part of a truncated or damaged input that is there\n"
           "                     (otherwise such an input is an error and nothing is written)\n"
           "  --quiet            no progress bar and no summary\n"
           "  --help             this text\n"
           "  --version          the program's version\n"
           "\n"
           "Without --align the output has the input's length and is delayed by the latency,\n"
           "as a host would record it. A file is written under a temporary name and renamed\n"
           "when complete; a link is followed and the file it names replaced; a device or FIFO\n"
           "is written straight to (streaming formats only for a FIFO), never replaced; an\n"
           "output that is the input is refused. The exit status is 0 when every file was\n"
           "rendered, 1 when any failed, 2 for a bad command line.\n";
}

juce::String expandNamePattern (const juce::String& pattern, const juce::File& input, const juce::String& extension)
{
    // Every occurrence is replaced: pattern "{name}-{name}.{ext}" for "drums.wav" and extension
    // "flac" gives "drums-drums.flac".
    return pattern.replace ("{name}", input.getFileNameWithoutExtension()).replace ("{ext}", extension);
}

// Options may come in any order. Repeated options overwrite earlier values, except --set and
// inputs, which accumulate in order.
ParsedArguments parseRenderArguments (const juce::StringArray& args)
{
    ParsedArguments result;
    auto& options = result.options;
    // Kept separately for the checks on how outputs and inputs combine after the loop.
    bool haveOutput = false;
    // Every relative path is resolved against the folder current at parse time.
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Returns a copy of the result with the options parsed so far, but ok() is false because the
    // message is set.
    const auto fail = [&result] (const juce::String& message)
    {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advances i past the value, so the loop's own increment reaches the next option. A
        // trailing option without a value fails, and a value that starts with '-' is taken as
        // given.
        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        const auto takeFile = [&] (juce::File& file)
        {
            juce::String value;
            // An empty value is refused, so it never resolves to the current folder itself.
            if (! takeValue (value) || value.isEmpty())
                return false;
            file = cwd.getChildFile (value);
            return true;
        };

        juce::String value;

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--list-parameters")
        {
            options.listParameters = true;
        }
        else if (arg == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (arg == "--preset")
        {
            // The trimmed name is stored; findPreset trims again before comparing with factory
            // names.
            if (! takeValue (value) || value.trim().isEmpty())
                return fail ("--preset needs a preset's name (tarvock-render --list-presets lists them)");

            options.presetName = value.trim();
        }
        else if (arg == "--version")
        {
            options.showVersion = true;
        }
        else if (arg == "--output" || arg == "-o")
        {
            if (! takeFile (options.output))
                return fail ("--output needs a file name");

            haveOutput = true;
        }
        else if (arg == "--output-dir")
        {
            if (! takeFile (options.outputDirectory))
                return fail ("--output-dir needs a folder");
        }
        else if (arg == "--name")
        {
            // Without {name} every input would map to the same output name. Refusing '/' keeps the
            // pattern from naming a subfolder.
            if (! takeValue (value) || ! value.contains ("{name}") || value.containsChar ('/'))
                return fail ("--name needs a pattern with {name} and no '/', e.g. --name {name}-mastered.{ext}");

            options.namePattern = value;
        }
        else if (arg == "--format")
        {
            // When no value follows, value is still empty and the message shows ''.
            if (! takeValue (value) || findOutputFormat (value) == nullptr)
                return fail ("invalid --format '" + value + "': expected wav, w64, rf64, aiff, flac, ogg, opus or mp3");

            options.formatName = value.toLowerCase();
        }
        else if (arg == "--state")
        {
            if (! takeFile (options.stateFile))
                return fail ("--state needs a file");
        }
        else if (arg == "--save-state")
        {
            if (! takeFile (options.saveStateFile))
                return fail ("--save-state needs a file");
        }
        else if (arg == "--report")
        {
            if (! takeFile (options.reportFile))
                return fail ("--report needs a file");
        }
        else if (arg == "--set")
        {
            if (! takeValue (value))
                return fail ("--set needs ID=VALUE");

            // Splits at the first '=', so "a=b=c" gives ID "a" and text "b=c". The value is
            // checked only later, against the parameter table.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false).trim();

            // Without '=' the ID would be the whole text and the value text empty, so the contains
            // test names the real problem.
            if (! value.contains ("=") || id.isEmpty() || text.isEmpty())
                return fail ("malformed --set '" + value + "': expected ID=VALUE, e.g. --set release=120");

            options.settings.push_back ({ id, text });
        }
        else if (arg == "--block")
        {
            if (! takeValue (value))
                return fail ("--block needs a number of samples");

            int blockSize = 0;

            // "512" passes; "0", "65537" and "512k" are refused.
            if (! parseInteger (value, blockSize) || blockSize < 1 || blockSize > RenderOptions::maxBlockSize)
                return fail ("invalid block size '" + value + "': expected a whole number from 1 to "
                             + juce::String (RenderOptions::maxBlockSize));

            options.blockSize = blockSize;
        }
        else if (arg == "--bits")
        {
            int bits = 0;

            if (! takeValue (value) || ! parseInteger (value, bits) || ! isSupportedBitDepth (bits))
                return fail ("invalid --bits '" + value + "': expected 16, 24, 32 or 64");

            options.bitsPerSample = bits;
        }
        else if (arg == "--jobs" || arg == "-j")
        {
            int jobs = 0;

            // An explicit 0 is refused even though 0 in RenderOptions means one job per core; only
            // the default reaches that case.
            if (! takeValue (value) || ! parseInteger (value, jobs) || jobs < 1 || jobs > 256)
                return fail ("invalid --jobs '" + value + "': expected a whole number from 1 to 256");

            options.jobs = jobs;
        }
        else if (arg == "--warm-up")
        {
            double seconds = 0.0;

            // Because parseNumber takes exponents, "1e1" is accepted as 10 seconds.
            if (! takeValue (value) || ! parseNumber (value, seconds) || seconds < 0.0 || seconds > 3600.0)
                return fail ("invalid --warm-up '" + value + "': expected seconds from 0 to 3600");

            options.warmUpSeconds = seconds;
        }
        else if (arg == "--align")
        {
            options.align = true;
        }
        else if (arg == "--allow-truncated")
        {
            options.allowTruncated = true;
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
            // Files and folders alike; nothing is checked on disk here.
            options.inputs.push_back (cwd.getChildFile (arg));
        }
    }

    // Questions about the tool need no files.
    if (options.showHelp || options.showVersion || options.listParameters || options.listPresets)
        return result;

    // The conflict is reported before the missing-output case, so giving both options names the
    // real problem.
    if (haveOutput && options.outputDirectory != juce::File())
        return fail ("give either --output (one file) or --output-dir (a folder), not both");

    if (! haveOutput && options.outputDirectory == juce::File())
        return fail ("no output given (--output out.wav, or --output-dir DIR for several inputs)");

    // For example "a.wav b.wav --output x.wav" is refused and the message names a.wav and b.wav.
    if (haveOutput && options.inputs.size() > 1)
        return fail ("more than one input given ('" + options.inputs[0].getFileName() + "' and '" + options.inputs[1].getFileName()
                     + "'): use --output-dir for several inputs");

    // Only a single --output can render the built-in demo, so an output folder with no inputs is
    // an error.
    if (! haveOutput && options.inputs.empty())
        return fail ("--output-dir needs input files or folders");

    return result;
}

// Switch text is trimmed and compared in lower case, so "ON" and " true " both give 1.
juce::String parsePlainValue (const ParameterSpec& spec, const juce::String& text, float& plainValue)
{
    const auto& id = spec.id;

    if (spec.isSwitch())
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

    double value = 0.0;

    if (! parseNumber (text, value))
        return "invalid value '" + text + "' for " + id + ": expected a plain number from "
               + formatNumber (spec.start) + " to " + formatNumber (spec.end);

    // Both ends are inclusive: for a range of 1 to 1000, "1000" passes and "1000.5" fails. The
    // comparison uses the double before narrowing to float.
    if (value < spec.start || value > spec.end)
        return "value " + text + " for " + id + " is out of range: expected " + formatNumber (spec.start)
               + " to " + formatNumber (spec.end);

    plainValue = (float) value;
    return {};
}

// Names are padded to 22 characters so the descriptions line up; a longer name is not cut and
// pushes its description right.
juce::String presetListText()
{
    juce::String text;
    text << "Factory presets\n";
    for (const auto& preset : factoryPresets())
        text << "  " << preset.name.paddedRight (' ', 22) << preset.description << "\n";

    // A fresh UserPresets is made on each call, so the listing shows the folder as it is now.
    const UserPresets user;
    const auto names = user.names();
    text << "\nUser presets (" << user.getFolder().getFullPathName() << ")\n";
    for (const auto& name : names)
        text << "  " << name << "\n";
    if (names.isEmpty())
        text << "  none yet: save one from the plug-in's preset menu\n";

    return text;
}

// Factory presets win: a user preset with the same name as a factory one is never reached. The
// user lookup gets the name untrimmed.
std::optional<Preset> findPreset (const juce::String& name, juce::String& error)
{
    for (const auto& preset : factoryPresets())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return preset;

    const UserPresets user;
    if (! user.exists (name))
    {
        error = "no preset named \"" + name + "\" (tarvock-render --list-presets lists them)";
        return std::nullopt;
    }

    // On failure the error gets a prefix and the empty optional from the load is returned as is.
    auto read = user.load (name, defaultSettings());
    if (! read.preset.has_value())
        error = "cannot use the preset " + read.error;
    return read.preset;
}

juce::String parameterListText()
{
    juce::String text;
    // The header's column widths match the padding below: 10 for the ID, 20 for the range, 10 for
    // the default.
    text << "ID        range               default   name: meaning\n";

    for (const auto& spec : parameterTable())
    {
        // Switches show "on/off" instead of a numeric range, and band parameters get their band's
        // frequency range after the name.
        const auto range = spec.isSwitch() ? juce::String ("on/off")
                                           : formatNumber (spec.start) + " to " + formatNumber (spec.end) + " " + unitText (spec.style);
        const auto name = spec.band >= 0 ? spec.name + " (" + bandRangeText (spec.band) + ")" : spec.name;
        text << spec.id.paddedRight (' ', 10) << range.paddedRight (' ', 20) << valueText (spec, spec.defaultValue).paddedRight (' ', 10)
             << name << ": " << spec.description << "\n";
    }

    return text;
}

// Settings already applied stay applied when a later one fails. The same ID given twice ends with
// the last value.
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        const auto* spec = findParameterSpec (setting.id);
        // The processor is searched with the table's own ID, spec->id, not the text the user
        // typed.
        auto* parameter = spec != nullptr ? dynamic_cast<juce::RangedAudioParameter*> (findProcessorParameter (processor, spec->id)) : nullptr;

        if (parameter == nullptr)
            return "unknown parameter '" + setting.id + "' (tarvock-render --list-parameters lists them)";

        float plain = 0.0f;
        const auto error = parsePlainValue (*spec, setting.valueText, plain);

        if (error.isNotEmpty())
            return error;

        // convertTo0to1 maps the plain value into the parameter's normalised range.
        // setValueNotifyingHost also informs the parameter's listeners.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    return {};
}

} // namespace tarvock
