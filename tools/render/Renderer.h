#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tarvock
{

struct AudioInput;

/** Where the renderer reads its input from: a decoded file or a buffer in memory. */
struct RenderSource
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;

    /** Fills the first numSamples samples of destination with the source from startSample on.
        Calls come in order, each starting where the last ended, except that restart() may go
        back to the beginning. */
    std::function<void (juce::AudioBuffer<float>& destination, juce::int64 startSample, int numSamples)> read;

    /** Goes back to the start (after a warm-up); returns an error or empty. */
    std::function<juce::String()> restart;

    /** lengthInSamples is the number of frames to render (what is present of a truncated file). */
    static RenderSource fromInput (AudioInput& input, const juce::File& file, juce::int64 lengthInSamples);
    static RenderSource fromBuffer (const juce::AudioBuffer<float>& buffer, double sampleRate);
};

/** Receives every rendered block; returns false when it could not take the data (disk full). */
using RenderSink = std::function<bool (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)>;

struct RenderSummary
{
    int latencySamples = 0;
    float inputLoudness = 0.0f;     ///< integrated LUFS of the input
    float inputLoudnessRange = 0.0f;
    float outputLoudness = 0.0f;    ///< integrated LUFS of what was written
    float outputLoudnessRange = 0.0f; ///< LU
    float outputSamplePeak = 0.0f;  ///< dBFS
    float outputTruePeak = 0.0f;    ///< dBTP
    juce::int64 samplesOverFullScale = 0; ///< each channel's samples beyond +-1 counted
    juce::int64 samplesWritten = 0;
    juce::int64 warmUpSamples = 0;
    double processingSeconds = 0.0;
    bool writeFailed = false; ///< the sink refused data (disk full, I/O error): output incomplete
};

/** Sets the processor up for the source: matching mono or stereo buses, offline mode, sample rate
    and block size. Returns an error message, or an empty string when the processor is ready. */
juce::String prepareProcessor (juce::AudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

/** Streams the whole source through a prepared processor into sink, block by block.

    With warmUpSeconds > 0 that much of the source (at most all of it) first runs through the
    processor and is discarded, and the source restarts, so the render begins with settled
    followers as after a host's pre-roll (without align the first latency samples, which would
    hold the end of the warm-up, are silence, as from rest). Without it the output is the
    processor's exact output from rest.

    With align the processor's reported latency is skipped at the start and the input is followed
    by that many samples of silence, so the written audio lines up with the input and nothing of
    the tail is cut. Either way exactly lengthInSamples samples per channel are written.

    progress, if set, is called after every block with the fraction done (0..1). */
RenderSummary renderThroughProcessor (juce::AudioProcessor& processor,
                                      const RenderSource& source,
                                      const RenderSink& sink,
                                      int blockSize,
                                      bool align,
                                      double warmUpSeconds = 0.0,
                                      const std::function<void (double)>& progress = {});

} // namespace tarvock
