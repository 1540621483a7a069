#include "tools/render/Renderer.h"
#include "tools/render/IntegratedLoudness.h"

#include <cmath>

namespace tarvock
{

RenderSource RenderSource::fromReader (juce::AudioFormatReader& reader)
{
    RenderSource source;
    source.sampleRate = reader.sampleRate;
    source.numChannels = (int) reader.numChannels;
    source.lengthInSamples = reader.lengthInSamples;
    source.read = [&reader] (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples)
    {
        reader.read (&destination, 0, numSamples, startSample, true, true);
    };
    return source;
}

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
    return source;
}

juce::String prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    if (numChannels < 1 || numChannels > 2)
        return juce::String (numChannels) + " channels: only mono and stereo files are supported";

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
                                      juce::AudioFormatWriter& writer,
                                      int blockSize,
                                      bool align,
                                      const std::function<void (double)>& progress)
{
    RenderSummary summary;
    summary.latencySamples = juce::jmax (0, processor.getLatencySamples());

    const int numChannels = source.numChannels;
    const auto inputLength = juce::jmax ((juce::int64) 0, source.lengthInSamples);
    const auto skip = align ? (juce::int64) summary.latencySamples : 0;
    const auto totalToProcess = inputLength + skip;

    IntegratedLoudness inputMeter, outputMeter;
    inputMeter.prepare (source.sampleRate, numChannels);
    outputMeter.prepare (source.sampleRate, numChannels);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    auto toSkip = skip;

    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < totalToProcess;)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalToProcess - position);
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
        const auto numToWrite = (int) juce::jmin ((juce::int64) (numSamples - skipped), inputLength - summary.samplesWritten);

        if (numToWrite > 0)
        {
            outputMeter.add (view, skipped, numToWrite);

            if (! writer.writeFromAudioSampleBuffer (view, skipped, numToWrite))
            {
                summary.writeFailed = true;
                break;
            }

            summary.samplesWritten += numToWrite;
        }

        position += numSamples;

        if (progress)
            progress ((double) position / (double) totalToProcess);
    }

    summary.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    summary.inputLoudness = inputMeter.getLoudness();
    summary.outputLoudness = outputMeter.getLoudness();
    processor.releaseResources();
    return summary;
}

} // namespace tarvock
