/*
 * Command-line entry point of the renderer. main parses the arguments and answers help, version
 * and list requests. run turns the options into job settings, checks the state file, preset and
 * sound once on a throwaway processor, and expands the inputs into job plans. It renders the plans
 * on a thread pool that takes jobs from a shared counter while the main thread draws the progress
 * bar. It then prints errors and warnings to stderr, a summary or table to stdout unless quiet,
 * and an optional JSON report. The exit code is 0 on success, 1 if any render failed and 2 for
 * usage errors.
 */
#include "plugin/PluginProcessor.h"
#include "tools/render/AudioFile.h"
#include "tools/render/FileLoudness.h"
#include "tools/render/OutputTarget.h"
#include "tools/render/RenderJob.h"
#include "tools/render/RenderOptions.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
using namespace tarvock;

constexpr int exitRenderError = 1;
constexpr int exitUsageError = 2;
constexpr double progressDelayMs = 500.0;   // short renders finish before a bar would help
constexpr int progressIntervalMs = 100;
constexpr int progressWidth = 40;
// State files larger than 16 MiB are refused before they are loaded.
constexpr size_t maxStateBytes = 16 * 1024 * 1024;

// Returns the code so a caller can write return failWith (...); callers that only want the message
// ignore it.
int failWith (const juce::String& message, int code = exitRenderError)
{
    std::cerr << "tarvock-render: " << message << std::endl;
    return code;
}

/** One bar on stderr for the whole run, drawn only on a terminal and only once the run has
    taken a moment. */
class ProgressBar
{
public:
    // Inactive when stderr is a pipe or file, so logs never receive carriage-return redraws.
    explicit ProgressBar (bool enabled) : active (enabled && isatty (fileno (stderr)) != 0) {}

    ~ProgressBar()
    {
        // Ends the carriage-return line, so later output starts on a fresh line, but only if
        // something was drawn.
        if (drawn)
            std::fputs ("\n", stderr);
    }

    void update (double fraction, int done, int total)
    {
        // Updates in the first 500 ms after construction are dropped, so a quick run never shows a
        // bar.
        if (! active || juce::Time::getMillisecondCounterHiRes() - startMs < progressDelayMs)
            return;

        drawn = true;
        // A fraction of 0.37 gives 14 '#' and 26 '.', followed by " 37%".
        const auto filled = juce::jlimit (0, progressWidth, (int) (fraction * progressWidth));
        const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", progressWidth - filled);
        std::fprintf (stderr, "\r[%s] %3d%%", bar.toRawUTF8(), (int) (fraction * 100.0));
        if (total > 1)
            std::fprintf (stderr, "  %d/%d files", done, total);
        std::fflush (stderr);
    }

private:
    bool active;
    bool drawn = false;
    double startMs = juce::Time::getMillisecondCounterHiRes();
};

juce::String describeLoudness (float lufs)
{
    return lufs <= FileLoudness::silence ? juce::String ("silent") : juce::String (lufs, 1) + " LUFS";
}

juce::String describePeak (float db, const char* unit)
{
    return db <= FileLoudness::silence ? juce::String ("silent") : juce::String (db, 1) + " " + unit;
}

void printSummary (const RenderOptions& options, const JobResult& r)
{
    const auto& s = r.summary;
    const auto seconds = (double) s.samplesWritten / r.sampleRate;
    // 10 s of audio written in 0.5 s reads 20.0x; a processing time of zero reads 0.0x.
    const auto factor = s.processingSeconds > 0.0 ? seconds / s.processingSeconds : 0.0;

    std::cout << "Wrote " << r.output.getFullPathName() << " (" << juce::String (seconds, 2) << " s, "
              << juce::String (r.sampleRate, 0) << " Hz, " << (r.numChannels == 1 ? "mono" : "stereo") << ", " << r.format << ")\n"
              << "Latency:          " << s.latencySamples << " samples" << (options.align ? " (removed by --align)" : "") << "\n"
              << "Warm-up:          "
              << (s.warmUpSamples > 0 ? juce::String ((double) s.warmUpSamples / r.sampleRate, 2) + " s of the input, discarded"
                                      : juce::String ("none (followers start from rest)"))
              << "\n"
              << "Input loudness:   " << describeLoudness (s.inputLoudness) << " (integrated), range "
              << juce::String (s.inputLoudnessRange, 1) << " LU\n"
              << "Output loudness:  " << describeLoudness (s.outputLoudness) << " (integrated), range "
              << juce::String (s.outputLoudnessRange, 1) << " LU\n"
              << "Output peak:      " << describePeak (s.outputSamplePeak, "dBFS") << " sample, "
              << describePeak (s.outputTruePeak, "dBTP") << " true\n"
              << "Real-time factor: " << juce::String (factor, 1) << "x" << std::endl;
}

