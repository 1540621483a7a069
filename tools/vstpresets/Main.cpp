// tarvock-vstpresets: writes each factory preset as a .vstpreset file, named after the preset.
//
//   tarvock-vstpresets VST3_BUNDLE OUTPUT_FOLDER PRESET_FILE...
//
// Each preset file (a preset block as the plug-in writes it) is restored into a new instance of
// the built VST3, hosted as a DAW hosts it, and the instance saves itself as a .vstpreset, which
// gives the file's frame under the plug-in's own class ID; the preset block then takes the place of
// the saved session state, so loading the file loads a preset. Exits 1 on any failure, so a preset
// that cannot reach hosts fails the build.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <iostream>
#include <set>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

int fail (const juce::String& message)
{
    std::cerr << "tarvock-vstpresets: " << message << std::endl;
    return 1;
}

/** The name a host shows for a preset file is the file's name, so the preset's name must be one
    as it is; the plug-in's own name rules are stricter still. Empty when the name will do. */
juce::String checkPresetName (const juce::String& name)
{
    if (name.isEmpty())
        return "has no name";
    if (name != name.trim() || name.startsWithChar ('.') || juce::File::createLegalFileName (name) != name)
        return "has a name that cannot be a file's name: \"" + name + "\"";
    return {};
}

/** Restores a state block of the plug-in's own into a hosted VST3. The framework's hosted
    instance takes its own wrapping of the VST3 component's state, so the block goes in as that. */
void restorePluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

/** A preset file whose component state is the given block, in place of the whole session state
    the plug-in saves. The plug-in restores a preset block as a preset: it sets the sound's
    settings of the active A/B slot and leaves the other slot, solo and bypass alone, as loading a
    preset from its own preset box does. A .vstpreset is a header (ID, version, class ID, offset of
    the chunk list), the chunks, and the list (ID, count, then ID, offset and size of each chunk),
    all little-endian. Empty when the file is not laid out so. */
juce::MemoryBlock withComponentState (const juce::MemoryBlock& file, const juce::MemoryBlock& state)
{
    constexpr size_t headerSize = 48, listOffsetAt = 40, entrySize = 20;
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = file.getSize();

    if (size < headerSize || std::memcmp (bytes, "VST3", 4) != 0)
        return {};

    const auto listOffset = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + listOffsetAt);
    if (listOffset < headerSize || listOffset + 8 > size || std::memcmp (bytes + listOffset, "List", 4) != 0)
        return {};

    const auto count = (size_t) juce::ByteOrder::littleEndianInt (bytes + listOffset + 4);
    if (listOffset + 8 + count * entrySize > size)
        return {};

    juce::MemoryOutputStream chunks, list;
    list.write ("List", 4);
    list.writeInt ((int) count);
    bool replaced = false;

    for (size_t i = 0; i < count; ++i)
    {
        const auto* entry = bytes + listOffset + 8 + i * entrySize;
        const auto offset = (size_t) juce::ByteOrder::littleEndianInt64 (entry + 4);
        const auto length = (size_t) juce::ByteOrder::littleEndianInt64 (entry + 12);
        if (offset > size || length > size - offset)
            return {};

        const auto isComponent = std::memcmp (entry, "Comp", 4) == 0;
        const auto start = (juce::int64) (headerSize + chunks.getPosition());
        if (isComponent)
            chunks.write (state.getData(), state.getSize());
        else
            chunks.write (bytes + offset, length);
        replaced = replaced || isComponent;

        list.write (entry, 4);
        list.writeInt64 (start);
        list.writeInt64 ((juce::int64) (headerSize + chunks.getPosition()) - start);
    }

    if (! replaced)
        return {};

    juce::MemoryOutputStream out;
    out.write (bytes, listOffsetAt);
    out.writeInt64 ((juce::int64) (headerSize + chunks.getDataSize()));
    out << chunks.getMemoryBlock() << list.getMemoryBlock();
    return out.getMemoryBlock();
}

/** The hosted VST3's own preset file of its current state. */
juce::MemoryBlock vst3PresetOf (const juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.preset;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4)
        return fail ("usage: tarvock-vstpresets VST3_BUNDLE OUTPUT_FOLDER PRESET_FILE...");

    // Hosting a VST3 needs the framework's message thread, as in any DAW.
    juce::ScopedJuceInitialiser_GUI framework;

    const juce::File bundle { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    const juce::File outputFolder { juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return fail ("no VST3 plug-in in " + bundle.getFullPathName());

    if (const auto created = outputFolder.createDirectory(); created.failed())
        return fail ("cannot create " + outputFolder.getFullPathName() + ": " + created.getErrorMessage());

    std::set<juce::String> names;
    for (int i = 3; i < argc; ++i)
    {
        const juce::File presetFile { juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]) };
        juce::MemoryBlock block;
        if (! presetFile.loadFileAsData (block))
            return fail ("cannot read " + presetFile.getFullPathName());

        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        const auto name = xml != nullptr ? xml->getStringAttribute ("preset") : juce::String();
        if (const auto problem = checkPresetName (name); problem.isNotEmpty())
            return fail (presetFile.getFileName() + " " + problem);
        if (! names.insert (name.toLowerCase()).second)
            return fail ("two presets are named \"" + name + "\"");

        // A new instance each time: a preset fills the settings it names and leaves the rest as
        // they are, so each file starts from the defaults, as a fresh insert in a DAW does.
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
        if (instance == nullptr)
            return fail ("cannot load " + bundle.getFullPathName() + ": " + error);

        restorePluginState (*instance, block);
        const auto preset = withComponentState (vst3PresetOf (*instance), block);
        if (preset.isEmpty())
            return fail ("the plug-in saved no preset file for \"" + name + "\"");

        const auto target = outputFolder.getChildFile (name + ".vstpreset");
        if (! target.replaceWithData (preset.getData(), preset.getSize()))
            return fail ("cannot write " + target.getFullPathName());
    }

    std::cout << "tarvock-vstpresets: wrote " << names.size() << " presets to " << outputFolder.getFullPathName() << std::endl;
    return 0;
}
