/*
 * Tests the offline renderer's pieces in-process: the loudness meter against calibration levels
 * and its gates, the demo signal, command-line parsing, how session state, preset and single
 * settings layer, parameter value parsing, and the render loop's latency alignment. The helpers at
 * the top build exact test signals. `measure` feeds the meter in uneven chunks. `DelayProcessor`
 * is a processor whose true latency is known. `renderToMemory` calls `prepareProcessor` first,
 * then `renderThroughProcessor` with a sink that appends each rendered piece to a growing buffer,
 * so the whole render can be compared sample by sample.
 */
#include "plugin/PluginProcessor.h"
#include "tests/render/RenderTestSupport.h"
#include "tools/render/DemoSignal.h"
#include "tools/render/FileLoudness.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderJob.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvock;

namespace
{
// Every channel gets the same phase, so a stereo result has identical channels. The length is
// `seconds * sampleRate` truncated; for example 0.3 s at 48 kHz gives 14400 samples.
juce::AudioBuffer<float> sine (int numChannels, double sampleRate, double seconds, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) (seconds * sampleRate));
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
    return buffer;
}

// The meter must be prepared before any `add`. The last chunk is whatever remains: 5 s at 48 kHz
// is 240000 samples, which is 308 chunks of 777 plus a final 684.
float measure (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    FileLoudness meter;
    meter.prepare (sampleRate, buffer.getNumChannels());
    // Odd chunk sizes: the result must not depend on how the audio is handed in.
    for (int start = 0; start < buffer.getNumSamples(); start += 777)
        meter.add (buffer, start, juce::jmin (777, buffer.getNumSamples() - start));
    return meter.getIntegratedLoudness();
}

// The channel count comes from `a`, so `b` needs at least as many channels; b's samples start
// right after a's last one.
juce::AudioBuffer<float> concatenate (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> result (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        result.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
        result.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
    }
    return result;
}
} // namespace

TEST (RenderLoudness, MatchesTheReferenceLevels)
{
    // The standard's calibration: a 0 dBFS 997 Hz sine on one channel reads -3.01 LUFS, so on
    // both channels of a stereo file it reads 0 LUFS. Level scales dB for dB at any rate.
    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        float amplitude;
        float expected;
    };

    const Case cases[] = {
        { "stereo 0 dBFS 48k", 2, 48000.0, 1.0f, 0.0f },
        { "stereo 0 dBFS 44.1k", 2, 44100.0, 1.0f, 0.0f },
        { "mono 0 dBFS 48k", 1, 48000.0, 1.0f, -3.01f },
        { "stereo -20 dBFS 96k", 2, 96000.0, 0.1f, -20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case is a 5 s, 997 Hz sine. An amplitude of 0.1 is -20 dBFS, so the stereo 96 kHz
        // case reads -20 LUFS; all cases must land within 0.05 LU.
        EXPECT_NEAR (measure (sine (c.channels, c.sampleRate, 5.0, 997.0, c.amplitude), c.sampleRate), c.expected, 0.05f);
    }
}

TEST (RenderLoudness, GatesSilenceAndQuietPassages)
{
    constexpr double rate = 48000.0;
    // An amplitude of 0.1 on both channels is -20 dBFS per channel, which the calibration above
    // maps to -20 LUFS.
    const auto loud = sine (2, rate, 5.0, 997.0, 0.1f); // -20 LUFS
    const auto silent = sine (2, rate, 5.0, 997.0, 0.0f);
    const auto quiet = sine (2, rate, 5.0, 997.0, 0.001f); // -60 LUFS: far under the relative gate

    // Only the blocks that overlap the loud part count: 47 whole 400 ms blocks plus three that
    // straddle the edge holding 3/4, 2/4 and 1/4 of the tone's energy, all above the gates.
    const auto expected = -20.0f + 10.0f * std::log10 ((47.0f + 0.75f + 0.5f + 0.25f) / 50.0f);
    // Worked value: 48.5 / 50 = 0.97, so expected is about -20 - 0.13 = -20.13 LUFS. Both orders
    // must give it: silence falls under the absolute gate and the -60 LUFS part under the relative
    // gate, so only the loud blocks count either way.
    EXPECT_NEAR (measure (concatenate (loud, silent), rate), expected, 0.02f);
    EXPECT_NEAR (measure (concatenate (quiet, loud), rate), expected, 0.02f);
    // Exact equality: with no block passing the gates, and even with audio shorter than one block,
    // the meter returns the fixed `FileLoudness::silence` value rather than a computed number.
    EXPECT_EQ (measure (silent, rate), FileLoudness::silence);
    EXPECT_EQ (measure (sine (2, rate, 0.3, 997.0, 1.0f), rate), FileLoudness::silence); // shorter than one block

    // A lone non-finite sample must not turn the file's measurement into NaN.
    auto spoiled = loud;
    // A NaN and an infinity sit in different channels at different samples. The result must stay a
    // finite value near the clean -20 LUFS, within a looser 0.1.
    spoiled.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    spoiled.setSample (1, 2000, std::numeric_limits<float>::infinity());
    EXPECT_NEAR (measure (spoiled, rate), -20.0f, 0.1f);
}

