/*
 * Renders one input file, or the built-in demo signal, through a processor of its own into one
 * output file, and reports the outcome as a JobResult that can be turned into JSON. renderJob
 * first checks the input, then the output's format, resolved target, any clash with the inputs,
 * and the encoding. It then applies the state, preset and parameter settings, opens the
 * OutputTarget and hands its descriptor to libsndfile. Rendered blocks reach the file through a
 * sink that interleaves them. Only after libsndfile closes cleanly is the target committed;
 * otherwise it is abandoned, so nothing already there is replaced.
 */
#include "tools/render/RenderJob.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"
#include "tools/render/AudioFile.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/FileLoudness.h"
#include "tools/render/OutputTarget.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarvock
{

namespace
{
    // A format set in the settings wins over the extension. Returns nullptr with error filled in
    // when the extension is not known.
    const OutputFormat* formatForOutput (const juce::File& output, const JobSettings& settings, juce::String& error)
    {
        if (settings.format != nullptr)
            return settings.format;

        const auto extension = output.getFileExtension();

        // No extension (/dev/null, a FIFO): WAV, as always.
        if (extension.isEmpty())
            return findOutputFormat ("wav");

        if (auto* format = outputFormatForExtension (extension))
            return format;

        error = "cannot tell the output format from '" + extension + "' ('" + output.getFullPathName()
                + "'): use .wav, .w64, .rf64, .aiff, .flac, .ogg, .opus or .mp3, or --format";
        return nullptr;
    }

    // Levels at or below FileLoudness::silence become JSON null, and the rest are rounded to two
    // decimals: -14.237 gives -14.24.
    juce::var decibelsOrNull (float db) { return db <= FileLoudness::silence ? juce::var() : juce::var (std::round (db * 100.0) / 100.0); }
}

// The state, the preset and then the parameter settings are applied in that order, so each acts on
// top of the one before.
juce::String applySoundSettings (juce::AudioProcessor& processor, const JobSettings& settings)
{
    if (settings.state.getSize() > 0)
    {
        auto* tarvockProcessor = dynamic_cast<TarvockAudioProcessor*> (&processor);
        const auto xml = readStateBlock (settings.state.getData(), (int) settings.state.getSize());

        // The block is read and its root tag compared with the parameter tree's type before
        // setStateInformation sees it, so a foreign block is refused with an error.
        if (xml == nullptr || tarvockProcessor == nullptr || ! xml->hasTagName (tarvockProcessor->parameterTree.state.getType()))
            return "not a state saved by the plug-in";

        processor.setStateInformation (settings.state.getData(), (int) settings.state.getSize());
    }

    if (settings.preset.has_value())
    {
        auto* tarvockProcessor = dynamic_cast<TarvockAudioProcessor*> (&processor);
        if (tarvockProcessor == nullptr)
            return "presets need the Tarvock processor";

        tarvockProcessor->loadPreset (*settings.preset);
    }

    return applyParameterSettings (processor, settings.settings);
}

juce::var parameterValues (juce::AudioProcessor& processor)
{
    auto* object = new juce::DynamicObject();

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // Values are reported in the parameter's own units by converting the normalised 0..1
            // value back; a boolean is true when its plain value is at least 0.5.
            const auto plain = ranged->convertFrom0to1 (ranged->getValue());
            object->setProperty (ranged->paramID, ranged->isBoolean() ? juce::var (plain >= 0.5f) : juce::var ((double) plain));
        }

    return juce::var (object);
}