void printTable (const std::vector<JobResult>& results)
{
    std::cout << juce::String ("Result").paddedRight (' ', 8) << juce::String ("In LUFS").paddedLeft (' ', 8)
              << juce::String ("Out LUFS").paddedLeft (' ', 9) << juce::String ("dBTP").paddedLeft (' ', 7)
              << juce::String ("Clipped").paddedLeft (' ', 9) << "  File\n";

    for (const auto& r : results)
    {
        const auto& s = r.summary;
        // A plan without an input file is the built-in demo.
        const auto name = r.input == juce::File() ? juce::String ("(demo)") : r.input.getFileName();
        const auto figure = [] (float v, int width) { return (v <= FileLoudness::silence ? juce::String ("-") : juce::String (v, 1)).paddedLeft (' ', width); };

        // The Clipped column shows overs only for integer output, which clips at full scale; float
        // output is shown as 0.
        if (r.ok)
            std::cout << juce::String (r.warnings.isEmpty() ? "ok" : "warning").paddedRight (' ', 8) << figure (s.inputLoudness, 8)
                      << figure (s.outputLoudness, 9) << figure (s.outputTruePeak, 7)
                      << juce::String (r.integerOutput ? s.samplesOverFullScale : 0).paddedLeft (' ', 9) << "  " << name << " -> "
                      << r.output.getFileName() << "\n";
        else
            std::cout << juce::String ("FAILED").paddedRight (' ', 41) << "  " << name << ": " << r.error << "\n";
    }

    std::cout.flush();
}

bool isAudioFileName (const juce::File& f)
{
    const auto ext = f.getFileExtension().toLowerCase();
    // The extension is lowercased first, so ".WAV" matches. This list only filters folder
    // contents.
    for (const auto* known : { ".wav", ".w64", ".rf64", ".bw64", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".opus", ".mp3" })
        if (ext == known)
            return true;
    return false;
}

/** Inputs with folders expanded to the audio files in them, each with its output. */
std::vector<JobPlan> planJobs (const RenderOptions& options, juce::String& error)
{
    std::vector<JobPlan> plans;

    if (options.inputs.empty())
    {
        // With no inputs, a single plan renders the demo to the given output.
        plans.push_back ({ {}, options.output, {} });
        return plans;
    }

    for (const auto& input : options.inputs)
    {
        // Folders are expanded only when no single --output is given; with --output, the folder
        // stays one plan as given.
        if (input.isDirectory() && options.output == juce::File())
        {
            // Non-recursive, and sorted, so the job order and table order are the same on every
            // run.
            auto files = input.findChildFiles (juce::File::findFiles, false, "*");
            files.sort();
            bool any = false;

            for (const auto& f : files)
                if (isAudioFileName (f) && ! f.getFileName().startsWithChar ('.'))
                {
                    plans.push_back ({ f, {}, {} });
                    any = true;
                }

            if (! any)
                plans.push_back ({ input, {}, "folder '" + input.getFullPathName() + "' holds no audio files" });
        }
        else
        {
            plans.push_back ({ input, options.output, {} });
        }
    }

    if (options.outputDirectory != juce::File())
    {
        if (! options.outputDirectory.isDirectory() && ! options.outputDirectory.createDirectory())
        {
            error = "cannot create the output folder '" + options.outputDirectory.getFullPathName() + "'";
            return {};
        }

        const auto* forced = findOutputFormat (options.formatName);
        std::map<juce::String, juce::File> taken;

        for (auto& plan : plans)
        {
            if (plan.error.isNotEmpty())
                continue;

            const auto inputExt = plan.input.getFileExtension().trimCharactersAtStart (".");
            // A forced --format decides the extension; otherwise the input's is kept, and the
            // demo, which has none, gets "wav".
            const auto ext = forced != nullptr ? juce::String (forced->extension) : (inputExt.isEmpty() ? juce::String ("wav") : inputExt);
            plan.output = options.outputDirectory.getChildFile (expandNamePattern (options.namePattern, plan.input, ext));

            const auto key = plan.output.getFullPathName();
            // Outputs are compared by full path string; the first plan keeps its output and each
            // later duplicate fails with a pointer to it.
            if (const auto it = taken.find (key); it != taken.end())
                plan.error = "its output '" + key + "' is also the output of '" + it->second.getFullPathName() + "' (see --name)";
            else
                taken[key] = plan.input;
        }
    }

    return plans;
}

