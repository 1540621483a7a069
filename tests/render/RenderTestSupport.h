#pragma once

// Helpers shared by the tests that run the built renderer as a user would.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvock::rendertest
{
struct CommandResult
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the renderer with args; prefix, if given, is a command that runs it (e.g. as another user). */
inline CommandResult runRenderer (const juce::StringArray& args, const juce::StringArray& prefix = {})
{
    juce::StringArray command (prefix);
    command.add (TARVOCK_RENDER_PATH);
    command.addArray (args);

    juce::ChildProcess process;
    CommandResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

/** A fresh, empty folder per test, removed afterwards. */
struct ScratchFolder
{
    // mkdtemp: tests run side by side (ctest -j) and must never share a folder.
    ScratchFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarvock-render-test-XXXXXX")
                           .getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        // Hidden files too: that is where a temporary would hide.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};

/** Noise plus two tones, with a short silent gap: enough to show any shift or level change. */
inline juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (99);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const bool gap = i > numSamples / 2 && i < numSamples / 2 + 2000;
            const auto value = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                               + 0.2 * std::sin (juce::MathConstants<double>::twoPi * (2500.0 + 300.0 * ch) * t)
                               + 0.1 * (random.nextDouble() - 0.5);
            buffer.setSample (ch, i, gap ? 0.0f : (float) value);
        }
    return buffer;
}

/** Writes buffer with libsndfile in the given format (major | subtype). */
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int sfFormat)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = buffer.getNumChannels();
    info.format = sfFormat;
    auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;

    std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * buffer.getNumChannels()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            interleaved[(size_t) (i * buffer.getNumChannels() + ch)] = buffer.getSample (ch, i);

    const auto written = sf_writef_float (f, interleaved.data(), buffer.getNumSamples());
    return sf_close (f) == 0 && written == buffer.getNumSamples();
}

/** Reads any file libsndfile reads; an empty buffer if it cannot. */
inline juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr, int* sfFormat = nullptr)
{
    SF_INFO info {};
    auto* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (f == nullptr)
        return {};

    std::vector<float> interleaved;
    std::vector<float> chunk ((size_t) (4096 * info.channels));
    for (sf_count_t n; (n = sf_readf_float (f, chunk.data(), 4096)) > 0;)
        interleaved.insert (interleaved.end(), chunk.begin(), chunk.begin() + n * info.channels);
    sf_close (f);

    const auto frames = (int) (interleaved.size() / (size_t) info.channels);
    juce::AudioBuffer<float> buffer (info.channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            buffer.setSample (ch, i, interleaved[(size_t) (i * info.channels + ch)]);

    if (sampleRate != nullptr)
        *sampleRate = info.samplerate;
    if (sfFormat != nullptr)
        *sfFormat = info.format;
    return buffer;
}

/** A render sink that appends every piece it is given to output (same channel count). */
inline auto appendingTo (juce::AudioBuffer<float>& output)
{
    return [&output] (const juce::AudioBuffer<float>& buffer, int start, int n)
    {
        const auto at = output.getNumSamples();
        output.setSize (output.getNumChannels(), at + n, true);
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, at, buffer, ch, start, n);
        return true;
    };
}

} // namespace tarvock::rendertest
