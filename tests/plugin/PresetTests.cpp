#include "plugin/PluginProcessor.h"
#include "plugin/Presets.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using tarvock::Preset;
using tarvock::Settings;
using tarvock::testing::relativeErrorDb;

Settings settingsOf (TarvockAudioProcessor& processor) { return processor.getSettings().current(); }

juce::MemoryBlock saveState (TarvockAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

float value (TarvockAudioProcessor& processor, const juce::String& id)
{
    return processor.parameterTree.getRawParameterValue (id)->load();
}

void set (TarvockAudioProcessor& processor, const juce::String& id, float plain)
{
    auto* p = processor.parameterTree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

/** What a knob drag does: a gesture around several values. */
void drag (TarvockAudioProcessor& processor, const juce::String& id, std::initializer_list<float> values)
{
    auto* p = processor.parameterTree.getParameter (id);
    p->beginChangeGesture();
    for (auto v : values)
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    p->endChangeGesture();
}

juce::MemoryBlock stateBlock (const juce::String& xml)
{
    juce::MemoryBlock block;
    if (auto parsed = juce::parseXML (xml))
        juce::AudioProcessor::copyXmlToBinary (*parsed, block);
    return block;
}

/** A scratch folder for user presets, removed afterwards. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("tarvock-presets");
};

} // namespace

TEST (FactoryPresets, AreNamedDescribedAndRestoreExactly)
{
    const auto& presets = tarvock::factoryPresets();
    ASSERT_GE (presets.size(), 12u);
    ASSERT_LE (presets.size(), 16u);

    juce::StringArray names;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (preset.name.trim().isNotEmpty());
        EXPECT_FALSE (names.contains (preset.name));
        EXPECT_GT (preset.description.length(), 20);
        EXPECT_NE (preset.settings, tarvock::defaultSettings());
        names.add (preset.name);

        TarvockAudioProcessor processor;
        set (processor, "soloC", 1.0f);
        set (processor, "bypass", 1.0f);
        processor.loadPreset (preset);

        EXPECT_EQ (settingsOf (processor), preset.settings);
        EXPECT_EQ (processor.getSettings().presetName(), preset.name);
        EXPECT_FALSE (processor.getSettings().isModified());
        // Listening switches are not part of a preset.
        EXPECT_EQ (value (processor, "soloC"), 1.0f);
        EXPECT_EQ (value (processor, "bypass"), 1.0f);

        // A session saved with it reopens with the same settings and name.
        const auto saved = saveState (processor);
        TarvockAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (settingsOf (reopened), preset.settings);
        EXPECT_EQ (reopened.getSettings().presetName(), preset.name);
        EXPECT_FALSE (reopened.getSettings().isModified());
    }
}

// Every preset must be a usable starting point: audibly its own sound, finite, and still matched
// in loudness once the followers have settled, like the heaviest settings are.
TEST (FactoryPresets, SoundDifferentStayFiniteAndMatchLoudness)
{
    constexpr double rate = 44100.0;
    // Long enough for the slowest preset's followers to settle (Parallel Density is the last to
    // come within the tolerance, after about half a minute).
    constexpr int seconds = 40;
    const auto music = tarvock::testing::drumLoopSignal ((int) rate * seconds, rate);
    const auto& presets = tarvock::factoryPresets();

    struct Outcome
    {
        juce::AudioBuffer<float> output;
        float inputLoudness = 0, outputLoudness = 0;
    };

    // One render per preset (and one of the defaults), two at a time.
    std::vector<Outcome> outcomes (presets.size() + 1);
    const auto renderOne = [&] (size_t i)
    {
        TarvockAudioProcessor processor;
        if (i < presets.size())
            processor.loadPreset (presets[i]);
        outcomes[i].output = tarvock::testing::renderInBlocks (processor, music, rate, 512);
        outcomes[i].inputLoudness = processor.published.inputLoudness.load();
        outcomes[i].outputLoudness = processor.published.outputLoudness.load();
    };

    for (size_t i = 0; i < outcomes.size(); i += 2)
    {
        std::thread second ([&] { if (i + 1 < outcomes.size()) renderOne (i + 1); });
        renderOne (i);
        second.join();
    }

    const auto& defaults = outcomes.back().output;
    const int settled = (int) rate * (seconds / 2);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        const auto& out = outcomes[i].output;

        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < out.getNumSamples(); ++n)
                finite = finite && std::isfinite (out.getSample (ch, n));
        EXPECT_TRUE (finite);

        // Clearly not the defaults: a difference 40 dB below the music would pass for a copy.
        EXPECT_GT (relativeErrorDb (out, defaults, settled), -40.0);
        EXPECT_NEAR (outcomes[i].outputLoudness, outcomes[i].inputLoudness, tarvock::testing::loudnessToleranceLU);
    }
}

TEST (FactoryPresets, AppearAsProgramsWhereTheFormatListsThemWithoutAnExtraParameter)
{
    using Wrapper = juce::AudioProcessor::WrapperType;
    const auto& presets = tarvock::factoryPresets();

    for (const auto wrapper : { Wrapper::wrapperType_LV2, Wrapper::wrapperType_AudioUnit })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TarvockAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);

        ASSERT_EQ (processor.getNumPrograms(), (int) presets.size());
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            EXPECT_EQ (processor.getProgramName (i), presets[(size_t) i].name);

        processor.setCurrentProgram (3);
        EXPECT_EQ (settingsOf (processor), presets[3].settings);
        EXPECT_EQ (processor.getCurrentProgram(), 3);
        processor.setCurrentProgram (-1);
        processor.setCurrentProgram (1000);
        EXPECT_EQ (settingsOf (processor), presets[3].settings);
    }

    // A VST3 with programs gains a "Program" parameter hosts would list: it has one, named.
    for (const auto wrapper : { Wrapper::wrapperType_VST3, Wrapper::wrapperType_Standalone })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        TarvockAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (Wrapper::wrapperType_Undefined);
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_TRUE (processor.getProgramName (0).isNotEmpty());
    }
}

TEST (PresetFiles, HostileDamagedAndNewerPresetsAreRefusedAndChangeNothing)
{
    const auto good = tarvock::writePresetBlock ({ "Good", "fine", tarvock::factoryPresets()[2].settings });
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        const char* message;   // empty: reads, with the base where the file says nothing usable
    };

    const Case cases[] = {
        { "empty", {}, "damaged" },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2), "damaged" },
        { "text", juce::MemoryBlock ("just some text", 14), "damaged" },
        { "another element", stateBlock ("<SOMETHING preset=\"x\"/>"), "damaged" },
        { "newer version", stateBlock (goodText.replace ("presetVersion=\"1\"", "presetVersion=\"2\"")), "newer version" },
        { "out-of-range and unknown values", stateBlock ("<PARAMETERS preset=\"x\"><PARAM id=\"release\" value=\"1e999\"/>"
                                                       "<PARAM id=\"nosuch\" value=\"5\"/><PARAM id=\"compA\" value=\"1e300\"/></PARAMETERS>"), "" },
    };

    const auto base = tarvock::defaultSettings();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = tarvock::readPresetBlock (c.block.getData(), c.block.getSize(), base);
        EXPECT_EQ (read.preset.has_value(), juce::String (c.message).isEmpty());
        EXPECT_TRUE (read.error.contains (c.message));

        // Handed over as a host's state, it changes nothing either (or only what it validly holds).
        TarvockAudioProcessor processor;
        processor.loadPreset (tarvock::factoryPresets()[0]);
        const auto before = saveState (processor);
        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        if (! read.preset.has_value())
            EXPECT_EQ (saveState (processor), before);
    }

    // The readable one: a value beyond any number keeps the base, an unknown ID is ignored, a value
    // beyond the range is brought to its end.
    const auto& mixed = cases[std::size (cases) - 1].block;
    const auto read = tarvock::readPresetBlock (mixed.getData(), mixed.getSize(), base);
    ASSERT_TRUE (read.preset.has_value());
    auto expected = base;
    expected.values[0] = 100.0f;   // compA
    EXPECT_EQ (read.preset->settings, expected);
}

TEST (UserPresets, SaveOverwriteRenameDeleteAndNames)
{
    ScratchFolder scratch;
    tarvock::UserPresets user (scratch.folder.getChildFile ("Tarvock/Presets"));
    const auto a = tarvock::factoryPresets()[0].settings, b = tarvock::factoryPresets()[1].settings;

    // Names that would leave the folder or that file systems refuse; the folder stays empty.
    for (const auto* bad : { "", "   ", "../escape", "a/b", "a\\b", ".hidden", "what?", "tab\there",
                             "this name is far too long for anyone to read in a menu, so it is refused" })
    {
        SCOPED_TRACE (bad);
        EXPECT_TRUE (user.save (bad, {}, a, true).isNotEmpty());
    }
    EXPECT_TRUE (user.names().isEmpty());

    ASSERT_EQ (user.save ("  My Mix ", {}, a, false), "");
    EXPECT_EQ (user.names(), juce::StringArray ("My Mix"));

    // No silent overwrite: the old file stays until the caller says so.
    EXPECT_TRUE (user.save ("My Mix", {}, b, false).contains ("already exists"));
    EXPECT_EQ (user.load ("My Mix", {}).preset->settings, a);
    EXPECT_EQ (user.save ("My Mix", {}, b, true), "");
    EXPECT_EQ (user.load ("My Mix", {}).preset->settings, b);

    ASSERT_EQ (user.save ("Other", {}, a, false), "");
    EXPECT_TRUE (user.rename ("My Mix", "Other").contains ("already exists"));
    EXPECT_TRUE (user.rename ("My Mix", "a/b").isNotEmpty());
    EXPECT_EQ (user.rename ("My Mix", "Drums 2"), "");
    EXPECT_EQ (user.names(), juce::StringArray ({ "Drums 2", "Other" }));
    EXPECT_EQ (user.load ("Drums 2", {}).preset->settings, b);
    EXPECT_EQ (user.load ("Drums 2", {}).preset->name, "Drums 2");

    EXPECT_EQ (user.remove ("Other"), "");
    EXPECT_TRUE (user.remove ("Other").isNotEmpty());
    EXPECT_EQ (user.names(), juce::StringArray ("Drums 2"));

    // A file that is not a preset does not list as one and does not load.
    user.getFolder().getChildFile ("junk.tarvockpreset").replaceWithText ("junk");
    EXPECT_TRUE (user.load ("junk", a).error.contains ("damaged"));

    // A folder that cannot be made (its parent is a file) gives a message and writes nothing.
    const auto blocker = scratch.folder.getChildFile ("file");
    blocker.replaceWithText ("x");
    tarvock::UserPresets blocked (blocker.getChildFile ("Presets"));
    EXPECT_TRUE (blocked.save ("Mix", {}, a, false).contains ("cannot create"));

    // The user's folder follows the data home, as desktop rules say.
    const auto* old = std::getenv ("XDG_DATA_HOME");
    const juce::String saved (old != nullptr ? old : "");
    setenv ("XDG_DATA_HOME", "/tmp/data-home", 1);
    EXPECT_EQ (tarvock::userPresetFolder().getFullPathName(), "/tmp/data-home/Tarvock/Presets");
    setenv ("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_TRUE (tarvock::userPresetFolder().getFullPathName().endsWith (".local/share/Tarvock/Presets"));
    if (old != nullptr)
        setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
    else
        unsetenv ("XDG_DATA_HOME");
}

// One step per user action: a drag, a preset load, an A/B switch; host automation is no step.
TEST (Settings, UndoAndRedoTakeBackDragsPresetLoadsAndSlotSwitches)
{
    TarvockAudioProcessor processor;
    auto& settings = processor.getSettings();
    const auto defaults = settingsOf (processor);

    drag (processor, "release", { 80.0f, 100.0f, 120.0f });
    const auto afterDrag = settingsOf (processor);
    set (processor, "satmix", 70.0f);   // automation: not recorded, and not undone
    processor.loadPreset (tarvock::factoryPresets()[1]);
    const auto afterPreset = settingsOf (processor);
    settings.selectSlot (1);            // B still holds the defaults
    EXPECT_EQ (settingsOf (processor), defaults);
    drag (processor, "compA", { 90.0f });

    ASSERT_TRUE (settings.undo());      // the drag on B
    EXPECT_EQ (settingsOf (processor), defaults);
    ASSERT_TRUE (settings.undo());      // the switch
    EXPECT_EQ (settings.activeSlot(), 0);
    EXPECT_EQ (settingsOf (processor), afterPreset);
    ASSERT_TRUE (settings.undo());      // the preset
    EXPECT_EQ (value (processor, "release"), 120.0f);
    EXPECT_EQ (value (processor, "satmix"), 70.0f);
    EXPECT_NE (settings.presetName(), tarvock::factoryPresets()[1].name);
    ASSERT_TRUE (settings.undo());      // the drag
    EXPECT_EQ (value (processor, "release"), defaults.values[32]);
    EXPECT_EQ (value (processor, "satmix"), 70.0f);
    EXPECT_FALSE (settings.undo());
    juce::ignoreUnused (afterDrag);

    ASSERT_TRUE (settings.redo());
    EXPECT_EQ (value (processor, "release"), 120.0f);
    ASSERT_TRUE (settings.redo());
    EXPECT_EQ (settingsOf (processor), afterPreset);
    EXPECT_EQ (settings.presetName(), tarvock::factoryPresets()[1].name);
    ASSERT_TRUE (settings.redo());
    ASSERT_TRUE (settings.redo());
    EXPECT_EQ (settings.activeSlot(), 1);
    EXPECT_EQ (value (processor, "compA"), 90.0f);
    EXPECT_FALSE (settings.redo());

    // A restored session starts a new history.
    const auto saved = saveState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (settings.canUndo());
}

TEST (Settings, SlotsSurviveAStateRoundTripAndOldStatesOpenWithBothSlotsEqual)
{
    TarvockAudioProcessor processor;
    auto& settings = processor.getSettings();
    processor.loadPreset (tarvock::factoryPresets()[4]);
    settings.selectSlot (1);
    processor.loadPreset (tarvock::factoryPresets()[7]);
    drag (processor, "floor", { 3.0f });
    set (processor, "soloB", 1.0f);

    const auto saved = saveState (processor);
    TarvockAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& again = reopened.getSettings();
    EXPECT_EQ (again.activeSlot(), 1);
    EXPECT_EQ (again.slotSettings (0), tarvock::factoryPresets()[4].settings);
    EXPECT_EQ (again.slotSettings (1), settingsOf (processor));
    EXPECT_EQ (again.slotPresetName (0), tarvock::factoryPresets()[4].name);
    EXPECT_EQ (again.presetName(), tarvock::factoryPresets()[7].name);
    EXPECT_TRUE (again.isModified());
    EXPECT_EQ (saveState (reopened), saved);

    // Copying B to A makes both equal; switching back to A then changes nothing.
    again.copySlot (1, 0);
    again.selectSlot (0);
    EXPECT_EQ (settingsOf (reopened), settingsOf (processor));

    // A state from before the slots: both slots hold its values.
    juce::MemoryBlock golden;
    ASSERT_TRUE (juce::File (TARVOCK_TEST_DATA "/golden/heavy.state").loadFileAsData (golden));
    TarvockAudioProcessor old;
    old.setStateInformation (golden.getData(), (int) golden.getSize());
    EXPECT_EQ (old.getSettings().slotSettings (0), old.getSettings().slotSettings (1));
    EXPECT_EQ (value (old, "release"), 10.0f);

    // A preset handed over as a state (a host's preset list) fills the active slot only.
    TarvockAudioProcessor host;
    host.loadPreset (tarvock::factoryPresets()[2]);
    host.getSettings().selectSlot (1);
    const auto preset = tarvock::writePresetBlock (tarvock::factoryPresets()[5]);
    host.setStateInformation (preset.getData(), (int) preset.getSize());
    EXPECT_EQ (host.getSettings().slotSettings (1), tarvock::factoryPresets()[5].settings);
    EXPECT_EQ (host.getSettings().slotSettings (0), tarvock::factoryPresets()[2].settings);
    EXPECT_EQ (host.getSettings().presetName(), tarvock::factoryPresets()[5].name);
}

TEST (Settings, DamagedSlotsInAStateStayInRange)
{
    TarvockAudioProcessor processor;
    const auto block = stateBlock ("<PARAMETERS activeSlot=\"Q\" presetName=\"X\"><PARAM id=\"compA\" value=\"40\"/>"
                                   "<SLOT presetName=\"Y\"><PARAM id=\"compA\" value=\"nan\"/><PARAM id=\"release\" value=\"-1e30\"/>"
                                   "<PARAM id=\"satB\" value=\"250\"/><PARAM id=\"bypass\" value=\"1\"/></SLOT><SLOT/></PARAMETERS>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    auto& settings = processor.getSettings();
    EXPECT_EQ (settings.activeSlot(), 0);
    EXPECT_EQ (value (processor, "compA"), 40.0f);
    const auto other = settings.slotSettings (1);
    EXPECT_EQ (other.values[0], 0.0f);      // no number at all reads as 0, as everywhere in a state
    EXPECT_EQ (other.values[17], 100.0f);   // satB, brought into range
    EXPECT_EQ (other.values[32], 10.0f);    // release, to its lowest
    EXPECT_EQ (value (processor, "bypass"), 0.0f);

    // Saved and restored, it stays as it is.
    const auto saved = saveState (processor);
    TarvockAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (saveState (reopened), saved);
}
