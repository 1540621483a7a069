#include "HostedPlugin.h"

#include <map>

using namespace tarvock::host;

namespace
{
/** A factory preset as its file in the project holds it: the name and the plain values. */
struct FactoryPreset
{
    juce::String name;
    std::map<juce::String, float> values;
};

std::vector<FactoryPreset> factoryPresetFiles()
{
    std::vector<FactoryPreset> presets;
    for (const auto& file : juce::File (TARVOCK_FACTORY_PRESET_FOLDER).findChildFiles (juce::File::findFiles, false, "*.tarvockpreset"))
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        if (xml == nullptr)
        {
            ADD_FAILURE() << file.getFileName() << " does not read";
            continue;
        }

        FactoryPreset preset { xml->getStringAttribute ("preset"), {} };
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            preset.values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
        presets.push_back (std::move (preset));
    }
    return presets;
}

/** The plug-in's own state inside the framework's state of a hosted VST3. */
std::unique_ptr<juce::XmlElement> vst3ComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* component = wrapper != nullptr ? wrapper->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock block;
    block.fromBase64Encoding (component->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

bool setVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : preset (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
        const juce::MemoryBlock& preset;
        bool loaded = false;
    };

    Visitor visitor (file);
    instance.getExtensions (visitor);
    return visitor.loaded;
}

class HostPresets : public HostedPlugin
{
protected:
    /** The names the host offers: the LV2's preset list, the VST3's generated preset files. */
    juce::StringArray hostPresetNames()
    {
        juce::StringArray names;
        if (GetParam() == PluginFormat::lv2)
        {
            for (int i = 0; i < plugin->getNumPrograms(); ++i)
                names.add (plugin->getProgramName (i));
        }
        else
        {
            for (const auto& file : juce::File (TARVOCK_VST3_PRESET_DIR).findChildFiles (juce::File::findFiles, false))
                names.add (file.getFileExtension() == ".vstpreset" ? file.getFileNameWithoutExtension() : file.getFileName());
        }
        return names;
    }

    /** Loads a preset the way the format's hosts do. */
    bool loadHostPreset (const juce::String& name)
    {
        if (GetParam() == PluginFormat::lv2)
        {
            const auto index = hostPresetNames().indexOf (name);
            if (index < 0)
                return false;
            plugin->setCurrentProgram (index);
        }
        else
        {
            juce::MemoryBlock file;
            if (! juce::File (TARVOCK_VST3_PRESET_DIR).getChildFile (name + ".vstpreset").loadFileAsData (file)
                || ! setVst3Preset (*plugin, file))
                return false;
        }

        // The LV2 announces the loaded values with the audio.
        processSilence (*plugin);
        settle();
        return true;
    }
};
} // namespace

TEST_P (HostPresets, TheHostListsEveryFactoryPresetByNameAndLoadsItsSettingsOnly)
{
    ASSERT_NE (plugin, nullptr);
    const auto presets = factoryPresetFiles();
    ASSERT_EQ ((int) presets.size(), numFactoryPresets);

    juce::StringArray expectedNames;
    for (const auto& preset : presets)
        expectedNames.add (preset.name);
    auto offered = hostPresetNames();
    expectedNames.sort (false);
    offered.sort (false);
    EXPECT_EQ (offered, expectedNames);
    EXPECT_FALSE (offered.contains ({}));

    // A preset sets the sound's settings only: a band the user soloed stays soloed, as with the
    // plug-in's own preset box.
    auto* solo = parameter (*plugin, "soloC");
    ASSERT_NE (solo, nullptr);
    solo->setValueNotifyingHost (1.0f);
    processSilence (*plugin);
    settle();

    const auto expected = expectedParameters();
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name.toStdString());
        ASSERT_FALSE (preset.name.isEmpty());
        ASSERT_TRUE (loadHostPreset (preset.name));

        // Every value the preset names, and the rest of the sound's settings left alone: the
        // presets name all of them.
        for (const auto& e : expected)
        {
            const auto found = preset.values.find (e.id);
            if (found == preset.values.end())
                continue;
            auto* p = parameter (*plugin, e.id);
            ASSERT_NE (p, nullptr) << e.id;
            EXPECT_NEAR (plainValue (e, p->getValue()), found->second, e.interval * 0.51f) << e.id;
        }

        EXPECT_GT (solo->getValue(), 0.5f) << "the preset switched a solo off";

        // The plug-in shows the loaded preset's name; the VST3 keeps it in its state.
        if (GetParam() == PluginFormat::vst3)
        {
            const auto state = vst3ComponentState (*plugin);
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (state->getStringAttribute ("presetName"), preset.name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostPresets, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatParamName);
