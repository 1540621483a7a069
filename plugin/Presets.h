#pragma once

#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <vector>

namespace tarvock
{

/** The sound's settings: the 36 continuous parameters (band amounts, release, gating and the two
    mixes), in the host's order. Presets, the A/B slots and undo hold exactly these; solo, bypass
    and the view are left as they are. */
constexpr int numSettings = 36;

struct Settings
{
    std::array<float, numSettings> values {};

    bool operator== (const Settings& other) const noexcept { return values == other.values; }
    bool operator!= (const Settings& other) const noexcept { return ! operator== (other); }
};

/** The table entries of the settings, in the order of Settings::values. */
const std::vector<const ParameterSpec*>& settingSpecs();

/** Every setting at its default. */
Settings defaultSettings();

/** A named starting point. */
struct Preset
{
    juce::String name;
    juce::String description;
    Settings settings;
};

/** The version written into preset files; a file from a later version is refused, since it may
    mean something this one cannot reproduce. */
constexpr int presetFormatVersion = 1;

/** A preset file is a saved state that holds the settings only, with the preset's name, its
    description and the format version on the top element. Writes one. */
juce::MemoryBlock writePresetBlock (const Preset&);

/** Reads a preset (or any saved state: its settings are taken). Settings the block leaves out
    keep their value in `base`; values out of range are brought into it. On failure the answer
    has no preset and a message for people; nothing has been changed. */
struct PresetReadResult
{
    std::optional<Preset> preset;
    juce::String error;
};
PresetReadResult readPresetBlock (const void* data, size_t size, const Settings& base);

/** True when a state element is a preset (its settings alone) rather than a whole session. */
bool isPresetElement (const juce::XmlElement&);

/** False for a preset of a later format than this version reads. */
bool isSupportedPresetVersion (const juce::XmlElement&);

/** The presets that ship with the plug-in, in menu order. */
const std::vector<Preset>& factoryPresets();

/** The folder of user presets: on Linux $XDG_DATA_HOME/Tarvock/Presets (by default
    ~/.local/share/Tarvock/Presets), the platform's application data folder elsewhere. */
juce::File userPresetFolder();

/** File name extension of preset files. */
constexpr const char* presetFileExtension = ".tarvockpreset";

/** The user presets in one folder: list, save, rename, delete. Every answer that can fail is a
    message for people (empty on success), and a failure leaves every file as it was. Message
    thread (or any single thread). */
class UserPresets
{
public:
    explicit UserPresets (juce::File presetFolder = userPresetFolder()) : folder (std::move (presetFolder)) {}

    const juce::File& getFolder() const noexcept { return folder; }

    /** Names of the presets in the folder, sorted as people sort (case-insensitive, numbers by
        value). */
    juce::StringArray names() const;

    juce::File fileFor (const juce::String& name) const;
    bool exists (const juce::String& name) const;

    /** Why a name cannot be a preset's name, or empty when it can: not empty, no path separators
        or characters file systems refuse, not starting with a dot, at most 64 characters. */
    static juce::String checkName (const juce::String& name);

    /** Saves the settings under a name; an existing preset is replaced only when overwrite is
        set (otherwise the answer says it exists). Written beside and moved into place, so a
        failed save leaves an older file intact. */
    juce::String save (const juce::String& name, const juce::String& description, const Settings&, bool overwrite);

    juce::String rename (const juce::String& from, const juce::String& to);
    juce::String remove (const juce::String& name);

    /** Reads one preset; the preset's name is its file's name. */
    PresetReadResult load (const juce::String& name, const Settings& base) const;

private:
    juce::File folder;
};

} // namespace tarvock
