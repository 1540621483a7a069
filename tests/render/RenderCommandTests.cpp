/*
 * Runs the built renderer as a separate program and judges it only by its exit code, its printed
 * text and the files it leaves in a ScratchFolder. writeWav and readAudio move buffers to and from
 * WAV files, so each test can make inputs on disk and read back what the renderer wrote. The tests
 * cover a neutral render that must give back its input, the demo render with its bit depths, the
 * version line, refusal of bad arguments or files with nothing left behind, and choosing presets
 * by name, by file or from the user's data folder.
 */
#include "plugin/Presets.h"
#include "tests/render/RenderTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

// The built renderer, driven as a user would drive it.
namespace
{
using namespace tarvock::rendertest;

// Returns void because gtest's ASSERT macros can only return from a void function; on failure the
// calling test goes on and fails at its own checks.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 32)
{
    // A juce::FileOutputStream on an existing file writes at its end, so without this delete a
    // rewrite would append to the old file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes the stream; with the WAV format, bits = 32 gives float samples, which the
    // round-trip test relies on so no quantisation enters the comparison.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// Returns an empty buffer and leaves sampleRate untouched when the file cannot be read, so callers
// see zero channels and then fail their size checks.
juce::AudioBuffer<float> readAudio (const juce::File& file, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two trailing true flags fill both buffer channels from the file, including a mono file
    // into a one-channel buffer.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}
} // namespace

TEST (RenderCommand, NeutralSettingsRoundTripTheInput)
{
    // With both mixes at 0 nothing is compressed or saturated, and with --align the output lines
    // up with the input: what comes out must be the input (the crossover bands sum back to it).
    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        const char* block;
    };
    // The mono 44.1 kHz case uses a block of 333, which is not a power of two, so a partial last
    // block and odd block edges are exercised too.
    const Case cases[] = { { "stereo 48k", 2, 48000.0, "512" }, { "mono 44.1k odd block", 1, 44100.0, "333" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        // Two seconds of signal, which is 96000 frames at 48 kHz and 88200 at 44.1 kHz.
        const auto input = testSignal (c.channels, (int) c.sampleRate * 2, c.sampleRate);
        writeWav (scratch.file ("in.wav"), input, c.sampleRate);

        const auto result = runRenderer ({ scratch.file ("in.wav").getFullPathName(), "--output",
                                           scratch.file ("out.wav").getFullPathName(), "--align", "--quiet",
                                           "--set", "compmix=0", "--set", "satmix=0", "--block", c.block });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double rate = 0.0;
        const auto output = readAudio (scratch.file ("out.wav"), rate);
        EXPECT_EQ (rate, c.sampleRate);
        ASSERT_EQ (output.getNumChannels(), c.channels);
        // An equal length means --align removed the latency at the start and gave back the tail,
        // with no extra frames at either end.
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

        // Error energy at least 40 dB under the signal, and no sample far off.
        double signal = 0.0, error = 0.0, worst = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const double d = output.getSample (ch, i) - input.getSample (ch, i);
                signal += juce::square ((double) input.getSample (ch, i));
                error += d * d;
                worst = juce::jmax (worst, std::abs (d));
            }
        // An energy ratio of 1e-4 is 10*log10(1e-4) = -40 dB, so the summed squared error must
        // stay under a ten-thousandth of the signal's energy.
        EXPECT_LT (error, signal * 1e-4);
        EXPECT_LT (worst, 0.05);
        // Only the input and the output may be present, so a temporary file the renderer leaves
        // behind would show up here.
        EXPECT_EQ (scratch.fileNames(), juce::StringArray ({ "in.wav", "out.wav" }));
    }
}

TEST (RenderCommand, DemoAndBitDepthsProduceTheDocumentedFiles)
{
    ScratchFolder scratch;
    // With no input file the renderer plays its demo signal; --bits 24 asks for integer samples.
    const auto result = runRenderer ({ "--output", scratch.file ("demo.wav").getFullPathName(), "--bits", "24" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The summary names latency, both loudness figures, length and speed.
    for (const auto* word : { "Latency", "Input loudness", "Output loudness", "LUFS", "10.00 s", "Real-time factor" })
        EXPECT_TRUE (result.output.contains (word)) << word << " missing from:\n" << result.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (scratch.file ("demo.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // The demo is 10 s at 44100 Hz, so 10 × 44100 = 441000 frames, which matches the "10.00 s" in
    // the summary.
    EXPECT_EQ (reader->lengthInSamples, 441000);

    // --quiet prints nothing; the default is 32-bit float.
    const auto quiet = runRenderer ({ "--output", scratch.file ("float.wav").getFullPathName(), "--quiet" });
    ASSERT_EQ (quiet.exitCode, 0);
    // trim() allows a bare newline; any other printed text fails the check.
    EXPECT_TRUE (quiet.output.trim().isEmpty()) << quiet.output;
    reader.reset (wav.createReaderFor (new juce::FileInputStream (scratch.file ("float.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
}

// Packages and scripts read the version here; it must be the project's, whatever else is given.
TEST (RenderCommand, VersionIsTheProjectVersion)
{
    ScratchFolder scratch;
    // The second argument list also names an output, to prove that --version prints and exits
    // without rendering.
    for (const juce::StringArray& args : { juce::StringArray { "--version" },
                                           juce::StringArray { "--version", "--output", scratch.file ("out.wav").getFullPathName() } })
    {
        const auto result = runRenderer (args);
        EXPECT_EQ (result.exitCode, 0);
        // The macro is a string literal, so it joins with the literals around it at compile time;
        // the output must be exactly this one line.
        EXPECT_EQ (result.output, juce::String ("tarvock-render " TARVOCK_VERSION_STRING "\n"));
    }
    // Neither call may create the named output.
    EXPECT_TRUE (scratch.fileNames().isEmpty());
}

TEST (RenderCommand, BadInputFailsCleanlyWithoutLeavingFiles)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav").getFullPathName();
    const auto out = scratch.file ("out.wav").getFullPathName();

    writeWav (scratch.file ("in.wav"), testSignal (2, 4800, 48000.0), 48000.0);
    writeWav (scratch.file ("surround.wav"), testSignal (3, 4800, 48000.0), 48000.0);
    writeWav (scratch.file ("hirate.wav"), testSignal (2, 9600, 96000.0), 96000.0);
    scratch.file ("text.wav").replaceWithText ("this is not audio");
    scratch.file ("empty.wav").create();
    scratch.file ("folder").createDirectory();
    // A snapshot of the folder after setup; each failing case below must leave exactly these
    // names.
    const auto inputs = scratch.fileNames();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    const Case cases[] = {
        { { scratch.file ("missing.wav").getFullPathName(), "--output", out }, "does not exist" },
        { { scratch.file ("text.wav").getFullPathName(), "--output", out }, "cannot read" },
        { { scratch.file ("empty.wav").getFullPathName(), "--output", out }, "cannot read" },
        { { scratch.file ("folder").getFullPathName(), "--output", out }, "folder" },
        { { scratch.file ("surround.wav").getFullPathName(), "--output", out }, "3 channels" },
        { { in, "--output", scratch.file ("nowhere/out.wav").getFullPathName() }, "does not exist" },
        { { in, "--output", scratch.file ("folder").getFullPathName() }, "is a folder" },
        { { in, "--output", out, "--set", "nosuch=1" }, "unknown parameter 'nosuch'" },
        { { in, "--output", out, "--set", "release=5" }, "out of range" },
        { { in, "--output", out, "--set", "compA=lots" }, "invalid value 'lots' for compA" },
        { { in, "--output", out, "--set", "bypass=maybe" }, "invalid value 'maybe' for bypass" },
        { { in, "--output", out, "--set", "release" }, "malformed --set" },
        { { in, "--output", out, "--block", "0" }, "invalid block size" },
        { { in, "--output", out, "--block", "-64" }, "invalid block size" },
        { { in, "--output", out, "--block", "99999999" }, "invalid block size" },
        { { in }, "no output given" },
        { { in, "--output", scratch.file ("out.mp4").getFullPathName() }, "cannot tell the output format" },
        { { in, "--output", scratch.file ("out.flac").getFullPathName(), "--bits", "32" }, "FLAC holds integer samples" },
        { { in, "--output", scratch.file ("out.ogg").getFullPathName(), "--bits", "16" }, "leave out --bits" },
        { { scratch.file ("hirate.wav").getFullPathName(), "--output", scratch.file ("out.opus").getFullPathName() }, "Opus holds only" },
        { { scratch.file ("hirate.wav").getFullPathName(), "--output", out, "--format", "mp3" }, "MP3 holds only" },
        { { in, "--output", out, "--loud" }, "unknown option '--loud'" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = runRenderer (c.args);
        // Only a nonzero code is required here; the preset test below pins the code 2 for its
        // refusals.
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (scratch.fileNames(), inputs); // no output, no temporary left behind
    }
}

namespace
{
using namespace tarvock::rendertest;

// Presets by name, factory (any letter case) or the user's, and the lists that name them.
TEST (RenderCommand, PresetsByNameAndTheListsOfPresetsAndParameters)
{
    ScratchFolder scratch;
    // Points the user data folder into the scratch folder, so the user presets read and saved
    // below never touch the real home folder.
    const auto dataHome = "XDG_DATA_HOME=" + scratch.file ("data").getFullPathName();
    // Shaped as an `env` command line; it is handed to runRenderer along with the arguments for
    // the runs that must see the scratch data folder.
    const juce::StringArray env { "env", dataHome };
    // The samples alone: a float WAV's header carries the time it was written.
    const auto samples = [&scratch] (const char* name)
    {
        double rate = 0.0;
        const auto audio = readAudio (scratch.file (name), rate);
        std::vector<float> all;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            all.insert (all.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples());
        return all;
    };

    const auto presets = runRenderer ({ "--list-presets" }, env);
    ASSERT_EQ (presets.exitCode, 0) << presets.output;
    for (const auto& preset : tarvock::factoryPresets())
        EXPECT_TRUE (presets.output.contains (preset.name + " ")) << preset.name;

    const auto parameters = runRenderer ({ "--list-parameters" });
    ASSERT_EQ (parameters.exitCode, 0) << parameters.output;
    for (const auto& spec : tarvock::parameterTable())
        EXPECT_TRUE (parameters.output.contains ("\n" + spec.id + " ")) << spec.id;

    // A preset by name renders exactly as its file handed over as a state.
    const auto& drums = tarvock::factoryPresets()[1];
    const auto block = tarvock::writePresetBlock (drums);
    ASSERT_TRUE (scratch.file ("drums.tarvockpreset").replaceWithData (block.getData(), block.getSize()));
    // The lower-cased name checks that factory presets are matched without regard to letter case.
    ASSERT_EQ (runRenderer (juce::StringArray { "--output", scratch.file ("byname.wav").getFullPathName(), "--preset", drums.name.toLowerCase(), "--quiet" }, env).exitCode, 0);
    // The same settings, handed over as a state file and with no data folder set, must give
    // identical samples to the run by name.
    ASSERT_EQ (runRenderer ({ "--output", scratch.file ("byfile.wav").getFullPathName(), "--state", scratch.file ("drums.tarvockpreset").getFullPathName(), "--quiet" }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--output", scratch.file ("default.wav").getFullPathName(), "--quiet" }).exitCode, 0);
    EXPECT_EQ (samples ("byname.wav"), samples ("byfile.wav"));
    // Without this check the equality above could pass simply because the preset changes nothing.
    EXPECT_NE (samples ("byname.wav"), samples ("default.wav"));

    // The user's own, from the data folder; a damaged one or an unknown name is refused.
    tarvock::UserPresets user (scratch.file ("data/Tarvock/Presets"));
    // save returns an empty string on success; the user preset holds the same settings as the
    // factory one, so it must render the same samples.
    ASSERT_EQ (user.save ("My Drums", {}, drums.settings, false), "");
    const auto mine = runRenderer ({ "--output", scratch.file ("mine.wav").getFullPathName(), "--preset", "My Drums", "--quiet" }, env);
    ASSERT_EQ (mine.exitCode, 0) << mine.output;
    EXPECT_EQ (samples ("mine.wav"), samples ("byname.wav"));
    EXPECT_TRUE (runRenderer ({ "--list-presets" }, env).output.contains ("My Drums"));

    // fileFor gives the path a preset named "Broken" would have; text in it makes a preset that
    // cannot be loaded.
    user.fileFor ("Broken").replaceWithText ("not a preset");
    const auto broken = runRenderer ({ "--output", scratch.file ("broken.wav").getFullPathName(), "--preset", "Broken" }, env);
    // A damaged preset and an unknown name both give exit code 2, and the unknown-name message
    // points the user to --list-presets.
    EXPECT_EQ (broken.exitCode, 2);
    EXPECT_TRUE (broken.output.contains ("damaged")) << broken.output;
    const auto unknown = runRenderer ({ "--output", scratch.file ("unknown.wav").getFullPathName(), "--preset", "No Such" }, env);
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.output.contains ("--list-presets")) << unknown.output;
    // Both refusals happen before any output file is created.
    EXPECT_FALSE (scratch.file ("broken.wav").exists() || scratch.file ("unknown.wav").exists());
}
} // namespace
