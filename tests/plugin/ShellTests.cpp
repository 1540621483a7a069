/*
 * Google Test cases that check the plugin processor's host-facing shell: identity and MIDI flags,
 * programs, bus layouts, which parameter the host's bypass switch drives, change notifications,
 * audio neutrality of `detail`, and saving and restoring state, including hostile, out-of-range,
 * partial and zoom-carrying blocks. The helpers in the anonymous namespace do the shared work.
 * `plainValues` snapshots every parameter, `changeEveryParameter` moves each one off its current
 * value, `saveState` captures a block, and `rawBinaryBlock`/`binaryBlock` build blocks by hand.
 * Most state tests move every parameter before taking a snapshot, so a restore that merely reset
 * to defaults would fail. `RecordingProcessor` counts `parameterChanged` calls per ID without
 * altering the processor's handling.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using Set = juce::AudioChannelSet;

/** Every parameter's plain value, in host order. */
std::vector<float> plainValues (TarvockAudioProcessor& processor)
{
    // Values are in the same order as `getParameters`, so two snapshots compare index by index and
    // `allParameterIDs().indexOf` can pick out one entry.
    std::vector<float> values;
    for (auto* p : processor.getParameters())
    {
        // Every parameter is treated as a `RangedAudioParameter`; `getValue` is normalised 0..1
        // and `convertFrom0to1` maps it to the plain units the state file stores.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    }
    return values;
}

/** A legal value different from the current one for every parameter: bools flip, continuous
    parameters move by a third of their range (wrapping), so each one is seen to change. */
void changeEveryParameter (TarvockAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto current = ranged->getValue();
        // For continuous parameters, 0.8 becomes fmod(1.17, 1) = 0.17, so the step wraps inside
        // 0..1 and never lands on the same value; a boolean at 1 becomes 0.
        const auto next = ranged->isBoolean() ? 1.0f - current : std::fmod (current + 0.37f, 1.0f);
        // Notifying the host also triggers the processor's parameter listener, which is what
        // `RecordingProcessor` counts.
        ranged->setValueNotifyingHost (next);
    }
}

juce::MemoryBlock saveState (TarvockAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Wraps text in the binary XML block format the processor writes. */
/** A state block around text given byte for byte, malformed UTF-8 included. */
juce::MemoryBlock rawBinaryBlock (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The declared length counts the terminating zero that the next line also writes, so "abc" is
    // stored as length 4 followed by four bytes.
    out.writeInt ((int) bytes.size() + 1);
    out.write (bytes.c_str(), bytes.size() + 1);
    return out.getMemoryBlock();
}

juce::MemoryBlock binaryBlock (const juce::String& text)
{
    // Encodes the text as UTF-8 bytes, then wraps it unchanged.
    return rawBinaryBlock (text.toStdString());
}

/** Records every change notification, then lets the processor handle it as usual. */
struct RecordingProcessor : public TarvockAudioProcessor
{
    // Counts first and then forwards to the base class, so the processor reacts exactly as it
    // would without recording.
    void parameterChanged (const juce::String& id, float value) override
    {
        ++calls[id];
        TarvockAudioProcessor::parameterChanged (id, value);
    }

    // Reading an ID with operator[] inserts a zero entry, which matters for the size checks made
    // after such reads.
    std::map<juce::String, int> calls;
};
} // namespace

TEST (Shell, IdentityMidiTailAndPrograms)
{
    TarvockAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tarvock");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // The published enabled flag starts at 1 on a fresh instance, before any audio has run.
    EXPECT_EQ (processor.published.processingEnabled.load(), 1);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // There is only one program, so selecting 3 and renaming 0 must both be ignored; asking for
    // name 7 still answers "Default".
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (7), "Default");

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// A host's bypass switch drives our own `bypass` where the format lets it (VST3, AU, CLAP, whose
// module runs with no wrapper type). The LV2 wrapper would overwrite a named bypass from its
// "enabled" port on every block, undoing clicks on the meter, so there the host's switch reaches
// processBlockBypassed instead.
TEST (Shell, HostBypassSwitchIsOurBypassWhereTheFormatAllows)
{
    using Wrapper = juce::AudioProcessor::WrapperType;
    const std::pair<Wrapper, bool> cases[] { { Wrapper::wrapperType_VST3, true },
                                              { Wrapper::wrapperType_AudioUnit, true },
                                              { Wrapper::wrapperType_LV2, false },
                                              { Wrapper::wrapperType_Standalone, false },
                                              { Wrapper::wrapperType_Undefined, true } };

    for (const auto& [wrapper, named] : cases)
    {
        // The wrapper type is read at construction, so it is set just before the instance is built
        // and reset right after, leaving later instances in this run as undefined.
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TarvockAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);

        // The wrapper description is streamed on failure to show which format broke.
        EXPECT_EQ (processor.getBypassParameter(), named ? processor.parameterTree.getParameter ("bypass") : nullptr)
            << juce::AudioProcessor::getWrapperTypeDescription (wrapper);
    }
}

