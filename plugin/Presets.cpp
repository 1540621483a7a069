/*
 * Reads and writes presets in the same binary XML block the processor saves: a PARAMETERS element
 * with the preset's name, an optional description, a format version and one PARAM child per
 * setting. Reading starts from a base set of settings and overwrites only the known, finite values
 * it finds, each snapped onto its parameter's grid, so a setting the block lacks keeps the base
 * value. Factory presets are read once from embedded files against the defaults. User presets are
 * files in a per-platform folder, each named after its preset; save, rename, remove and load check
 * names before touching the disk. Failures come back as readable text, and success as an empty
 * string.
 */
#include "plugin/Presets.h"

#include "plugin/StateBlock.h"
#include "TarvockPresetData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tarvock
{

namespace
{
    // The names a state uses: its top element, one PARAM element per value, and the attributes
    // that make it a preset.
    const juce::String stateTag { "PARAMETERS" };
    const juce::Identifier paramTag { "PARAM" }, idKey { "id" }, valueKey { "value" };
    // A state counts as a preset only by its "preset" attribute; the version attribute decides
    // whether it can be read at all.
    const juce::Identifier presetKey { "preset" }, descriptionKey { "description" }, versionKey { "presetVersion" };

    // Counted in characters after trimming.
    constexpr int maxNameLength = 64;

    /** A value brought onto the parameter's grid inside its range, as the parameter itself would
        hold it. */
    float legalValue (const ParameterSpec& spec, double value)
    {
        // Clamped in double before the cast, then snapped to the interval. With 0 to 100 in steps
        // of 1, 42.6 becomes 43 and 150 becomes 100.
        const juce::NormalisableRange<float> range { spec.start, spec.end, spec.interval, spec.skew };
        return range.snapToLegalValue ((float) juce::jlimit ((double) spec.start, (double) spec.end, value));
    }

    std::vector<Preset> loadFactoryPresets()
    {
        // The embedded files, in the order of their names ("01-…", "02-…").
        std::vector<std::pair<juce::String, int>> files;
        // The index travels with each name, so after sorting by name it still points to the right
        // resource.
        for (int i = 0; i < TarvockPresetData::namedResourceListSize; ++i)
            files.emplace_back (TarvockPresetData::originalFilenames[i], i);
        std::sort (files.begin(), files.end());

        std::vector<Preset> presets;
        for (const auto& [fileName, index] : files)
        {
            int size = 0;
            const auto* data = TarvockPresetData::getNamedResource (TarvockPresetData::namedResourceList[index], size);
            // Read against the defaults, so a factory file that omits a setting gets that
            // setting's default value.
            auto read = readPresetBlock (data, (size_t) size, defaultSettings());

            // A factory preset that does not read is a build fault; the tests catch it.
            jassert (read.preset.has_value());
            // In a release build a broken file is dropped, and the presets after it move up one
            // index.
            if (read.preset.has_value())
                presets.push_back (std::move (*read.preset));
        }

        return presets;
    }
}

const std::vector<const ParameterSpec*>& settingSpecs()
{
    // Built on the first call, in table order, so index i of Settings::values always means the
    // i-th setting parameter in host order.
    static const auto specs = []
    {
        std::vector<const ParameterSpec*> result;
        for (const auto& spec : parameterTable())
            if (spec.isSetting)
                result.push_back (&spec);

        jassert ((int) result.size() == numSettings);
        return result;
    }();

    return specs;
}

Settings defaultSettings()
{
    Settings settings;
    // settingSpecs is indexed by the size of values, so the two must have the same length.
    for (size_t i = 0; i < settings.values.size(); ++i)
        settings.values[i] = settingSpecs()[i]->defaultValue;
    return settings;
}

juce::MemoryBlock writePresetBlock (const Preset& preset)
{
    // Uses the same top tag as the processor's state, so one reader handles both kinds of block.
    juce::XmlElement xml (stateTag);
    xml.setAttribute (presetKey, preset.name);
    if (preset.description.isNotEmpty())
        xml.setAttribute (descriptionKey, preset.description);
    // Lets a reader refuse a preset written in a newer format than it knows.
    xml.setAttribute (versionKey, presetFormatVersion);

    for (size_t i = 0; i < preset.settings.values.size(); ++i)
    {
        auto* child = xml.createNewChildElement (paramTag.toString());
        child->setAttribute (idKey, settingSpecs()[i]->id);
        child->setAttribute (valueKey, (double) preset.settings.values[i]);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

bool isPresetElement (const juce::XmlElement& xml)
{
    return xml.hasAttribute (presetKey);
}

bool isSupportedPresetVersion (const juce::XmlElement& xml)
{
    // A block without the attribute is accepted; one with a version that is not a number, or that
    // is above presetFormatVersion, is refused.
    if (! xml.hasAttribute (versionKey))
        return true;

    const auto version = readSavedNumber (xml.getStringAttribute (versionKey));
    return version.has_value() && *version <= presetFormatVersion;
}

PresetReadResult readPresetBlock (const void* data, size_t size, const Settings& base)
{
    // readStateBlock takes an int size, so a larger size would wrap when cast.
    if (size > (size_t) std::numeric_limits<int>::max())
        return { {}, "the file is far too large to be a preset" };

    const auto xml = readStateBlock (data, (int) size);

    if (xml == nullptr || ! xml->hasTagName (stateTag))
        return { {}, "the file is damaged or not a Tarvock preset" };

    if (! isSupportedPresetVersion (*xml))
        return { {}, "the preset was made by a newer version of Tarvock" };

    Preset preset;
    preset.name = xml->getStringAttribute (presetKey);
    preset.description = xml->getStringAttribute (descriptionKey);
    preset.settings = base;

    const auto& specs = settingSpecs();
    // Children are matched by id, not by position. Unknown ids and children without a value are
    // skipped, and for a duplicate id the last value wins.
    for (auto* child : xml->getChildWithTagNameIterator (paramTag.toString()))
    {
        const auto id = child->getStringAttribute (idKey);
        const auto found = std::find_if (specs.begin(), specs.end(), [&id] (const ParameterSpec* s) { return s->id == id; });
        if (found == specs.end() || ! child->hasAttribute (valueKey))
            continue;

        // Read as a restored state reads it: a value that is no finite number keeps the base.
        if (const auto value = readSavedNumber (child->getStringAttribute (valueKey)); value.has_value())
            preset.settings.values[(size_t) std::distance (specs.begin(), found)] = legalValue (**found, *value);
    }

    return { std::move (preset), {} };
}

const std::vector<Preset>& factoryPresets()
{
    // A function-local static: the embedded files are read on the first call only, and that first
    // call is thread-safe.
    static const std::vector<Preset> presets = loadFactoryPresets();
    return presets;
}

juce::File userPresetFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // The data home, as the XDG rules define it: an unset or relative value means the default.
    const auto* dataHome = std::getenv ("XDG_DATA_HOME");
    // An XDG_DATA_HOME of "/data/me" gives /data/me/Tarvock/Presets; a relative one such as "data"
    // falls back to ~/.local/share.
    const auto base = dataHome != nullptr && juce::File::isAbsolutePath (dataHome)
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Tarvock").getChildFile ("Presets");
   #elif JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Presets/Kelvar Audio/Tarvock");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tarvock").getChildFile ("Presets");
   #endif
}

juce::StringArray UserPresets::names() const
{
    juce::StringArray result;
    // Files whose names would fail checkName, such as ".hidden", are not listed, so every listed
    // name can be passed back in. The natural sort puts "Pad 2" before "Pad 10".
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension))
        if (checkName (file.getFileNameWithoutExtension()).isEmpty())
            result.add (file.getFileNameWithoutExtension());

    result.sortNatural();
    return result;
}

