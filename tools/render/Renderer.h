#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tarvock
{

/** Where the renderer reads its input from: a file reader or a buffer in memory. */
struct RenderSource
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;

    /** Fills the first numSamples samples of destination with the source from startSample on. */
    std::function<void (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples)> read;

    static RenderSource fromReader (juce::AudioFormatReader& reader);
    static RenderSource fromBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate);
};

struct RenderSummary
{
    int latencySamples = 0;
    float inputLoudness = 0.0f;  ///< integrated LUFS of the input
    float outputLoudness = 0.0f; ///< integrated LUFS of what was written
    juce::int64 samplesWritten = 0;
    double processingSeconds = 0.0;
    bool writeFailed = false; ///< the writer refused data (disk full, I/O error): output incomplete
};

/** Sets the processor up for the source: matching mono or stereo buses, offline mode, sample rate
    and block size. Returns an error message, or an empty string when the processor is ready. */
juce::String prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Streams the whole source through a prepared processor into writer, block by block.

    With align the processor's reported latency is skipped at the start and the input is followed
    by that many samples of silence, so the written audio lines up with the input and nothing of
    the tail is cut. Either way exactly lengthInSamples samples per channel are written.

    progress, if set, is called after every block with the fraction done (0..1). */
RenderSummary renderThroughProcessor (juce::AudioProcessor& processor,
                                      const RenderSource& source,
                                      juce::AudioFormatWriter& writer,
                                      int blockSize,
                                      bool align,
                                      const std::function<void (double)>& progress = {});

} // namespace tarvock