TEST (Shell, BusLayoutsAcceptOnlyMatchingMonoOrStereo)
{
    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
        { "disabled/mono", Set::disabled(), Set::mono(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarvockAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);

        // The support check and the actual `setBusesLayout` must agree, so a layout cannot be
        // reported as usable and then fail to apply.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (processor.setBusesLayout (layout), c.accepted);

        // A refused layout leaves the previous (default stereo) one in place.
        const auto expected = c.accepted ? c.output : Set::stereo();
        EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), expected);
        EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), c.accepted ? c.input : Set::stereo());
    }
}

TEST (Shell, EveryParameterReachesParameterChanged)
{
    RecordingProcessor processor;
    changeEveryParameter (processor);

    const auto ids = tarvock::allParameterIDs();
    // Asserting the count first ensures that the per-ID loop covers every parameter and not just a
    // subset.
    ASSERT_EQ (ids.size(), tarvock::numParameters);
    for (const auto& id : ids)
        EXPECT_EQ (processor.calls[id], 1) << id;
    // Each ID was read above, so a map larger than the parameter count means some notification
    // arrived under an unknown ID.
    EXPECT_EQ ((int) processor.calls.size(), tarvock::numParameters);
}

TEST (Shell, DetailChangesNothingButItself)
{
    // Two instances fed the same music-like signal; one toggles detail back and forth between
    // blocks. Output and every published value must stay identical.
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = 200;

    // Both instances are `RecordingProcessor`s so they are built alike, though only `toggled` has
    // its counts checked.
    RecordingProcessor plain, toggled;
    for (auto* p : { &plain, &toggled })
    {
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        // Both are prepared identically, so any difference in their output can only come from the
        // toggling.
        p->prepareToPlay (sampleRate, blockSize);
    }

    auto* detail = toggled.parameterTree.getParameter (tarvock::ParamIDs::detail);
    const auto valuesBefore = plainValues (toggled);
    // A fixed seed keeps the noise, and therefore the whole run, repeatable.
    juce::Random random (42);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> a (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                a.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (b * blockSize + i) * (float) (ch + 1))
                                        + 0.1f * (random.nextFloat() - 0.5f));
        // The second buffer is a copy of the first, so both processors receive sample-identical
        // input each block.
        juce::AudioBuffer<float> b2 (a);

        // Blocks 3, 10, 17 … 199 toggle, which is 29 toggles over 200 blocks, enough to exceed the
        // 10 notifications expected below.
        if (b % 7 == 3)
            detail->setValueNotifyingHost (detail->getValue() < 0.5f ? 1.0f : 0.0f);

        plain.processBlock (a, midi);
        toggled.processBlock (b2, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (ch, i), b2.getSample (ch, i)) << "block " << b << " channel " << ch;
    }

    EXPECT_GT (toggled.calls[tarvock::ParamIDs::detail], 10);
    // Only `detail` has been read from the map at this point, so a size of 1 proves no other
    // parameter was notified.
    EXPECT_EQ ((int) toggled.calls.size(), 1);

    // Only detail itself moved.
    auto valuesAfter = plainValues (toggled);
    const auto detailIndex = tarvock::allParameterIDs().indexOf (tarvock::ParamIDs::detail);
    // Copying the before value into the detail slot leaves every other parameter to be compared
    // exactly.
    valuesAfter[(size_t) detailIndex] = valuesBefore[(size_t) detailIndex];
    EXPECT_EQ (valuesAfter, valuesBefore);

    const auto& x = plain.published;
    const auto& y = toggled.published;
    EXPECT_EQ (x.inputLoudness.load(), y.inputLoudness.load());
    EXPECT_EQ (x.outputLoudness.load(), y.outputLoudness.load());
    EXPECT_EQ (x.processingEnabled.load(), y.processingEnabled.load());
    EXPECT_EQ (x.bandHistoryIndex.load(), y.bandHistoryIndex.load());
    for (int band = 0; band < tarvock::numBands; ++band)
    {
        EXPECT_EQ (x.gateAttenuation[(size_t) band].load(), y.gateAttenuation[(size_t) band].load());
        for (int h = 0; h < tarvock::historyLength; ++h)
            EXPECT_EQ (x.bandHistory[(size_t) band][(size_t) h].load(), y.bandHistory[(size_t) band][(size_t) h].load());
    }
    // `detail` must not change the latency reported to the host either.
    EXPECT_EQ (plain.getLatencySamples(), toggled.getLatencySamples());
}

