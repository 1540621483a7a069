#include "plugin/PluginProcessor.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// Files in every format, hostile outputs, saved states and batches, through the built renderer.
namespace
{
using namespace tarvock;
using namespace tarvock::rendertest;

constexpr double rate = 48000.0;

struct NodeInfo
{
    bool exists = false;
    mode_t type = 0;
    dev_t device = 0;
    juce::MemoryBlock bytes; // regular files only

    bool operator== (const NodeInfo& other) const
    {
        return exists == other.exists && type == other.type && device == other.device && bytes == other.bytes;
    }
};

/** What is at a path, without following a link: its type, its device numbers, its bytes. */
NodeInfo inspect (const juce::File& file)
{
    NodeInfo info;
    struct stat st {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return info;

    info.exists = true;
    info.type = st.st_mode & S_IFMT;
    info.device = S_ISCHR (st.st_mode) || S_ISBLK (st.st_mode) ? st.st_rdev : 0;
    if (S_ISREG (st.st_mode))
        file.loadFileAsData (info.bytes);
    return info;
}

/** The renderer's own processor, run in this process on a buffer: the truth a render must match. */
juce::AudioBuffer<float> processInMemory (const juce::AudioBuffer<float>& input, double sampleRate,
                                          const std::vector<std::pair<const char*, float>>& settings, bool align)
{
    TarvockAudioProcessor processor;
    for (const auto& [id, plain] : settings)
    {
        auto* p = processor.parameterTree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    EXPECT_TRUE (prepareProcessor (processor, input.getNumChannels(), sampleRate, 512).isEmpty());
    juce::AudioBuffer<float> output (input.getNumChannels(), 0);
    const RenderSink sink = rendertest::appendingTo (output);
    renderThroughProcessor (processor, RenderSource::fromBuffer (input, sampleRate), sink, 512, align);
    return output;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

/** 3 s of the test signal at -6 dB: far enough under full scale that nothing clips. */
juce::AudioBuffer<float> quietSignal (int channels = 2)
{
    auto signal = testSignal (channels, (int) (3 * rate), rate);
    signal.applyGain (0.5f);
    return signal;
}

const juce::String heavy[] { "--set", "compA=100", "--set", "compF=100", "--set", "satmix=100", "--set", "satC=100" };
} // namespace

TEST (RenderFiles, HostileOutputsAndBadInputsLoseNothing)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    ASSERT_TRUE (writeAudio (in, quietSignal(), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    // A WAV that declares 3 s but holds the first 0.57 s, a FLAC cut short, a FLAC with garbage
    // in the middle and a text file with an audio name.
    in.copyFileTo (scratch.file ("cut.wav"));
    const auto keptFrames = (int) std::lround (0.57 * rate);
    const auto missingBytes = ((int) (3 * rate) - keptFrames) * 2 * (int) sizeof (float);
    ASSERT_EQ (::truncate (scratch.file ("cut.wav").getFullPathName().toRawUTF8(), in.getSize() - missingBytes), 0);
    ASSERT_TRUE (writeAudio (scratch.file ("whole.flac"), quietSignal(), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    juce::MemoryBlock flac;
    scratch.file ("whole.flac").loadFileAsData (flac);
    scratch.file ("cut.flac").replaceWithData (flac.getData(), flac.getSize() / 3);
    for (size_t i = flac.getSize() / 2; i < flac.getSize() / 2 + 4000; ++i)
        flac[i] = (char) (flac[i] * 7 + 13);
    scratch.file ("garbled.flac").replaceWithData (flac.getData(), flac.getSize());
    scratch.file ("text.wav").replaceWithText ("RIFF but not really audio");

    // The other uncompressed containers, cut in half: each declares its length its own way.
    for (const auto& [name, sfFormat] : { std::pair { "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
                                          std::pair { "cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24 },
                                          std::pair { "cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 } })
    {
        const auto file = scratch.file (name);
        ASSERT_TRUE (writeAudio (file, quietSignal(), rate, sfFormat));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2), 0);
    }

    // Outputs: an existing file that must survive a failed render, links, a FIFO, device nodes
    // made here (never the machine's own /dev entries), a folder nobody may write to.
    const auto old = scratch.file ("old.wav");
    old.replaceWithText ("an earlier master");
    ASSERT_EQ (::symlink ("old.wav", scratch.file ("link-to-old.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("in.wav", scratch.file ("link-to-in.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::link (in.getFullPathName().toRawUTF8(), scratch.file ("hard-in.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::mkfifo (scratch.file ("fifo").getFullPathName().toRawUTF8(), 0600), 0);
    const bool canMakeNodes = ::mknod (scratch.file ("null").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0
                              && ::mknod (scratch.file ("full").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 7)) == 0;
    const auto locked = scratch.file ("locked");
    locked.createDirectory();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0555);
    ::chmod (scratch.folder.getFullPathName().toRawUTF8(), 0755);

    // Root writes into any folder: the read-only case runs as an ordinary user where possible.
    juce::StringArray asUser;
    const bool canDropPrivileges = ::geteuid() != 0 || juce::File ("/usr/bin/setpriv").existsAsFile();
    if (::geteuid() == 0)
        asUser = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };

    struct Case
    {
        const char* name;
        juce::String input;
        juce::String output;
        juce::StringArray extra;
        int exitCode;
        const char* message;
        bool needsNodes = false;
        bool asOtherUser = false;
    };

    const auto path = [&scratch] (const char* name) { return scratch.file (name).getFullPathName(); };

    const Case cases[] = {
        { "device node: written straight", path ("in.wav"), path ("null"), {}, 0, "Wrote", true },
        { "full device", path ("in.wav"), path ("full"), {}, 1, "No space left on device", true },
        { "FIFO with a format that seeks back", path ("in.wav"), path ("fifo"), {}, 1, "cannot go back to finish" },
        { "same path", path ("in.wav"), path ("in.wav"), {}, 1, "is the input file" },
        { "same file through a link", path ("in.wav"), path ("link-to-in.wav"), {}, 1, "is the input file" },
        { "same file through a hard link", path ("in.wav"), path ("hard-in.wav"), {}, 1, "is the input file" },
        { "read-only folder", path ("in.wav"), path ("locked/out.wav"), {}, 1, "Permission denied", false, true },
        { "truncated WAV", path ("cut.wav"), path ("old.wav"), {}, 1, "of the declared 3.00 s" },
        { "truncated AIFF", path ("cut.aiff"), path ("old.wav"), {}, 1, "of the declared 3.00 s" },
        { "truncated W64", path ("cut.w64"), path ("old.wav"), {}, 1, "of the declared 3.00 s" },
        { "truncated RF64", path ("cut.rf64"), path ("old.wav"), {}, 1, "of the declared 3.00 s" },
        { "truncated FLAC", path ("cut.flac"), path ("old.wav"), {}, 1, "missing" },
        { "damaged FLAC", path ("garbled.flac"), path ("link-to-old.wav"), {}, 1, "damaged" },
        { "not audio", path ("text.wav"), path ("old.wav"), {}, 1, "cannot read" },
        { "truncated, allowed", path ("cut.wav"), path ("part.wav"), { "--allow-truncated" }, 0, "rendered what is there" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.needsNodes && ! canMakeNodes)
        {
            std::cout << "[ SKIPPED  ] " << c.name << ": mknod is not permitted here" << std::endl;
            continue;
        }
        if (c.asOtherUser && ! canDropPrivileges)
        {
            std::cout << "[ SKIPPED  ] " << c.name << ": running as root without setpriv" << std::endl;
            continue;
        }

        const auto inputBefore = inspect (juce::File (c.input));
        const auto targetBefore = inspect (juce::File (c.output));
        const auto oldBefore = inspect (old);

        auto args = juce::StringArray { c.input, "--output", c.output, "--bits", "24" };
        args.addArray (c.extra);
        const auto result = runRenderer (args, c.asOtherUser ? asUser : juce::StringArray());

        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_TRUE (inspect (juce::File (c.input)) == inputBefore);

        // A node stays the node it was; a failure leaves the target as it was.
        if (targetBefore.exists && targetBefore.type != S_IFREG)
        {
            EXPECT_EQ (inspect (juce::File (c.output)).type, targetBefore.type);
        }
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (inspect (juce::File (c.output)) == targetBefore);
            EXPECT_TRUE (inspect (old) == oldBefore);
        }
        EXPECT_EQ (inspect (scratch.file ("null")).device, canMakeNodes ? makedev (1, 3) : 0);
    }

    // Allowed truncation renders exactly the frames that are there.
    EXPECT_EQ (readAudio (scratch.file ("part.wav")).getNumSamples(), keptFrames);

    // A link to a file: the file is replaced, the link stays a link to it.
    const auto viaLink = runRenderer ({ path ("in.wav"), "--output", path ("link-to-old.wav"), "--quiet" });
    EXPECT_EQ (viaLink.exitCode, 0) << viaLink.output;
    EXPECT_EQ (inspect (scratch.file ("link-to-old.wav")).type, (mode_t) S_IFLNK);
    EXPECT_EQ (readAudio (old).getNumSamples(), (int) (3 * rate));

    // A FIFO takes a streaming format, written straight to whoever reads it.
    juce::MemoryBlock received;
    std::atomic<bool> readerDone { false };
    std::thread reader ([&]
    {
        juce::FileInputStream stream (scratch.file ("fifo"));
        stream.readIntoMemoryBlock (received);
        readerDone = true;
    });
    const auto streamed = runRenderer ({ path ("in.wav"), "--output", path ("fifo"), "--format", "flac", "--quiet" });
    // Should the renderer have failed without opening the FIFO, a writer opened here ends the read.
    while (! readerDone)
    {
        if (const auto fd = ::open (path ("fifo").toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    reader.join();
    EXPECT_EQ (streamed.exitCode, 0) << streamed.output;
    EXPECT_EQ (inspect (scratch.file ("fifo")).type, (mode_t) S_IFIFO);
    scratch.file ("from-fifo.flac").replaceWithData (received.getData(), received.getSize());
    EXPECT_EQ (readAudio (scratch.file ("from-fifo.flac")).getNumSamples(), (int) (3 * rate));

    // Nothing half-written is left anywhere.
    for (const auto& name : scratch.fileNames())
        EXPECT_FALSE (name.startsWith (".")) << name;
    EXPECT_TRUE (locked.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

TEST (RenderFiles, EveryFormatRoundTripsAgainstTheProcessor)
{
    // Each input format in, each output format out: what the renderer writes is the processor's
    // own output for the decoded input, to the precision of the output's samples.
    ScratchFolder scratch;
    const auto settings = std::vector<std::pair<const char*, float>> { { "compA", 100.0f }, { "satmix", 100.0f } };

    struct Input
    {
        const char* name;
        int sfFormat;
    };
    const Input inputs[] = {
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "in.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE },
    };

    struct Output
    {
        const char* name;
        juce::StringArray extra;
        int sfFormat;
        float tolerance;
    };
    const Output outputs[] = {
        { "out.wav", { "--bits", "32" }, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0f },
        { "out.aiff", { "--bits", "24" }, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0f / 4194304.0f },
        { "out.flac", { "--bits", "24" }, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 4194304.0f },
        { "out.rf64", { "--bits", "64" }, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, 0.0f },
    };

    for (const auto& in : inputs)
    {
        const auto inputFile = scratch.file (in.name);
        ASSERT_TRUE (writeAudio (inputFile, quietSignal(), rate, in.sfFormat)) << in.name;
        const auto decoded = readAudio (inputFile);
        ASSERT_GT (decoded.getNumSamples(), 0);
        const auto expected = processInMemory (decoded, rate, settings, true);

        for (const auto& out : outputs)
        {
            SCOPED_TRACE (juce::String (in.name) + " -> " + out.name);
            juce::StringArray args { inputFile.getFullPathName(), "--output", scratch.file (out.name).getFullPathName(), "--quiet",
                                     "--align", "--set", "compA=100", "--set", "satmix=100" };
            args.addArray (out.extra);
            const auto result = runRenderer (args);
            ASSERT_EQ (result.exitCode, 0) << result.output;

            double outRate = 0.0;
            int format = 0;
            const auto written = readAudio (scratch.file (out.name), &outRate, &format);
            EXPECT_EQ (format, out.sfFormat);
            EXPECT_EQ (outRate, rate);
            EXPECT_LE (largestDifference (written, expected), out.tolerance);
        }
    }

    // Lossy outputs: decodable, the right length give or take the codec's padding, and close to
    // the processor's output in level.
    const auto source = scratch.file ("in.flac");
    const auto expected = processInMemory (readAudio (source), rate, settings, true);
    for (const auto* name : { "out.ogg", "out.opus", "out.mp3" })
    {
        SCOPED_TRACE (name);
        const auto result = runRenderer ({ source.getFullPathName(), "--output", scratch.file (name).getFullPathName(), "--quiet", "--align",
                                           "--set", "compA=100", "--set", "satmix=100" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto written = readAudio (scratch.file (name));
        EXPECT_NEAR (written.getNumSamples(), expected.getNumSamples(), 4800);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (written.getRMSLevel (0, 0, juce::jmin (written.getNumSamples(), expected.getNumSamples()))),
                     juce::Decibels::gainToDecibels (expected.getRMSLevel (0, 0, expected.getNumSamples())), 0.5f);
    }
}

TEST (RenderFiles, SavedStatesGiveTheSameSound)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    ASSERT_TRUE (writeAudio (in, quietSignal(), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const auto path = [&scratch] (const char* name) { return scratch.file (name).getFullPathName(); };

    juce::StringArray first { in.getFullPathName(), "--output", path ("set.wav"), "--quiet", "--save-state", path ("sound.state") };
    for (const auto& s : heavy)
        first.add (s);
    ASSERT_EQ (runRenderer (first).exitCode, 0);

    // The saved file is the plug-in's own state block: a processor loads it and writes it back
    // byte for byte, as a host or the Standalone would store it.
    juce::MemoryBlock saved;
    ASSERT_TRUE (scratch.file ("sound.state").loadFileAsData (saved));
    TarvockAudioProcessor processor;
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, saved);
    EXPECT_FLOAT_EQ (processor.parameterTree.getRawParameterValue ("compF")->load(), 100.0f);

    // Loaded: the same samples. A block saved by the plug-in itself works the same way.
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), "--output", path ("state.wav"), "--quiet", "--state", path ("sound.state") }).exitCode, 0);
    EXPECT_EQ (largestDifference (readAudio (scratch.file ("set.wav")), readAudio (scratch.file ("state.wav"))), 0.0f);

    // --set still overrides one parameter of the state.
    ASSERT_EQ (runRenderer ({ in.getFullPathName(), "--output", path ("override.wav"), "--quiet", "--state", path ("sound.state"),
                              "--set", "satmix=0", "--save-state", path ("override.state") })
                   .exitCode,
               0);
    EXPECT_GT (largestDifference (readAudio (scratch.file ("set.wav")), readAudio (scratch.file ("override.wav"))), 1e-3f);
    juce::MemoryBlock overridden;
    ASSERT_TRUE (scratch.file ("override.state").loadFileAsData (overridden));
    TarvockAudioProcessor reloaded;
    reloaded.setStateInformation (overridden.getData(), (int) overridden.getSize());
    EXPECT_FLOAT_EQ (reloaded.parameterTree.getRawParameterValue ("satmix")->load(), 0.0f);
    EXPECT_FLOAT_EQ (reloaded.parameterTree.getRawParameterValue ("compF")->load(), 100.0f);

    // Not a state: refused before anything is written.
    scratch.file ("bogus.state").replaceWithText ("<xml/>");
    const auto bogus = runRenderer ({ in.getFullPathName(), "--output", path ("bogus.wav"), "--state", path ("bogus.state") });
    EXPECT_NE (bogus.exitCode, 0);
    EXPECT_TRUE (bogus.output.contains ("not a state saved by the plug-in")) << bogus.output;
    EXPECT_FALSE (scratch.file ("bogus.wav").exists());
}

TEST (RenderFiles, WarmUpSettlesTheStartAndOversAreCounted)
{
    ScratchFolder scratch;
    const auto path = [&scratch] (const char* name) { return scratch.file (name).getFullPathName(); };
    const auto signal = quietSignal();
    ASSERT_TRUE (writeAudio (scratch.file ("in.wav"), signal, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    // From rest the followers start low; after a warm-up the first half second sits closer to
    // the input's level. The summary says what was used.
    const auto firstHalfSecondDb = [] (const juce::AudioBuffer<float>& b) { return juce::Decibels::gainToDecibels (b.getRMSLevel (0, 0, (int) (rate / 2))); };
    juce::StringArray cold { path ("in.wav"), "--output", path ("cold.wav"), "--align" }, warm { path ("in.wav"), "--output", path ("warm.wav"), "--align", "--warm-up", "2" };
    for (const auto& s : heavy)
    {
        cold.add (s);
        warm.add (s);
    }
    ASSERT_EQ (runRenderer (cold).exitCode, 0);
    const auto warmResult = runRenderer (warm);
    ASSERT_EQ (warmResult.exitCode, 0);
    EXPECT_TRUE (warmResult.output.contains ("2.00 s of the input")) << warmResult.output;
    const auto inputDb = firstHalfSecondDb (signal);
    EXPECT_LT (std::abs (firstHalfSecondDb (readAudio (scratch.file ("warm.wav"))) - inputDb),
               std::abs (firstHalfSecondDb (readAudio (scratch.file ("cold.wav"))) - inputDb));

    // Not aligned, the file still starts with the latency's silence, not the end of the warm-up.
    const auto delayed = runRenderer ({ path ("in.wav"), "--output", path ("delayed.wav"), "--warm-up", "2", "--quiet",
                                        "--report", path ("delayed.json") });
    ASSERT_EQ (delayed.exitCode, 0) << delayed.output;
    const auto latency = (int) juce::JSON::parse (scratch.file ("delayed.json"))["files"][0]["latencySamples"];
    const auto delayedAudio = readAudio (scratch.file ("delayed.wav"));
    ASSERT_GT (latency, 0);
    EXPECT_EQ (delayedAudio.getMagnitude (0, latency), 0.0f);
    EXPECT_GT (delayedAudio.getMagnitude (latency, 1000), 0.0f);

    // Overs: bypassed and aligned, the output is the input, so a float input with 300 samples at
    // 1.5 gives exactly 300 clipped samples in a 16-bit file, and none in a float file.
    auto loud = signal;
    for (int i = 0; i < 150; ++i)
        for (int ch = 0; ch < 2; ++ch)
            loud.setSample (ch, 10000 + i * 100, 1.5f);
    ASSERT_TRUE (writeAudio (scratch.file ("loud.wav"), loud, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    const auto clipped = runRenderer ({ path ("loud.wav"), "--output", path ("loud16.wav"), "--bits", "16", "--align", "--set", "bypass=on",
                                        "--report", path ("report.json") });
    EXPECT_EQ (clipped.exitCode, 0);
    EXPECT_TRUE (clipped.output.contains ("300 samples clipped")) << clipped.output;
    EXPECT_TRUE (clipped.output.contains ("3.5 dBFS sample")) << clipped.output;
    const auto report = juce::JSON::parse (scratch.file ("report.json"));
    EXPECT_EQ ((int) report["files"][0]["clippedSamples"], 300);

    const auto kept = runRenderer ({ path ("loud.wav"), "--output", path ("loud32.wav"), "--bits", "32", "--align", "--set", "bypass=on" });
    EXPECT_EQ (kept.exitCode, 0);
    EXPECT_FALSE (kept.output.contains ("clipped")) << kept.output;
    EXPECT_EQ (largestDifference (readAudio (scratch.file ("loud32.wav")), loud), 0.0f);
}

TEST (RenderFiles, BatchRendersTheGoodFilesAndReportsTheBadOne)
{
    ScratchFolder scratch;
    const auto inputs = scratch.file ("inputs");
    inputs.createDirectory();
    ASSERT_TRUE (writeAudio (inputs.getChildFile ("a.wav"), quietSignal (2), rate, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    ASSERT_TRUE (writeAudio (inputs.getChildFile ("b.flac"), quietSignal (1), rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    inputs.getChildFile ("c.wav").replaceWithText ("not audio");
    ASSERT_TRUE (writeAudio (inputs.getChildFile ("d.aiff"), quietSignal (2), rate, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    const auto outputs = scratch.file ("outputs");

    const auto result = runRenderer ({ inputs.getFullPathName(), "--output-dir", outputs.getFullPathName(), "--name", "{name}-done.{ext}",
                                       "--jobs", "2", "--report", scratch.file ("report.json").getFullPathName(), "--set", "release=50" });

    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("3 of 4 files rendered, 1 failed")) << result.output;
    EXPECT_TRUE (result.output.contains ("FAILED")) << result.output;

    // Each good file as a render of its own would give it, in its own format.
    const struct { const char* input; const char* output; int sfFormat; } expected[] {
        { "a.wav", "a-done.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "b.flac", "b-done.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "d.aiff", "d-done.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.output);
        const auto single = scratch.file ("single").getChildFile (e.output);
        single.getParentDirectory().createDirectory();
        ASSERT_EQ (runRenderer ({ inputs.getChildFile (e.input).getFullPathName(), "--output", single.getFullPathName(), "--quiet",
                                  "--set", "release=50" }).exitCode, 0);
        int format = 0;
        const auto batch = readAudio (outputs.getChildFile (e.output), nullptr, &format);
        EXPECT_EQ (format, e.sfFormat);
        EXPECT_EQ (largestDifference (batch, readAudio (single)), 0.0f);
    }
    EXPECT_FALSE (outputs.getChildFile ("c-done.wav").exists());

    // The report has every file, the figures for the good ones and the reason for the bad one.
    const auto report = juce::JSON::parse (scratch.file ("report.json"));
    EXPECT_FALSE ((bool) report["ok"]);
    const auto* files = report["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 4);
    for (const auto& f : *files)
    {
        SCOPED_TRACE (f["input"].toString());
        const bool bad = f["input"].toString().endsWith ("c.wav");
        EXPECT_EQ (f["status"].toString(), bad ? "failed" : "ok");
        EXPECT_EQ (f["error"].isVoid(), ! bad);
        if (bad)
        {
            EXPECT_TRUE (f["error"].toString().contains ("cannot read"));
            continue;
        }
        for (const auto* key : { "output", "format", "sampleRate", "channels", "durationSeconds", "latencySamples", "loudnessInLUFS",
                                 "loudnessOutLUFS", "loudnessRangeOutLU", "samplePeakDBFS", "truePeakDBTP", "clippedSamples",
                                 "warmUpSeconds", "processingSeconds" })
            EXPECT_FALSE (f[key].isVoid()) << key;
        EXPECT_DOUBLE_EQ ((double) f["durationSeconds"], 3.0);
        EXPECT_DOUBLE_EQ ((double) f["parameters"]["release"], 50.0);
    }
}

// A catalogue may be split over any number of jobs, processes or machines of one kind: every file
// must come out as the same bytes whatever runs beside it.
TEST (RenderFiles, JobCountChangesNoByte)
{
    ScratchFolder scratch;
    const auto inputs = scratch.file ("inputs");
    inputs.createDirectory();
    const struct { const char* name; int channels; int sfFormat; } files[] {
        { "a.wav", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "b.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "c.aiff", 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "d.wav", 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        { "e.mp3", 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        // Ogg streams (Vorbis, Opus) carry a serial number that libsndfile draws at random for
        // every file, as the format intends, so only their decoded samples can agree.
        { "f.ogg", 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS },
    };
    for (const auto& f : files)
        ASSERT_TRUE (writeAudio (inputs.getChildFile (f.name), quietSignal (f.channels), rate, f.sfFormat)) << f.name;

    for (const auto* jobs : { "1", "2" })
    {
        juce::StringArray args { inputs.getFullPathName(), "--output-dir", scratch.file (jobs).getFullPathName(), "--jobs", jobs,
                                 "--quiet", "--align" };
        for (const auto& s : heavy)
            args.add (s);
        // Each run in a second of its own, so anything stamped with the time of writing shows.
        for (const auto start = std::time (nullptr); std::time (nullptr) == start;)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto result = runRenderer (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        const auto one = inspect (scratch.file ("1").getChildFile (f.name));
        const auto two = inspect (scratch.file ("2").getChildFile (f.name));
        EXPECT_GT (one.bytes.getSize(), 1000u);
        if (juce::String (f.name).endsWith (".ogg"))
            EXPECT_EQ (largestDifference (readAudio (scratch.file ("1").getChildFile (f.name)),
                                          readAudio (scratch.file ("2").getChildFile (f.name))), 0.0f);
        else
            EXPECT_TRUE (one == two);
    }
}