JobResult renderJob (const JobPlan& plan, const JobSettings& settings, const std::vector<juce::File>& allInputs,
                     const std::function<void (double)>& progress)
{
    JobResult result;
    result.input = plan.input;
    result.output = plan.output;

    // Every early exit returns the partly filled result with ok set to false, so the report still
    // carries whatever was learned before the failure.
    const auto fail = [&result] (const juce::String& message)
    {
        result.ok = false;
        result.error = message;
        return result;
    };

    if (plan.error.isNotEmpty())
        return fail (plan.error);

    // A default File as input marks the built-in demo signal.
    const bool isDemo = plan.input == juce::File();
    const auto inputPath = plan.input.getFullPathName();

    if (! isDemo)
    {
        if (plan.input.isDirectory())
            return fail ("input '" + inputPath + "' is a folder, not an audio file");
        if (! plan.input.existsAsFile())
            return fail ("input file '" + inputPath + "' does not exist");
        if (! plan.input.hasReadAccess())
            return fail ("input file '" + inputPath + "' is not readable");

        // The input is read more than once (checked whole first, then rendered): a device or FIFO
        // would hand out its data only once.
        struct stat st {};
        if (::stat (inputPath.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
            return fail ("input '" + inputPath + "' is not a regular file (a device or FIFO cannot be read twice)");
    }

    // Everything about the output that can be checked before reading a byte of the input.
    juce::String error;
    const auto* format = formatForOutput (plan.output, settings, error);
    if (format == nullptr)
        return fail (error);

    OutputTarget target;
    // The output is resolved before the input is read, so a bad output fails early and nothing is
    // created yet.
    if (error = target.resolve (plan.output); error.isNotEmpty())
        return fail (error);

    // The comparison uses device and inode through links, so an output that reaches any input of
    // the run under another name is refused, not just this job's own input.
    for (const auto& other : allInputs)
        if (target.isSameFileAs (other))
            return fail ("output '" + plan.output.getFullPathName() + "' is the input file '" + other.getFullPathName()
                         + "'; refusing to overwrite it");

    // The input, checked whole before anything is written.
    AudioInput input;
    juce::AudioBuffer<float> demo;
    RenderSource source;
    int inputSubtype = 0;

    if (isDemo)
    {
        demo = makeDemoSignal();
        source = RenderSource::fromBuffer (demo, demoSampleRate);
        result.framesPresent = demo.getNumSamples();
    }
    else
    {
        if (error = openAudioInput (plan.input, input); error.isNotEmpty())
            return fail (error);

        if (input.damage.isNotEmpty())
        {
            if (! settings.allowTruncated)
                return fail ("input '" + inputPath + "' is " + input.damage
                             + "; nothing was written (--allow-truncated renders what is there)");

            result.warnings.add ("input is " + input.damage + "; rendered what is there");
        }

        // The input's sample encoding, taken from the subtype bits, guides chooseOutputEncoding;
        // the demo passes 0.
        inputSubtype = input.info.format & SF_FORMAT_SUBMASK;
        result.inputFormat = describeEncoding (input.info.format);
        result.framesPresent = input.framesPresent;
        source = RenderSource::fromInput (input, plan.input, input.framesPresent);
    }

    result.sampleRate = source.sampleRate;
    result.numChannels = source.numChannels;

    const auto encoding = chooseOutputEncoding (*format, settings.bitsPerSample, inputSubtype, source.sampleRate, source.numChannels);
    if (encoding.error.isNotEmpty())
        return fail (encoding.error);

    result.format = describeEncoding (encoding.sfFormat);
    result.integerOutput = isIntegerEncoding (encoding.sfFormat);

    // A processor of its own: files rendered side by side share nothing.
    TarvockAudioProcessor processor;

    if (error = applySoundSettings (processor, settings); error.isNotEmpty())
        return fail (error);

    // Recorded once all the settings are applied, so the report shows the values the render starts
    // from.
    result.parameters = parameterValues (processor);

    if (error = prepareProcessor (processor, source.numChannels, source.sampleRate, settings.blockSize); error.isNotEmpty())
        return fail (error);

    // Formats that do not stream ask open() to refuse a target that cannot go back to finish the
    // header.
    if (error = target.open (! format->streams); error.isNotEmpty())
        return fail (error);

    SF_INFO info {};
    info.samplerate = (int) source.sampleRate;
    info.channels = source.numChannels;
    info.format = encoding.sfFormat;

    // SF_FALSE keeps libsndfile from closing the descriptor, which stays owned by target until
    // commit() or abandon().
    SndfilePtr out (sf_open_fd (target.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (out == nullptr)
        return fail ("cannot write " + result.format + " to '" + plan.output.getFullPathName() + "': " + juce::String (sf_strerror (nullptr)));

    // A floating-point WAV, AIFF or RF64 would get a PEAK chunk stamped with the time of writing:
    // the same render would then differ from run to run and machine to machine.
    sf_command (out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (result.integerOutput)
        sf_command (out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE); // clip overs instead of wrapping round
    if (format->lossy)
    {
        double quality = 0.0; // the least compression: these are masters and references
        sf_command (out.get(), SFC_SET_COMPRESSION_LEVEL, &quality, sizeof (quality));
    }

    std::vector<float> interleaved;
    juce::String writeError;

    const RenderSink sink = [&] (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        const auto channels = buffer.getNumChannels();
        // Turns the processor's one-buffer-per-channel layout into interleaved frames: with 2
        // channels, sample i of channel 1 goes to index 2*i+1. The vector is reused from block to
        // block.
        interleaved.resize ((size_t) (numSamples * channels));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                interleaved[(size_t) (i * channels + ch)] = buffer.getSample (ch, start + i);

        // errno is cleared first so that a system error from this write can be told apart from a
        // failure inside libsndfile alone.
        errno = 0;
        // A short count is a failure: returning false tells renderThroughProcessor, and writeError
        // keeps the reason.
        if (sf_writef_float (out.get(), interleaved.data(), numSamples) == numSamples)
            return true;

        writeError = errno != 0 ? juce::String (std::strerror (errno)) : juce::String (sf_strerror (out.get()));
        return false;
    };

    result.summary = renderThroughProcessor (processor, source, sink, settings.blockSize, settings.align,
                                             settings.warmUpSeconds, progress);

    errno = 0;
    // release() hands the handle to sf_close so that SndfilePtr does not close it a second time.
    // The close writes the format's final data, and that can fail too.
    const auto closeStatus = sf_close (out.release());
    if (closeStatus != 0 && writeError.isEmpty())
        writeError = errno != 0 ? juce::String (std::strerror (errno)) : juce::String (sf_error_number (closeStatus));

    // Either a failed block or a failed close abandons the temporary file, so the previous output
    // is kept.
    if (result.summary.writeFailed || writeError.isNotEmpty())
    {
        target.abandon();
        return fail ("writing '" + plan.output.getFullPathName() + "' failed"
                     + (writeError.isNotEmpty() ? ": " + writeError : juce::String()) + "; nothing was replaced");
    }

    if (error = target.commit(); error.isNotEmpty())
        return fail (error);

    // Only integer encodings are counted as clipped, and the advice given differs for FLAC. For
    // example, 3 overs give '3 samples clipped at full scale in the ... output'.
    if (result.integerOutput && result.summary.samplesOverFullScale > 0)
        result.warnings.add (juce::String (result.summary.samplesOverFullScale)
                             + (result.summary.samplesOverFullScale == 1 ? " sample" : " samples") + " clipped at full scale in the "
                             + result.format + " output (sample peak " + juce::String (result.summary.outputSamplePeak, 1)
                             + " dBFS); "
                             + (format->major == SF_FORMAT_FLAC ? "a float WAV, AIFF, W64 or RF64 file (--bits 32) keeps them"
                                                                : "--bits 32 writes a float file that keeps them"));

    result.ok = true;
    return result;
}

// Fields that do not apply become JSON null rather than being left out. A failed job nulls
// latency, loudness, peaks, clipping and timing, but keeps whatever format, rate and parameters
// were already known.
juce::var jobResultToJson (const JobResult& r)
{
    auto* o = new juce::DynamicObject();
    const auto& s = r.summary;
    const auto rendered = r.ok;

    o->setProperty ("input", r.input == juce::File() ? juce::var ("(demo)") : juce::var (r.input.getFullPathName()));
    o->setProperty ("output", r.output.getFullPathName());
    o->setProperty ("status", r.ok ? "ok" : "failed");
    o->setProperty ("error", r.ok ? juce::var() : juce::var (r.error));
    o->setProperty ("format", r.format.isEmpty() ? juce::var() : juce::var (r.format));
    o->setProperty ("inputFormat", r.inputFormat.isEmpty() ? juce::var() : juce::var (r.inputFormat));
    o->setProperty ("sampleRate", r.sampleRate > 0.0 ? juce::var (r.sampleRate) : juce::var());
    o->setProperty ("channels", r.numChannels > 0 ? juce::var (r.numChannels) : juce::var());
    // The duration covers the frames present in the input: 441000 frames at 44100 Hz give 10
    // seconds.
    o->setProperty ("durationSeconds", r.sampleRate > 0.0 ? juce::var ((double) r.framesPresent / r.sampleRate) : juce::var());
    o->setProperty ("latencySamples", rendered ? juce::var (s.latencySamples) : juce::var());
    o->setProperty ("parameters", r.parameters);
    o->setProperty ("loudnessInLUFS", rendered ? decibelsOrNull (s.inputLoudness) : juce::var());
    o->setProperty ("loudnessOutLUFS", rendered ? decibelsOrNull (s.outputLoudness) : juce::var());
    // Loudness ranges are rounded to two decimals but, unlike the levels, are never turned into
    // null.
    o->setProperty ("loudnessRangeInLU", rendered ? juce::var (std::round (s.inputLoudnessRange * 100.0) / 100.0) : juce::var());
    o->setProperty ("loudnessRangeOutLU", rendered ? juce::var (std::round (s.outputLoudnessRange * 100.0) / 100.0) : juce::var());
    o->setProperty ("samplePeakDBFS", rendered ? decibelsOrNull (s.outputSamplePeak) : juce::var());
    o->setProperty ("truePeakDBTP", rendered ? decibelsOrNull (s.outputTruePeak) : juce::var());
    // A float output reports 0 clipped samples, since it keeps values over full scale.
    o->setProperty ("clippedSamples", rendered ? juce::var (r.integerOutput ? s.samplesOverFullScale : (juce::int64) 0) : juce::var());
    o->setProperty ("warmUpSeconds", rendered && r.sampleRate > 0.0 ? juce::var ((double) s.warmUpSamples / r.sampleRate) : juce::var());
    o->setProperty ("processingSeconds", rendered ? juce::var (s.processingSeconds) : juce::var());

    juce::Array<juce::var> warnings;
    for (const auto& w : r.warnings)
        warnings.add (w);
    o->setProperty ("warnings", warnings);
    return juce::var (o);
}

} // namespace tarvock