int run (const RenderOptions& options)
{
    JobSettings settings;
    settings.settings = options.settings;
    settings.format = options.formatName.isEmpty() ? nullptr : findOutputFormat (options.formatName);
    settings.bitsPerSample = options.bitsPerSample;
    settings.blockSize = options.blockSize;
    settings.warmUpSeconds = options.warmUpSeconds;
    settings.align = options.align;
    settings.allowTruncated = options.allowTruncated;

    if (options.stateFile != juce::File())
    {
        const auto path = options.stateFile.getFullPathName();
        if (! options.stateFile.existsAsFile())
            return failWith ("state file '" + path + "' does not exist", exitUsageError);
        if (options.stateFile.getSize() > (juce::int64) maxStateBytes || ! options.stateFile.loadFileAsData (settings.state))
            return failWith ("cannot read the state file '" + path + "'", exitUsageError);
    }

    if (options.presetName.isNotEmpty())
    {
        juce::String presetError;
        settings.preset = findPreset (options.presetName, presetError);
        if (! settings.preset.has_value())
            return failWith (presetError, exitUsageError);
    }

    juce::String planError;
    const auto plans = planJobs (options, planError);
    if (planError.isNotEmpty())
        return failWith (planError);

    std::vector<juce::File> allInputs;
    for (const auto& plan : plans)
        if (plan.input != juce::File())
            allInputs.push_back (plan.input);

    // The report and the saved state are outputs too: never over an input.
    for (const auto* extra : { &options.reportFile, &options.saveStateFile })
        for (const auto& input : allInputs)
            if (*extra != juce::File() && isSameFile (*extra, input))
                return failWith ("'" + extra->getFullPathName() + "' is the input file '" + input.getFullPathName()
                                 + "'; refusing to overwrite it", exitUsageError);

    // The sound is checked once, before any file is touched: a bad state or --set fails the run.
    {
        TarvockAudioProcessor processor;

        if (const auto error = applySoundSettings (processor, settings); error.isNotEmpty())
            return failWith (options.stateFile != juce::File() && error.startsWith ("not a state")
                                 ? "'" + options.stateFile.getFullPathName() + "' is " + error
                                 : error,
                             exitUsageError);

        if (options.saveStateFile != juce::File())
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (const auto error = OutputTarget::writeBytes (options.saveStateFile, state.getData(), state.getSize()); error.isNotEmpty())
                return failWith (error);
        }
    }

    const auto numJobs = (int) plans.size();
    // numJobs is at least 1, because planJobs yields one demo plan or at least one plan per input.
    // hardware_concurrency may report 0, hence jmax; 3 files on 8 cores use 3 threads.
    const auto numThreads = juce::jlimit (1, numJobs, options.jobs > 0 ? options.jobs : (int) juce::jmax (1u, std::thread::hardware_concurrency()));
    std::vector<JobResult> results ((size_t) numJobs);
    std::vector<std::atomic<double>> fractions ((size_t) numJobs);
    std::atomic<int> next { 0 }, finished { 0 };

    // Each thread takes the next index from the shared counter, so every job runs exactly once.
    // Each job writes only its own results and fractions slot, so no lock is needed.
    const auto work = [&]
    {
        for (int i; (i = next.fetch_add (1)) < numJobs;)
        {
            auto& fraction = fractions[(size_t) i];
            results[(size_t) i] = renderJob (plans[(size_t) i], settings, allInputs, [&fraction] (double f) { fraction.store (f); });
            fraction.store (1.0);
            // Counted only after the result is stored, so the main loop's exit means every slot is
            // filled.
            ++finished;
        }
    };

    {
        ProgressBar bar (! options.quiet);
        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back (work);

        // Overall progress is the mean of the per-job fractions, polled every 100 ms.
        while (finished.load() < numJobs)
        {
            double sum = 0.0;
            for (const auto& f : fractions)
                sum += f.load();
            bar.update (sum / numJobs, finished.load(), numJobs);
            std::this_thread::sleep_for (std::chrono::milliseconds (progressIntervalMs));
        }

        for (auto& t : threads)
            t.join();

        // The loop may exit between polls, so this forces a final 100 % frame.
        bar.update (1.0, numJobs, numJobs);
    }

    int failed = 0;
    for (const auto& r : results)
        if (! r.ok)
        {
            ++failed;
            // Each failure is reported on stderr as it is counted, and run then exits with code 1.
            failWith (r.error);
        }

    // With no single --output, the run is a batch, and warnings and the table name each input.
    const bool batch = options.output == juce::File();

    // Overs and rendered truncations are problems with the files, not chatter: said even when quiet.
    for (const auto& r : results)
        for (const auto& w : r.warnings)
            std::cerr << "tarvock-render: warning: " << (batch ? r.input.getFileName() + ": " : juce::String()) << w << std::endl;

    if (! options.quiet)
    {
        if (batch)
        {
            printTable (results);
            std::cout << numJobs - failed << " of " << numJobs << " files rendered" << (failed > 0 ? ", " + juce::String (failed) + " failed" : juce::String()) << std::endl;
        }
        else if (results.front().ok)
        {
            printSummary (options, results.front());
        }
    }

    if (options.reportFile != juce::File())
    {
        juce::Array<juce::var> files;
        for (const auto& r : results)
            files.add (jobResultToJson (r));

        // The var takes ownership of the DynamicObject when it is wrapped below, so there is no
        // delete.
        auto* report = new juce::DynamicObject();
        report->setProperty ("ok", failed == 0);
        report->setProperty ("failed", failed);
        report->setProperty ("files", files);
        const auto text = juce::JSON::toString (juce::var (report)) + "\n";

        if (const auto reportError = OutputTarget::writeBytes (options.reportFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
            reportError.isNotEmpty())
            return failWith (reportError);
    }

    // A run with some failures still writes its report first, then returns 1.
    return failed > 0 ? exitRenderError : 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameter tree expects a message manager, as inside a host.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderArguments (args);

    // Help and version are answered even when the arguments fail to parse; the list requests need
    // a clean parse.
    if (parsed.options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    if (parsed.options.showVersion)
    {
        std::cout << "tarvock-render " << TARVOCK_VERSION_STRING << "\n";
        return 0;
    }

    if (parsed.options.listParameters && parsed.ok())
    {
        std::cout << parameterListText();
        return 0;
    }

    if (parsed.options.listPresets && parsed.ok())
    {
        std::cout << presetListText();
        return 0;
    }

    if (! parsed.ok())
    {
        // The usage text follows the error, so a bad command line shows the valid options.
        std::cerr << "tarvock-render: " << parsed.error << "\n\n" << renderUsage();
        return exitUsageError;
    }

    return run (parsed.options);
}
