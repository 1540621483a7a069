#include "plugin/PluginProcessor.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/Renderer.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
using namespace tarvock;

constexpr int exitRenderError = 1;
constexpr int exitUsageError = 2;
constexpr double progressDelayMs = 500.0;   // short renders finish before a bar would help
constexpr double progressIntervalMs = 100.0;
constexpr int progressWidth = 40;

int failWith (const juce::String& message, int code = exitRenderError)
{
    std::cerr << "tarvock-render: " << message << std::endl;
    return code;
}

/** A bar on stderr, drawn only on a terminal and only once a render has run for a moment. */
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled) : active (enabled && isatty (fileno (stderr)) != 0) {}

    ~ProgressBar()
    {
        if (drawn)
            std::fputs ("\n", stderr);
    }

    void update (double fraction)
    {
        if (! active)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (now - startMs < progressDelayMs || (now - lastDrawMs < progressIntervalMs && fraction < 1.0))
            return;

        lastDrawMs = now;
        drawn = true;
        const auto filled = juce::jlimit (0, progressWidth, (int) (fraction * progressWidth));
        const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", progressWidth - filled);
        std::fprintf (stderr, "\r[%s] %3d%%", bar.toRawUTF8(), (int) (fraction * 100.0));
        std::fflush (stderr);
    }

private:
    bool active;
    bool drawn = false;
    double startMs = juce::Time::getMillisecondCounterHiRes();
    double lastDrawMs = 0.0;
};

juce::String describeLoudness (float lufs)
{
    return lufs <= -200.0f ? juce::String ("silent") : juce::String (lufs, 1) + " LUFS";
}

void printSummary (const RenderOptions& options, const RenderSource& source, const RenderSummary& summary)
{
    const auto seconds = (double) summary.samplesWritten / source.sampleRate;
    const auto factor = summary.processingSeconds > 0.0 ? seconds / summary.processingSeconds : 0.0;

    std::cout << "Wrote " << options.output.getFullPathName() << " ("
              << juce::String (seconds, 2) << " s, " << juce::String (source.sampleRate, 0) << " Hz, "
              << (source.numChannels == 1 ? "mono" : "stereo") << ", " << options.bitsPerSample
              << (options.bitsPerSample == 32 ? "-bit float" : "-bit") << ")\n"
              << "Latency:          " << summary.latencySamples << " samples"
              << (options.align ? " (removed by --align)" : "") << "\n"
              << "Input loudness:   " << describeLoudness (summary.inputLoudness) << " (integrated)\n"
              << "Output loudness:  " << describeLoudness (summary.outputLoudness) << " (integrated)\n"
              << "Real-time factor: " << juce::String (factor, 1) << "x" << std::endl;
}

int run (const RenderOptions& options)
{
    // The input: a file, or the demo when none was named.
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    RenderSource source;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (options.input == juce::File())
    {
        demo = makeDemoSignal();
        source = RenderSource::fromBuffer (demo, demoSampleRate);
    }
    else
    {
        const auto path = options.input.getFullPathName();

        if (options.input.isDirectory())
            return failWith ("input '" + path + "' is a folder, not an audio file");
        if (! options.input.existsAsFile())
            return failWith ("input file '" + path + "' does not exist");
        if (! options.input.hasReadAccess())
            return failWith ("input file '" + path + "' is not readable");

        reader.reset (formats.createReaderFor (options.input));

        if (reader == nullptr)
            return failWith ("cannot read '" + path + "': not a WAV or AIFF audio file");

        if (reader->numChannels < 1 || reader->numChannels > 2)
            return failWith ("'" + path + "' has " + juce::String (reader->numChannels)
                             + " channels: only mono and stereo files are supported");

        source = RenderSource::fromReader (*reader);
    }

    TarvockAudioProcessor processor;

    if (const auto error = applyParameterSettings (processor, options.settings); error.isNotEmpty())
        return failWith (error, exitUsageError);

    if (const auto error = prepareProcessor (processor, source.numChannels, source.sampleRate, options.blockSize); error.isNotEmpty())
        return failWith (error);

    // The output: written to a temporary sibling and moved into place only when complete, so a
    // failed render never leaves a partial file under the requested name.
    const auto& output = options.output;

    if (output.isDirectory())
        return failWith ("output '" + output.getFullPathName() + "' is a folder");
    if (! output.getParentDirectory().isDirectory())
        return failWith ("output folder '" + output.getParentDirectory().getFullPathName() + "' does not exist");

    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (! stream->openedOk())
        return failWith ("cannot write to '" + output.getFullPathName() + "': " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), source.sampleRate,
                                                                          (unsigned int) source.numChannels,
                                                                          options.bitsPerSample, {}, 0));
    if (writer == nullptr)
        return failWith ("cannot write a " + juce::String (options.bitsPerSample) + "-bit WAV file at "
                         + juce::String (source.sampleRate) + " Hz");

    stream.release(); // the writer owns the stream from here

    RenderSummary summary;
    {
        ProgressBar bar (! options.quiet);
        summary = renderThroughProcessor (processor, source, *writer, options.blockSize, options.align,
                                          [&bar] (double fraction) { bar.update (fraction); });
    }

    writer.reset(); // flushes the header and closes the temporary file

    if (summary.writeFailed)
        return failWith ("writing '" + output.getFullPathName() + "' failed (disk full?)");

    if (! temporary.overwriteTargetFileWithTemporary())
        return failWith ("cannot move the rendered file to '" + output.getFullPathName() + "'");

    if (! options.quiet)
        printSummary (options, source, summary);

    return 0;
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

    if (parsed.options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    if (! parsed.ok())
    {
        std::cerr << "tarvock-render: " << parsed.error << "\n\n" << renderUsage();
        return exitUsageError;
    }

    return run (parsed.options);
}