TEST (RenderDemo, IsDeterministicStereoMusicAtAboutMinusOneDb)
{
    const auto a = makeDemoSignal();
    const auto b = makeDemoSignal();

    ASSERT_EQ (a.getNumChannels(), 2);
    // Length is `demoSampleRate * demoSeconds`, truncated to whole samples.
    EXPECT_EQ (a.getNumSamples(), (int) (demoSampleRate * demoSeconds));
    // `getMagnitude` is the peak over all channels, so the loudest sample in either channel must
    // sit at -1 dBFS within 0.1 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (a.getMagnitude (0, a.getNumSamples())), -1.0f, 0.1f);

    // Comparing two separate calls checks determinism. `channelsDiffer` compares channel 0 with
    // channel 1 at the same index, whatever the outer loop's `ch` is.
    bool identical = true, channelsDiffer = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (a.getSample (ch, i)));
            identical = identical && a.getSample (ch, i) == b.getSample (ch, i);
            channelsDiffer = channelsDiffer || a.getSample (0, i) != a.getSample (1, i);
        }
    EXPECT_TRUE (identical);
    EXPECT_TRUE (channelsDiffer); // there is a side signal for the mid/side processing to see

    // Music-like: loud enough to work the compressors, with a rhythm: the loudest and quietest
    // quarter-second windows differ clearly.
    EXPECT_GT (measure (a, demoSampleRate), -24.0f);
    // The windows are measured on channel 0 only, and a trailing partial window is skipped.
    // `lowest` starts at 0 dB, which any window of a -1 dB-peak signal falls below.
    float lowest = 0.0f, highest = -200.0f;
    const int window = (int) (demoSampleRate / 4);
    for (int start = 0; start + window <= a.getNumSamples(); start += window)
    {
        const auto rms = juce::Decibels::gainToDecibels (a.getRMSLevel (0, start, window));
        lowest = juce::jmin (lowest, rms);
        highest = juce::jmax (highest, rms);
    }
    EXPECT_GT (highest - lowest, 3.0f);
}

TEST (RenderOptionsParsing, AcceptsTheDocumentedForms)
{
    const auto parsed = parseRenderArguments ({ "in.wav", "--output", "out.wav", "--set", "release=120", "--set",
                                                "bypass=on", "--block", "64", "--bits", "24", "--align", "--quiet" });
    // Streaming `parsed.error` prints the parser's message when a form that should pass is
    // refused.
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    const auto& o = parsed.options;
    // A bare argument, one not following an option, is taken as an input file.
    ASSERT_EQ (o.inputs.size(), 1u);
    EXPECT_EQ (o.inputs[0].getFileName(), "in.wav");
    EXPECT_EQ (o.output.getFileName(), "out.wav");
    ASSERT_EQ (o.settings.size(), 2u);
    EXPECT_EQ (o.settings[0].id, "release");
    EXPECT_EQ (o.settings[0].valueText, "120");
    EXPECT_EQ (o.settings[1].id, "bypass");
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.bitsPerSample, 24);
    EXPECT_TRUE (o.align);
    EXPECT_TRUE (o.quiet);

    // No inputs with an explicit `--output` is accepted; the remaining checks pin the defaults
    // used when options are left out.
    const auto defaults = parseRenderArguments ({ "--output", "demo.wav" });
    ASSERT_TRUE (defaults.ok());
    EXPECT_TRUE (defaults.options.inputs.empty());
    EXPECT_EQ (defaults.options.blockSize, 512);
    EXPECT_EQ (defaults.options.bitsPerSample, 0); // as the input
    EXPECT_EQ (defaults.options.warmUpSeconds, 0.0);
    EXPECT_EQ (defaults.options.jobs, 0);
    EXPECT_FALSE (defaults.options.align);
}