TEST (Shell, StateRoundTripsAllParameters)
{
    TarvockAudioProcessor processor;
    changeEveryParameter (processor); // start away from the defaults so a reset cannot pass
    const auto saved = saveState (processor);
    const auto savedValues = plainValues (processor);

    changeEveryParameter (processor);
    const auto changedValues = plainValues (processor);
    // Every parameter has to differ from the saved value, otherwise restoring it would prove
    // nothing for that parameter.
    for (size_t i = 0; i < savedValues.size(); ++i)
        ASSERT_NE (changedValues[i], savedValues[i]) << "parameter " << i << " did not change";

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (plainValues (processor), savedValues);
    // Saving again must reproduce the original bytes exactly, not merely equal values.
    EXPECT_EQ (saveState (processor), saved);

    // A fresh instance restores the same values, as a host reopening a project does.
    TarvockAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (plainValues (reopened), savedValues);
    EXPECT_EQ (saveState (reopened), saved);
}

TEST (Shell, HostileStateBlocksChangeNothing)
{
    TarvockAudioProcessor reference;
    const auto valid = saveState (reference);
    // Skips the two leading ints (8 bytes) and the trailing zero (1 byte) to recover the XML text
    // as written.
    const auto validText = juce::String::fromUTF8 (static_cast<const char*> (valid.getData()) + 8, (int) valid.getSize() - 9);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> blocks;
    blocks.emplace_back ("empty", juce::MemoryBlock());

    // Cuts of 1 and 4 end inside the first int, 8 leaves just the header, 9 adds one text byte,
    // and the rest end partway through the XML.
    for (auto cut : { 1, 4, 8, 9, 40, (int) valid.getSize() / 2, (int) valid.getSize() - 2 })
        blocks.emplace_back ("truncated to " + juce::String (cut), juce::MemoryBlock (valid.getData(), (size_t) cut));

    juce::Random random (1234);
    for (auto length : { 1, 7, 8, 9, 64, 1000, 65536 })
    {
        juce::MemoryBlock noise ((size_t) length);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        blocks.emplace_back ("random " + juce::String (length), noise);
    }

    {
        // Valid header, declared length beyond the data, then noise.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // Declares 1 << 30 bytes of text while only 300 follow.
        out.writeInt (1 << 30);
        for (int i = 0; i < 300; ++i)
            out.writeByte ((char) random.nextInt (256));
        blocks.emplace_back ("header with garbage", out.getMemoryBlock());
    }

    blocks.emplace_back ("header with text", binaryBlock ("this is not xml at all <<<>>"));
    // The same valid XML with its root renamed, so only the type check can reject it.
    blocks.emplace_back ("other type", binaryBlock (validText.replace ("PARAMETERS", "SOMETHINGELSE")));
    // 100000 nested elements inside an otherwise acceptable root.
    blocks.emplace_back ("deep nesting", binaryBlock ("<PARAMETERS>" + juce::String::repeatedString ("<a>", 100000)
                                                      + juce::String::repeatedString ("</a>", 100000) + "</PARAMETERS>"));
    blocks.emplace_back ("unterminated", binaryBlock ("<PARAMETERS><PARAM id=\"compA\" value=\"3\""));

    // Text that reads as one value now and as another once written back: an overlong "2" makes
    // "5", then "520" after a save; a lone surrogate cannot be written as UTF-8 at all.
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>> {
             { "overlong UTF-8", "5\xc0\xb2" "0" },
             { "surrogate in UTF-8", "5\xed\xa0\x80" },
             { "surrogate reference", "5&#xd800;0" },
             { "reference with junk", "&#50x;0" } })
        blocks.emplace_back (name, rawBinaryBlock ("<PARAMETERS><PARAM id=\"satJ\" value=\"" + value + "\"/></PARAMETERS>"));

    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        TarvockAudioProcessor processor;
        // Moving away from the defaults first means a block that silently reset parameters would
        // show up as a change.
        changeEveryParameter (processor);
        const auto before = plainValues (processor);
        const auto stateBefore = saveState (processor);

        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (plainValues (processor), before);
        // The saved bytes must match as well, which also covers anything kept in the state beyond
        // parameter values.
        EXPECT_EQ (saveState (processor), stateBefore);
    }

    // A null pointer or a negative size must be just as harmless.
    TarvockAudioProcessor processor;
    const auto before = plainValues (processor);
    // A null pointer with size 0 and a real pointer with a negative size are both expected to be
    // ignored.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (plainValues (processor), before);
}