juce::File UserPresets::fileFor (const juce::String& name) const
{
    // Trims but does not check the name, so " Bass " and "Bass" share one file; callers check the
    // name first.
    return folder.getChildFile (name.trim() + presetFileExtension);
}

bool UserPresets::exists (const juce::String& name) const
{
    // An invalid name yields false before any path is built from it.
    return checkName (name).isEmpty() && fileFor (name).existsAsFile();
}

juce::String UserPresets::checkName (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return "a preset needs a name";
    if (trimmed.length() > maxNameLength)
        return "a preset's name can have at most " + juce::String (maxNameLength) + " characters";
    if (trimmed.startsWithChar ('.'))
        return "a preset's name cannot start with a dot";

    // Separators would reach outside the folder; the others are refused by some file systems.
    for (const auto c : trimmed)
        if (c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c))
            return "a preset's name cannot contain / \\ : * ? \" < > | or control characters";

    return {};
}

juce::String UserPresets::save (const juce::String& name, const juce::String& description, const Settings& settings, bool overwrite)
{
    if (const auto problem = checkName (name); problem.isNotEmpty())
        return problem;

    const auto target = fileFor (name);
    // When overwriting is allowed, an existing target still has to be a file, which the next check
    // enforces.
    if (target.exists() && ! overwrite)
        return "a preset named \"" + name.trim() + "\" already exists";
    if (target.isDirectory())
        return "\"" + target.getFullPathName() + "\" is a folder";

    // Also succeeds when the folder already exists.
    if (const auto created = folder.createDirectory(); created.failed())
        return "cannot create the preset folder " + folder.getFullPathName() + ": " + created.getErrorMessage();

    const auto block = writePresetBlock ({ name.trim(), description, settings });

    // Written in full beside the target, then moved over it: a full disk or a read-only folder
    // leaves an older preset as it was.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::putNumbersInBrackets);
    // Counts as written only if the stream opened, the whole block went in, and the flush left no
    // error status.
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile());
        written = out.openedOk() && out.write (block.getData(), block.getSize());
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    // A TemporaryFile that was not moved over the target is deleted when it goes out of scope.
    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return "cannot write to the preset folder " + folder.getFullPathName() + " (is it writable?)";

    return {};
}