TEST (RenderOptionsParsing, RefusesBadCommandLines)
{
    // Refused forms: nothing at all, an input without an output, options missing their values,
    // block sizes that are zero, negative, huge or suffixed, an unsupported bit depth or format, a
    // bad warm-up, zero jobs, `--output` mixed with `--output-dir`, `--name` with a folder, a
    // folder without inputs, `--set` lacking `=`, an id or a value, an unknown flag, and two
    // inputs with one output file.
    const std::vector<juce::StringArray> cases = {
        {},
        { "in.wav" },
        { "--output" },
        { "--output", "o.wav", "--block", "0" },
        { "--output", "o.wav", "--block", "-512" },
        { "--output", "o.wav", "--block", "100000000" },
        { "--output", "o.wav", "--block", "12k" },
        { "--output", "o.wav", "--block" },
        { "--output", "o.wav", "--bits", "20" },
        { "--output", "o.wav", "--format", "mp4" },
        { "--output", "o.wav", "--warm-up", "-1" },
        { "--output", "o.wav", "--warm-up", "soon" },
        { "--output", "o.wav", "--jobs", "0" },
        { "--output", "o.wav", "--output-dir", "d" },
        { "a.wav", "--output-dir", "d", "--name", "fixed.wav" },
        { "--output-dir", "d" },
        { "--output", "o.wav", "--set", "release" },
        { "--output", "o.wav", "--set", "=3" },
        { "--output", "o.wav", "--set", "release=" },
        { "--output", "o.wav", "--frobnicate" },
        { "a.wav", "b.wav", "--output", "o.wav" },
    };

    // Every refusal must also carry a message; an empty error with a failed parse would fail the
    // second check.
    for (const auto& args : cases)
    {
        const auto parsed = parseRenderArguments (args);
        EXPECT_FALSE (parsed.ok()) << args.joinIntoString (" ");
        EXPECT_TRUE (parsed.error.isNotEmpty());
    }
}

// A session's state renders its active A/B slot; a preset goes over the state, --set over both.
TEST (RenderJobSettings, StateThenPresetThenSingleSettingsWithTheActiveSlot)
{
    // Preset 0 goes into the first slot, then slot 1 is selected and preset 3 loaded into it. The
    // saved state therefore holds two different slots, with slot 1 active.
    TarvockAudioProcessor session;
    session.loadPreset (factoryPresets()[0]);
    session.getSettings().selectSlot (1);
    session.loadPreset (factoryPresets()[3]);
    JobSettings settings;
    session.getStateInformation (settings.state);

    TarvockAudioProcessor rendered;
    // An empty string from `applySoundSettings` means success; `current()` must then be the active
    // slot's settings, those of preset 3.
    ASSERT_EQ (applySoundSettings (rendered, settings), "");
    EXPECT_EQ (rendered.getSettings().current(), factoryPresets()[3].settings);

    // Now a preset lies over the state and `--set` over both, so the result is preset 5 with only
    // its release value replaced.
    settings.preset = factoryPresets()[5];
    settings.settings = { { "release", "200" } };
    TarvockAudioProcessor layered;
    ASSERT_EQ (applySoundSettings (layered, settings), "");
    auto expected = factoryPresets()[5].settings;
    expected.values[32] = 200.0f;   // release
    EXPECT_EQ (layered.getSettings().current(), expected);
}

TEST (RenderOptionsParsing, ParameterValuesMustBePlainAndInRange)
{
    TarvockAudioProcessor processor;

    struct Case
    {
        const char* id;
        const char* text;
        bool accepted;
        float plain;
    };

    // The range ends are inclusive: 10 and 300 pass, while 9.9 and 300.5 fail. Units, `nan` and
    // `inf` are refused, but `1e2` is read as 100. Bypass takes on/off/true/0/1 in any case, and
    // any other number or word is refused.
    const Case cases[] = {
        { "release", "120", true, 120.0f },  { "release", "10", true, 10.0f },     { "release", "300", true, 300.0f },
        { "release", "9.9", false, 0 },      { "release", "300.5", false, 0 },     { "release", "120ms", false, 0 },
        { "release", "nan", false, 0 },      { "release", "inf", false, 0 },       { "floor", "2.5", true, 2.5f },
        { "floor", "-0.1", false, 0 },       { "compA", "0", true, 0.0f },         { "compA", "1e2", true, 100.0f },
        { "compA", "abc", false, 0 },        { "bypass", "on", true, 1.0f },       { "bypass", "OFF", true, 0.0f },
        { "bypass", "true", true, 1.0f },    { "bypass", "0", true, 0.0f },        { "bypass", "1", true, 1.0f },
        { "bypass", "2", false, 0 },         { "bypass", "yes please", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.text);
        // Every id in the table must be a known parameter, or the case stops here.
        const auto* spec = tarvock::findParameterSpec (c.id);
        ASSERT_NE (spec, nullptr);
        // Starting at -1 means an accepted case that never wrote `plain` would fail the
        // comparison. Errors must name the parameter id.
        float plain = -1.0f;
        const auto error = parsePlainValue (*spec, c.text, plain);
        EXPECT_EQ (error.isEmpty(), c.accepted) << error;
        if (c.accepted)
            EXPECT_FLOAT_EQ (plain, c.plain);
        else
            EXPECT_TRUE (error.contains (c.id));
    }

    // Applying: values arrive in the parameters; an unknown ID stops with a message.
    EXPECT_TRUE (applyParameterSettings (processor, { { "satmix", "0" }, { "soloC", "on" } }).isEmpty());
    // Raw parameter values are plain values, so `on` for `soloC` arrives as 1.0.
    EXPECT_FLOAT_EQ (processor.parameterTree.getRawParameterValue ("satmix")->load(), 0.0f);
    EXPECT_FLOAT_EQ (processor.parameterTree.getRawParameterValue ("soloC")->load(), 1.0f);
    EXPECT_TRUE (applyParameterSettings (processor, { { "nosuch", "1" } }).contains ("nosuch"));
}

