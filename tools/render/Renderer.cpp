/*
 * Drives an AudioProcessor offline over a source of samples and hands the processed blocks to a
 * sink. RenderSource wraps either an open audio file or an in-memory buffer behind read and
 * restart callbacks. prepareProcessor sets up a mono or stereo layout and must come before
 * renderThroughProcessor. renderThroughProcessor runs an optional warm-up, restarts the source,
 * then processes block by block with optional latency removal while metering input and output
 * loudness. The summary holds the latency, the count of samples written, a failure flag and the
 * meter figures.
 */
#include "tools/render/Renderer.h"
#include "tools/render/AudioFile.h"
#include "tools/render/FileLoudness.h"

#include <cmath>

namespace tarvock
{

// Both lambdas capture input by reference, so the AudioInput must outlive the source. read ignores
// the start position and reads on from the file's current position, which is why a warm-up needs
// restart.
RenderSource RenderSource::fromInput (AudioInput& input, const juce::File& file, juce::int64 lengthInSamples)
{
    RenderSource source;
    source.sampleRate = input.info.samplerate;
    source.numChannels = input.info.channels;
    source.lengthInSamples = lengthInSamples;
    source.read = [&input] (juce::AudioBuffer<float>& destination, juce::int64, int numSamples)
    {
        // A short read, e.g. 300 of 512 frames at the end of a truncated file, leaves frames 300
        // to 511 zeroed rather than holding the previous block's samples.
        const auto n = readFrames (input, destination, numSamples);
        for (int ch = 0; ch < destination.getNumChannels(); ++ch)
            destination.clear (ch, n, numSamples - n);
    };
    source.restart = [&input, file]() -> juce::String
    {
        AudioInput fresh;
        SF_INFO info {};
        // Reopening puts the read position back at the first frame. Only the new handle is kept;
        // input.info stays as it was.
        fresh.file.reset (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
        if (fresh.file == nullptr)
            return "cannot reopen '" + file.getFullPathName() + "': " + juce::String (sf_strerror (nullptr));
        // The old handle is replaced only when the reopen succeeded.
        input.file = std::move (fresh.file);
        return {};
    };
    return source;
}

// The buffer is captured by reference and must outlive the source. restart has nothing to do
// because every read is placed by startSample.
RenderSource RenderSource::fromBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    RenderSource source;
    source.sampleRate = sampleRate;
    source.numChannels = buffer.getNumChannels();
    source.lengthInSamples = buffer.getNumSamples();
    source.read = [&buffer] (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            destination.copyFrom (ch, 0, buffer, ch, (int) startSample, numSamples);
    };
    source.restart = [] { return juce::String(); };
    return source;
}

juce::String prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    if (numChannels < 1 || numChannels > 2)
        return juce::String (numChannels) + " channels: only mono and stereo files are supported";

    // Written as a negated comparison so NaN, for which every comparison is false, is refused too.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return "invalid sample rate " + juce::String (sampleRate);

    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return "the plug-in refused a " + set.getDescription() + " layout";

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return {};
}