TEST (Shell, StateWithBadValuesEndsInRange)
{
    // The long exponent once overflowed an integer inside the framework's number reader.
    const juce::String values[] = { "1e9", "-50", "nan", "inf", "-inf", "garbage", "", "7", "0x10", "1e394000015258789", " +3" };
    const auto ids = tarvock::allParameterIDs();

    juce::String xml = "<PARAMETERS>";
    for (int i = 0; i < ids.size(); ++i)
        xml << "<PARAM id=\"" << ids[i] << "\" value=\"" << values[i % (int) std::size (values)] << "\"/>";
    // The framework applies every entry of a parameter, so a second one counts as much as the first.
    xml << "<PARAM id=\"release\" value=\"1e394000015258789\"/><PARAM id=\"compA\" value=\"5$\"/>";
    // An unknown ID must be skipped without disturbing the known ones.
    xml << "<PARAM id=\"nosuchparameter\" value=\"3\"/></PARAMETERS>";
    const auto block = binaryBlock (xml);

    TarvockAudioProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const auto plain = ranged->convertFrom0to1 (ranged->getValue());
        // The raw atomic value is what audio code reads, so it is checked against the range
        // separately from the normalised value.
        const auto raw = processor.parameterTree.getRawParameterValue (ranged->paramID)->load();

        SCOPED_TRACE (ranged->paramID.toStdString());
        // Checks the normalised value is finite and within 0..1, and then checks the raw and plain
        // values against the parameter's own start and end.
        EXPECT_TRUE (std::isfinite (ranged->getValue()));
        EXPECT_GE (ranged->getValue(), 0.0f);
        EXPECT_LE (ranged->getValue(), 1.0f);
        EXPECT_TRUE (std::isfinite (raw));
        EXPECT_GE (raw, range.start);
        EXPECT_LE (raw, range.end);
        EXPECT_GE (plain, range.start);
        EXPECT_LE (plain, range.end);
    }

    // And the state it now saves is itself a clean one.
    juce::MemoryBlock resaved;
    processor.getStateInformation (resaved);
    TarvockAudioProcessor copy;
    copy.setStateInformation (resaved.getData(), (int) resaved.getSize());
    // A fresh instance loading the re-saved block must land on the same values, so the sanitised
    // state survives a second round.
    EXPECT_EQ (plainValues (copy), plainValues (processor));
}

TEST (Shell, PartialStateChangesOnlyTheParametersItHolds)
{
    struct Entry
    {
        const char* id;
        float value;
    };
    const Entry entries[] = { { "compC", 12.0f }, { "release", 150.0f }, { "floor", 4.2f }, { "soloH", 1.0f } };

    juce::String xml = "<PARAMETERS>";
    for (const auto& e : entries)
        xml << "<PARAM id=\"" << e.id << "\" value=\"" << e.value << "\"/>";
    xml << "</PARAMETERS>";
    const auto block = binaryBlock (xml);

    TarvockAudioProcessor processor;
    changeEveryParameter (processor);
    auto expected = plainValues (processor);
    const auto ids = tarvock::allParameterIDs();
    for (const auto& e : entries)
        expected[(size_t) ids.indexOf (e.id)] = e.value;

    processor.setStateInformation (block.getData(), (int) block.getSize());
    const auto actual = plainValues (processor);

    for (int i = 0; i < ids.size(); ++i)
        EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], 1e-4f) << ids[i];
}

