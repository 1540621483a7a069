#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <vector>

namespace tarvock
{

/** A container the renderer can write, with what it can hold. */
struct OutputFormat
{
    const char* name;      ///< as given to --format
    const char* extension; ///< the usual file extension, without the dot
    const char* description;
    int major;             ///< libsndfile major format (with the codec for Ogg and MPEG)
    bool lossy;            ///< compressed: has no sample size of its own
    bool streams;          ///< can be written front to back without going back to finish a header
};

/** The writable containers, in the order --help lists them. */
const std::vector<OutputFormat>& outputFormats();

/** By --format name (case-insensitive), or null. */
const OutputFormat* findOutputFormat (const juce::String& name);

/** By file extension (with or without the dot, case-insensitive), or null. */
const OutputFormat* outputFormatForExtension (const juce::String& extension);

/** Sample sizes --bits takes: 16 and 24 are integers, 32 and 64 floating point. */
bool isSupportedBitDepth (int bits);

/** The libsndfile format code (major | subtype) for a render, or the reason it cannot be written.
    requestedBits 0 takes the input's sample format (inputSubtype, 0 for the built-in demo), or the
    nearest the container holds; an explicit size the container cannot hold is refused. */
struct OutputEncoding
{
    int sfFormat = 0;
    juce::String error;
};

OutputEncoding chooseOutputEncoding (const OutputFormat& format, int requestedBits, int inputSubtype,
                                     double sampleRate, int numChannels);

/** "FLAC 24-bit", "WAV 32-bit float", "Ogg Vorbis": for summaries and reports. */
juce::String describeEncoding (int sfFormat);

/** True when the encoding stores integer samples, which clip at full scale. */
bool isIntegerEncoding (int sfFormat);

/** A libsndfile handle that closes itself. */
struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

/** An input file opened for reading, checked for truncation and damage. */
struct AudioInput
{
    SF_INFO info {};
    SndfilePtr file;
    /** Frames that actually decode; for a complete file the declared length. */
    juce::int64 framesPresent = 0;
    /** Frames the file says it holds, -1 when it does not say (streamed or compressed containers). */
    juce::int64 framesDeclared = -1;
    /** Why the file is incomplete (truncated, or damaged where decoding stopped); empty if whole. */
    juce::String damage;
    std::vector<float> interleaved; // read scratch
};

/** Opens and decodes the whole file once to find how much of it is really there, then reopens it
    at the start. Returns an error for anything libsndfile cannot read or that is not mono/stereo;
    a truncated or damaged file is not an error here but is described in AudioInput::damage. */
juce::String openAudioInput (const juce::File& file, AudioInput& input);

/** Reads numFrames frames (or fewer at the end) into the first channels of destination, as floats.
    Returns the number of frames read. */
int readFrames (AudioInput& input, juce::AudioBuffer<float>& destination, int numFrames);

} // namespace tarvock
