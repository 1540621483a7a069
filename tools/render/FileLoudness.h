#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace tarvock
{

/** The figures engineers read off a whole file, measured with libebur128 (ITU-R BS.1770 / EBU
    R 128): integrated loudness, loudness range, true peak, plus the sample peak and the number of
    samples beyond full scale. The plug-in's own meters are short-term and stay as they are; this
    is for files, offline. */
class FileLoudness
{
public:
    static constexpr float silence = -200.0f;

    FileLoudness();
    ~FileLoudness();

    /** Forgets everything measured so far. Mono or stereo. */
    void prepare (double sampleRate, int numChannels);

    /** Adds numSamples samples from startSample of the first channels of buffer. Non-finite
        samples count as silence so that one bad sample cannot spoil the whole measurement. */
    void add (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Integrated LUFS; silence (or less than one 400 ms block) reads -200. */
    float getIntegratedLoudness() const;
    /** Loudness range in LU; 0 when too short to tell. */
    float getLoudnessRange() const;
    /** Highest true peak over the channels, dBTP; -200 for silence. */
    float getTruePeak() const;
    /** Highest sample magnitude, dBFS; -200 for silence. */
    float getSamplePeak() const;
    /** Samples (each channel counted) whose magnitude exceeds full scale. */
    juce::int64 getSamplesOverFullScale() const { return overs; }

private:
    struct State; // libebur128's, kept out of this header
    struct Destroy
    {
        void operator() (State* state) const;
    };

    std::unique_ptr<State, Destroy> state;
    int numChannels = 0;
    juce::int64 overs = 0;
    std::vector<float> interleaved;
};

} // namespace tarvock