TEST (Shell, EditorZoomTravelsWithTheStateButIsNoParameter)
{
    TarvockAudioProcessor processor;
    changeEveryParameter (processor);
    processor.setEditorZoom (1.5f);
    const auto values = plainValues (processor);
    const auto saved = saveState (processor);

    TarvockAudioProcessor reopened;
    // A fresh instance starts at 1.0 zoom, so the 1.5 read afterwards can only have come from the
    // block.
    ASSERT_EQ (reopened.getEditorZoom(), 1.0f);
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.getEditorZoom(), 1.5f);
    EXPECT_EQ (plainValues (reopened), values);
    EXPECT_EQ (saveState (reopened), saved);
    // The host still sees the same parameters, none of them the zoom.
    EXPECT_EQ (reopened.getParameters().size(), 54);
    // The zoom is not kept as a property on the parameter tree's state; it is saved separately.
    EXPECT_EQ (reopened.parameterTree.state.getProperty ("editorZoom"), juce::var());

    // At 100 % the state holds no zoom at all, as before the zoom existed.
    reopened.setEditorZoom (1.0f);
    const auto plainState = saveState (reopened);
    // Parses the saved block back to XML to inspect its attributes directly.
    auto xml = tarvock::readStateBlock (plainState.getData(), (int) plainState.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("editorZoom"));
}

TEST (Shell, StateWithoutZoomOpensAtHundredPercentAndBadZoomsAreTamed)
{
    // Every golden state was written before the zoom existed.
    juce::MemoryBlock golden;
    // The path is built from the test-data macro at compile time; the file is a state saved before
    // zoom existed.
    ASSERT_TRUE (juce::File (TARVOCK_TEST_DATA "/golden/heavy.state").loadFileAsData (golden));
    TarvockAudioProcessor processor;
    // Setting 2.0 first shows that loading a zoom-less state resets the zoom to 1.0 rather than
    // keeping the current one.
    processor.setEditorZoom (2.0f);
    processor.setStateInformation (golden.getData(), (int) golden.getSize());
    EXPECT_EQ (processor.getEditorZoom(), 1.0f);
    // Checks the golden file's parameters were applied too, `release` there being 10.
    EXPECT_EQ (processor.parameterTree.getRawParameterValue ("release")->load(), 10.0f);

    struct Case { const char* stored; float zoom; };
    // Stored zooms are clamped to 0.75..2.0, so 0.5 and -1 become 0.75 and 9 becomes 2.0, while
    // nan, inf, garbage and empty fall back to 1.0.
    const Case cases[] = { { "1.25", 1.25f }, { "0.5", 0.75f }, { "9", 2.0f }, { "nan", 1.0f }, { "inf", 1.0f },
                           { "-1", 0.75f }, { "garbage", 1.0f }, { "", 1.0f } };
    for (const auto& c : cases)
    {
        const auto block = binaryBlock (juce::String ("<PARAMETERS editorZoom=\"") + c.stored
                                        + "\"><PARAM id=\"release\" value=\"120\"/></PARAMETERS>");
        TarvockAudioProcessor p;
        // Starting at 1.5 separates a reset to 1.0 from a value that was simply left as it was.
        p.setEditorZoom (1.5f);
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.getEditorZoom(), c.zoom) << c.stored;
        // A bad zoom must not stop the block's parameters from loading.
        EXPECT_EQ (p.parameterTree.getRawParameterValue ("release")->load(), 120.0f) << c.stored;
    }

    // A block that is refused leaves the zoom too.
    const auto refused = binaryBlock ("<SOMETHINGELSE editorZoom=\"2\"/>");
    processor.setEditorZoom (1.25f);
    // The root tag is not the parameters tag, so the whole block is refused and the 1.25 zoom must
    // stay.
    processor.setStateInformation (refused.getData(), (int) refused.getSize());
    EXPECT_EQ (processor.getEditorZoom(), 1.25f);
}
