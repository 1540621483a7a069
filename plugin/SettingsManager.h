#pragma once

#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace tarvock
{

/** What the user does with the sound's settings as a whole: the preset they started from (and
    whether they have changed it since), two A/B slots, and undo/redo over their own changes.

    The active slot's settings are the parameters themselves, so hosts, automation and the
    renderer always see the active slot; the other slot is held here and saved with the state.

    Undo records what the user does: a knob drag (one gesture), a typed value, a preset load, an
    A/B switch or copy. Changes without a gesture (host automation, a restored session) are not
    recorded, and no history is saved. Everything here runs on the message thread; the only
    call that may come from elsewhere, a parameter's value notification, is ignored. */
class SettingsManager : private juce::AudioProcessorParameter::Listener
{
public:
    explicit SettingsManager (juce::AudioProcessorValueTreeState&);
    ~SettingsManager() override;

    /** The settings the parameters hold now. */
    Settings current() const;

    // Presets
    /** Loads a preset into the active slot, as one undo step. */
    void loadPreset (const Preset&);
    /** The active slot's preset name (empty before any preset was loaded or saved). */
    juce::String presetName() const { return slots[(size_t) active].presetName; }
    /** True when the active slot's settings differ from the preset they were loaded from. */
    bool isModified() const;
    /** The current settings were saved as a preset of this name: it becomes the reference. */
    void markSaved (const juce::String& name);
    /** A user preset was renamed: slots that show it follow. */
    void presetRenamed (const juce::String& from, const juce::String& to);

    // A/B
    int activeSlot() const noexcept { return active; }
    /** Makes the other slot the active one (one undo step); nothing when it already is. */
    void selectSlot (int slot);
    /** Copies one slot's settings and preset name into the other (one undo step). */
    void copySlot (int from, int to);
    Settings slotSettings (int slot) const;
    juce::String slotPresetName (int slot) const { return slots[(size_t) juce::jlimit (0, 1, slot)].presetName; }

    // Undo
    bool undo();
    bool redo();
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    void clearHistory() { history.clearUndoHistory(); }

    // State
    /** Adds the slots and preset names to a state's top element. */
    void writeState (juce::XmlElement& state) const;
    /** Takes what writeState added out of a state that is about to be restored. */
    void takeState (juce::XmlElement& state);
    /** After the parameters adopted the state: a session brings its slots back; a state from
        before the slots opens with both slots equal; a preset fills the active slot and keeps
        the other. The history starts afresh. */
    void finishRestore();

private:
    struct Slot
    {
        Settings settings;
        juce::String presetName;
        Settings reference;
        bool hasReference = false;

        bool operator== (const Slot& o) const
        {
            return settings == o.settings && presetName == o.presetName && reference == o.reference && hasReference == o.hasReference;
        }
    };

    /** Everything undo brings back: both slots and which is active. */
    struct Snapshot
    {
        int active = 0;
        std::array<Slot, 2> slots;

        bool operator== (const Snapshot& o) const { return active == o.active && slots == o.slots; }
        bool operator!= (const Snapshot& o) const { return ! operator== (o); }
    };

    class Step;

    Snapshot snapshot() const;
    /** Brings back a snapshot, undoing or redoing the step from `from`. */
    void restore (const Snapshot& target, const Snapshot& from);
    /** Sets the parameters that differ, each as a gesture, so hosts hear of it as of a user's change. */
    void applySettings (const Settings&);
    void record (const Snapshot& before);

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<juce::RangedAudioParameter*> settingParameters;
    std::vector<const std::atomic<float>*> settingValues;
    juce::UndoManager history;

    std::array<Slot, 2> slots;
    int active = 0;

    int openGestures = 0;
    Snapshot beforeGesture;
    bool applying = false;

    // Read from a state by takeState, used by finishRestore.
    struct PendingRestore
    {
        bool isPreset = false, hasSlots = false;
        int active = 0;
        Slot activeSlot, otherSlot;
        bool otherModified = false, activeModified = false;
        std::array<bool, numSettings> otherRead {};
    };
    PendingRestore pending;

    JUCE_DECLARE_NON_COPYABLE (SettingsManager)
};

} // namespace tarvock