juce::String UserPresets::rename (const juce::String& from, const juce::String& to)
{
    if (const auto problem = checkName (to); problem.isNotEmpty())
        return problem;
    if (! exists (from))
        return "there is no preset named \"" + from + "\"";

    // Both names are already valid here: `to` by checkName, and `from` because exists checks it.
    const auto source = fileFor (from), target = fileFor (to);
    std::error_code error;
    const auto sourcePath = std::filesystem::path (source.getFullPathName().toStdString());
    const auto targetPath = std::filesystem::path (target.getFullPathName().toStdString());

    // Where the file system ignores case, "drums" and "Drums" are one file: renaming it is fine.
    if (target.exists() && ! std::filesystem::equivalent (sourcePath, targetPath, error))
        return "a preset named \"" + to.trim() + "\" already exists";

    // A user preset's name is its file's name, so a rename is a move of the file, nothing more.
    std::filesystem::rename (sourcePath, targetPath, error);
    // On success the call clears the error, so anything left in it came from the rename itself.
    if (error)
        return "cannot rename " + source.getFullPathName() + ": " + juce::String (error.message());

    return {};
}

juce::String UserPresets::remove (const juce::String& name)
{
    if (! exists (name))
        return "there is no preset named \"" + name + "\"";

    // exists has already checked the name, so deleteFile never gets a path built from an invalid
    // one.
    if (! fileFor (name).deleteFile())
        return "cannot delete " + fileFor (name).getFullPathName() + " (is the folder writable?)";

    return {};
}

PresetReadResult UserPresets::load (const juce::String& name, const Settings& base) const
{
    if (const auto problem = checkName (name); problem.isNotEmpty())
        return { {}, problem };

    const auto file = fileFor (name);
    // A real preset is about two kilobytes; anything far larger is not one.
    constexpr juce::int64 maxPresetBytes = 1 << 20;
    juce::MemoryBlock data;

    if (! file.existsAsFile())
        return { {}, "there is no preset named \"" + name + "\"" };
    if (file.getSize() > maxPresetBytes || ! file.loadFileAsData (data))
        return { {}, "cannot read " + file.getFullPathName() };

    auto read = readPresetBlock (data.getData(), data.getSize(), base);
    // The name is taken from the file, not from the preset attribute inside it, so a renamed file
    // loads under its new name.
    if (read.preset.has_value())
        read.preset->name = name.trim();
    else
        read.error = "\"" + name + "\": " + read.error;

    return read;
}

} // namespace tarvock