RenderSummary renderThroughProcessor (juce::AudioProcessor& processor,
                                      const RenderSource& source,
                                      const RenderSink& sink,
                                      int blockSize,
                                      bool align,
                                      double warmUpSeconds,
                                      const std::function<void (double)>& progress)
{
    RenderSummary summary;
    // A negative reported latency is treated as 0.
    summary.latencySamples = juce::jmax (0, processor.getLatencySamples());

    const int numChannels = source.numChannels;
    const auto inputLength = juce::jmax ((juce::int64) 0, source.lengthInSamples);
    // With align, latency extra samples are processed and as many are dropped from the front. For
    // example, latency 64 and input 1000 give 1064 processed, 64 skipped and 1000 written.
    const auto skip = align ? (juce::int64) summary.latencySamples : 0;
    const auto totalToProcess = inputLength + skip;
    // The warm-up is capped at the input length. For example, 2 s at 48000 Hz is 96000 samples,
    // but a 50000-sample input warms up over 50000.
    const auto warmUpLength = juce::jlimit ((juce::int64) 0, inputLength,
                                            (juce::int64) std::llround (juce::jmax (0.0, warmUpSeconds) * source.sampleRate));
    // At least 1, so progress never divides by zero on an empty input.
    const auto totalWork = (double) juce::jmax ((juce::int64) 1, totalToProcess + warmUpLength);

    FileLoudness inputMeter, outputMeter;
    inputMeter.prepare (source.sampleRate, numChannels);
    outputMeter.prepare (source.sampleRate, numChannels);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    // Pre-roll: the followers settle on the start of the material; what comes out is dropped.
    for (juce::int64 position = 0; position < warmUpLength;)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, warmUpLength - position);
        // The view borrows the block's channel pointers without copying, so a short final block
        // reuses the same memory.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numSamples);
        source.read (view, position, numSamples);
        processor.processBlock (view, midi);
        midi.clear();
        position += numSamples;

        if (progress)
            progress ((double) position / totalWork);
    }

    summary.warmUpSamples = warmUpLength;

    if (warmUpLength > 0)
    {
        // A failed restart ends the render with writeFailed set and nothing written; the error
        // text is not kept in the summary.
        if (const auto error = source.restart(); error.isNotEmpty())
        {
            summary.writeFailed = true;
            return summary;
        }
    }

    auto toSkip = skip;

    for (juce::int64 position = 0; position < totalToProcess;)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalToProcess - position);
        // Past the input's end this is 0, so the aligned tail is the silence left by view.clear().
        // For example, with input 1000 and position 1024, nothing is read.
        const auto numFromSource = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, inputLength - position);

        // A view onto the first samples of the block: the last block may be short, and a host
        // hands short blocks too, so the processor must cope.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numSamples);
        view.clear();

        if (numFromSource > 0)
        {
            source.read (view, position, numFromSource);
            inputMeter.add (view, 0, numFromSource);
        }

        processor.processBlock (view, midi);
        midi.clear();

        const auto skipped = (int) juce::jmin (toSkip, (juce::int64) numSamples);
        toSkip -= skipped;
        // Caps the total at the input's length, so the output never grows beyond the input even
        // when the tail block processes more.
        const auto numToWrite = (int) juce::jmin ((juce::int64) (numSamples - skipped), inputLength - summary.samplesWritten);

        // After a warm-up the processor's delay lines hold the end of the warm-up material; the
        // file has nothing before its start, so those first latency samples are written as the
        // silence a render from rest gives there.
        if (warmUpLength > 0 && ! align && summary.samplesWritten < summary.latencySamples)
        {
            // Only samples before the latency mark are silenced. For example, latency 64 and a
            // first block writing 512 clear samples 0 to 63.
            const auto toClear = (int) juce::jmin ((juce::int64) numToWrite, (juce::int64) summary.latencySamples - summary.samplesWritten);
            for (int ch = 0; ch < numChannels; ++ch)
                view.clear (ch, skipped, juce::jmax (0, toClear));
        }

        if (numToWrite > 0)
        {
            outputMeter.add (view, skipped, numToWrite);

            // A false return from the sink stops the loop, and that block is not counted in
            // samplesWritten.
            if (! sink (view, skipped, numToWrite))
            {
                summary.writeFailed = true;
                break;
            }

            summary.samplesWritten += numToWrite;
        }

        position += numSamples;

        if (progress)
            progress ((double) (position + warmUpLength) / totalWork);
    }

    // The timing includes the warm-up pass as well as the render.
    summary.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    summary.inputLoudness = inputMeter.getIntegratedLoudness();
    summary.inputLoudnessRange = inputMeter.getLoudnessRange();
    summary.outputLoudness = outputMeter.getIntegratedLoudness();
    summary.outputLoudnessRange = outputMeter.getLoudnessRange();
    summary.outputSamplePeak = outputMeter.getSamplePeak();
    summary.outputTruePeak = outputMeter.getTruePeak();
    summary.samplesOverFullScale = outputMeter.getSamplesOverFullScale();
    processor.releaseResources();
    return summary;
}

} // namespace tarvock