namespace
{
/** Delays its input by a fixed number of samples and reports that as its latency: a stand-in
    with a known truth for the render loop's alignment. */
class DelayProcessor : public juce::AudioProcessor
{
public:
    explicit DelayProcessor (int delay)
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo())),
          delaySamples (delay)
    {
    }

    // The ring holds `delay + 1` samples and is cleared, so the first `delay` output samples are
    // zeros. The latency reported to the host is exactly the delay.
    void prepareToPlay (double, int) override
    {
        line.setSize (getTotalNumInputChannels(), delaySamples + 1);
        line.clear();
        writePosition = 0;
        setLatencySamples (delaySamples);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The slot after the write position is the oldest one, written `delay` steps earlier.
            // With a delay of 2 the ring has 3 slots, and a sample written at step 0 is read at
            // step 2.
            const auto readPosition = (writePosition + 1) % line.getNumSamples();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                // The write comes before the read. With a delay of 0 the ring has one slot, read
                // and write positions coincide, and the sample passes straight through.
                line.setSample (ch, writePosition, buffer.getSample (ch, i));
                buffer.setSample (ch, i, line.getSample (ch, readPosition));
            }
            writePosition = readPosition;
        }
    }

    // Input and output must match, with at most two channels and neither disabled, so the mono and
    // stereo cases below can be prepared.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
               && layouts.getMainOutputChannelSet().size() <= 2 && ! layouts.getMainOutputChannelSet().isDisabled();
    }

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    int delaySamples;
    juce::AudioBuffer<float> line;
    // A single position shared by all channels; it advances once per sample frame, after every
    // channel is done.
    int writePosition = 0;
};

/** Renders through a processor into a buffer. */
juce::AudioBuffer<float> renderToMemory (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                         int block, bool align, RenderSummary& summary)
{
    // The rate is fixed at 48 kHz. `prepareProcessor` reports failure as a non-empty string,
    // recorded here as a test failure without stopping.
    constexpr double rate = 48000.0;
    EXPECT_TRUE (prepareProcessor (processor, input.getNumChannels(), rate, block).isEmpty());

    // The buffer starts with zero samples and grows as the sink appends each rendered piece.
    juce::AudioBuffer<float> output (input.getNumChannels(), 0);
    const RenderSink sink = rendertest::appendingTo (output);
    summary = renderThroughProcessor (processor, RenderSource::fromBuffer (input, rate), sink, block, align);
    return output;
}
} // namespace

TEST (RenderLoop, AlignRemovesTheReportedLatencyWithoutCuttingTheTail)
{
    struct Case
    {
        int channels, latency, block;
        bool align;
    };

    // Latencies shorter and longer than a block, blocks that do not divide the length.
    const Case cases[] = {
        { 2, 1300, 512, true }, { 1, 1300, 333, true }, { 2, 7, 4096, true },  { 2, 0, 64, true },
        { 2, 1300, 512, false }, { 1, 5000, 1000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, latency " + juce::String (c.latency) + ", block "
                      + juce::String (c.block) + (c.align ? ", aligned" : ""));

        // 12345 samples is not a multiple of any tested block size, so the last block is always
        // partial.
        juce::AudioBuffer<float> input (c.channels, 12345);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, (float) ((i * 7 + ch * 13) % 101) / 101.0f - 0.5f);

        DelayProcessor processor (c.latency);
        RenderSummary summary;
        const auto output = renderToMemory (processor, input, c.block, c.align, summary);

        EXPECT_EQ (summary.latencySamples, c.latency);
        ASSERT_EQ (output.getNumChannels(), c.channels);
        // Both modes must give exactly the input's length. Aligned, the first `latency` samples
        // are dropped and the tail still reaches the last input sample. Not aligned, the output
        // starts with `latency` zeros and ends before the input's last `latency` samples.
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (summary.samplesWritten, input.getNumSamples());

        // Aligned: sample for sample the input, up to the very last one. Not aligned: the input
        // delayed by the latency, as a host records it.
        const int shift = c.align ? 0 : c.latency;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                // For latency 5000 unaligned, output samples 0 to 4999 are zero and sample 5000
                // onward equals input sample 0 onward. With latency 0, both modes expect the input
                // unchanged.
                const auto expected = i < shift ? 0.0f : input.getSample (ch, i - shift);
                ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
            }
    }
}
