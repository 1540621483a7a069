/*
 * Keeps two A/B slots of the settings, the preset each started from and an undo history, while the
 * active slot's values live only in the host-visible parameters. User gestures, preset loads and
 * slot switches or copies take a snapshot before the change, apply it through applySettings under
 * the applying flag, and then record one Step. Undo and redo go through restore, which merges the
 * target snapshot with the parameters' current values. For a saved state, writeState adds the slot
 * data, takeState strips it into pending before the parameters restore, and finishRestore must
 * follow; it also clears the history.
 */
#include "plugin/SettingsManager.h"

#include "plugin/StateBlock.h"

namespace tarvock
{

namespace
{
    const juce::Identifier activeSlotKey { "activeSlot" }, presetNameKey { "presetName" }, modifiedKey { "presetModified" };
    const juce::String slotTag { "SLOT" }, paramTag { "PARAM" };
    const juce::Identifier idKey { "id" }, valueKey { "value" };

    constexpr const char* slotLetters[] { "A", "B" };

    // Any out-of-range slot is clamped first, so 5 gives "B" and -1 gives "A".
    juce::String slotLetter (int slot) { return slotLetters[juce::jlimit (0, 1, slot)]; }
}

/** One user action: the snapshot before it and after it. The first perform finds the action
    already done (it is recorded after the fact); later ones redo it. */
class SettingsManager::Step : public juce::UndoableAction
{
public:
    Step (SettingsManager& m, Snapshot beforeStep, Snapshot afterStep)
        : manager (m), before (std::move (beforeStep)), after (std::move (afterStep)) {}

    bool perform() override
    {
        // The first perform comes from record, after the change has already happened, so it only
        // clears the flag. Every later call is a redo and goes through restore.
        if (std::exchange (alreadyDone, false))
            return true;

        // For a redo, `before` is passed as `from`, so only the values the step changed are set
        // again.
        manager.restore (after, before);
        return true;
    }

    bool undo() override
    {
        manager.restore (before, after);
        return true;
    }

    // Each step counts as one unit, so the history's limits count steps, not bytes.
    int getSizeInUnits() override { return 1; }

private:
    SettingsManager& manager;
    Snapshot before, after;
    bool alreadyDone = true;
};

SettingsManager::SettingsManager (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree)
{
    // Index i ties settingParameters, settingValues and Settings::values to the order of
    // settingSpecs().
    for (const auto* spec : settingSpecs())
    {
        auto* parameter = parameters.getParameter (spec->id);
        jassert (parameter != nullptr);
        settingParameters.push_back (parameter);
        settingValues.push_back (parameters.getRawParameterValue (spec->id));
        parameter->addListener (this);
    }

    // A new instance starts from the defaults, which read as a preset of their own.
    for (auto& slot : slots)
    {
        slot.settings = current();
        slot.presetName = "Default";
        // Because the reference equals the settings, a new instance does not read as modified.
        slot.reference = slot.settings;
        slot.hasReference = true;
    }
}

SettingsManager::~SettingsManager()
{
    for (auto* parameter : settingParameters)
        parameter->removeListener (this);
}

Settings SettingsManager::current() const
{
    Settings settings;
    for (size_t i = 0; i < settingParameters.size(); ++i)
        settings.values[i] = settingValues[i]->load (std::memory_order_relaxed);
    return settings;
}

bool SettingsManager::isModified() const
{
    const auto& slot = slots[(size_t) active];
    // A slot with no preset name is never modified. A slot without a reference, such as one
    // restored as modified, always is.
    return slot.presetName.isNotEmpty() && (! slot.hasReference || current() != slot.reference);
}

SettingsManager::Snapshot SettingsManager::snapshot() const
{
    Snapshot s;
    s.active = active;
    s.slots = slots;
    // The stored settings of the active slot can be stale, so the snapshot takes them from the
    // parameters.
    s.slots[(size_t) active].settings = current();
    return s;
}

void SettingsManager::restore (const Snapshot& target, const Snapshot& from)
{
    auto wanted = target.slots[(size_t) target.active].settings;

    // Within one slot only what the step itself changed goes back: a value that automation has
    // moved since stays where the host put it.
    if (target.active == from.active)
    {
        const auto now = current();
        const auto& changed = from.slots[(size_t) from.active].settings;
        // Suppose the step moved value 3 from 0.2 to 0.5. On undo, wanted is 0.2 and changed is
        // 0.5; they differ, so 0.2 goes back. Value 7 was 1.0 both before and after the step, but
        // automation has since moved it to 1.3; because wanted equals changed, it stays at 1.3.
        for (size_t i = 0; i < wanted.values.size(); ++i)
            if (wanted.values[i] == changed.values[i])
                wanted.values[i] = now.values[i];
    }

    slots = target.slots;
    active = target.active;
    // The slots are replaced whole, then the active slot takes the merged values that are actually
    // applied.
    slots[(size_t) active].settings = wanted;
    applySettings (wanted);
}

void SettingsManager::applySettings (const Settings& settings)
{
    // While this guard is set, parameterGestureChanged ignores the gestures sent below, so they
    // are not recorded a second time.
    const juce::ScopedValueSetter<bool> guard (applying, true);
    const auto now = current();

    for (size_t i = 0; i < settingParameters.size(); ++i)
    {
        // Unchanged parameters get no gesture, so the host hears nothing about them.
        if (now.values[i] == settings.values[i])
            continue;

        auto* parameter = settingParameters[i];
        parameter->beginChangeGesture();
        // setValueNotifyingHost takes a normalised value, so the real value is converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (settings.values[i]));
        parameter->endChangeGesture();
    }
}

void SettingsManager::record (const Snapshot& before)
{
    const auto after = snapshot();
    // A drag that ends where it started, or any action that changes nothing, leaves no step.
    if (after == before)
        return;

    // Each step is its own transaction, so one undo takes back exactly one action.
    history.beginNewTransaction();
    history.perform (new Step (*this, before, after));
}

void SettingsManager::parameterGestureChanged (int, bool gestureIsStarting)
{
    // Our own changes (undo, presets, A/B) are recorded as one step by their caller.
    if (applying)
        return;

    if (gestureIsStarting)
    {
        // Overlapping gestures on several parameters are counted. Holding two knobs gives counts
        // 1, 2, 1, 0, which yields one step and one snapshot.
        if (openGestures++ == 0)
            beforeGesture = snapshot();
        return;
    }

    // An end with no matching start leaves the count at zero and records nothing.
    if (openGestures > 0 && --openGestures == 0)
        record (beforeGesture);
}

void SettingsManager::loadPreset (const Preset& preset)
{
    const auto before = snapshot();
    auto& slot = slots[(size_t) active];
    slot.presetName = preset.name;
    // The reference is the preset's own values, set before they are applied.
    slot.reference = preset.settings;
    slot.hasReference = true;
    applySettings (preset.settings);
    slot.settings = current();
    record (before);
}

void SettingsManager::markSaved (const juce::String& name)
{
    auto& slot = slots[(size_t) active];
    slot.presetName = name;
    slot.reference = current();
    slot.hasReference = true;
}

void SettingsManager::presetRenamed (const juce::String& from, const juce::String& to)
{
    // Both slots are checked, so A and B each follow a rename.
    for (auto& slot : slots)
        if (slot.presetName == from)
            slot.presetName = to;
}

void SettingsManager::selectSlot (int slot)
{
    slot = juce::jlimit (0, 1, slot);
    if (slot == active)
        return;

    const auto before = snapshot();
    // The live values of the slot being left are stored, so switching back returns to them.
    slots[(size_t) active].settings = current();
    active = slot;
    applySettings (slots[(size_t) active].settings);
    record (before);
}

void SettingsManager::copySlot (int from, int to)
{
    from = juce::jlimit (0, 1, from);
    to = juce::jlimit (0, 1, to);
    if (from == to)
        return;

    const auto before = snapshot();
    slots[(size_t) active].settings = current();
    // The whole slot is copied, including its name and reference. Because the active slot was
    // refreshed just before, copying from it takes the live values.
    slots[(size_t) to] = slots[(size_t) from];

    // Only the active slot is held in the parameters, so only a copy into it changes them.
    if (to == active)
        applySettings (slots[(size_t) to].settings);

    record (before);
}

Settings SettingsManager::slotSettings (int slot) const
{
    slot = juce::jlimit (0, 1, slot);
    return slot == active ? current() : slots[(size_t) slot].settings;
}

bool SettingsManager::undo()
{
    // A drag still in progress finishes first, so its step is the one taken back.
    return openGestures == 0 && history.undo();
}

bool SettingsManager::redo()
{
    // As with undo, redo returns false while any gesture is open.
    return openGestures == 0 && history.redo();
}

void SettingsManager::writeState (juce::XmlElement& state) const
{
    const auto& activeSlot = slots[(size_t) active];
    // The active slot's values are not written here, because the parameters' own state carries
    // them.
    state.setAttribute (activeSlotKey, slotLetter (active));
    state.setAttribute (presetNameKey, activeSlot.presetName);
    state.setAttribute (modifiedKey, isModified() ? 1 : 0);

    const auto& other = slots[(size_t) (1 - active)];
    auto* slot = state.createNewChildElement (slotTag);
    slot->setAttribute (presetNameKey, other.presetName);
    // This is the same test as isModified, applied to the stored settings of the other slot.
    slot->setAttribute (modifiedKey, other.presetName.isNotEmpty() && (! other.hasReference || other.settings != other.reference) ? 1 : 0);

    for (size_t i = 0; i < settingParameters.size(); ++i)
    {
        auto* child = slot->createNewChildElement (paramTag);
        child->setAttribute (idKey, settingParameters[i]->paramID);
        // Values are written as real values, not normalised ones.
        child->setAttribute (valueKey, (double) other.settings.values[i]);
    }
}

void SettingsManager::takeState (juce::XmlElement& state)
{
    // Resetting pending keeps anything left from an earlier restore out of this one.
    pending = {};
    pending.isPreset = isPresetElement (state);

    if (pending.isPreset)
    {
        // A preset's own attributes describe the file, not the session: they stay out of the tree.
        pending.activeSlot.presetName = state.getStringAttribute ("preset");
        for (const auto* key : { "preset", "description", "presetVersion" })
            state.removeAttribute (key);
        return;
    }

    // Anything other than "B" (trimmed, any case), including a missing attribute, means slot A.
    pending.active = state.getStringAttribute (activeSlotKey).trim().equalsIgnoreCase ("B") ? 1 : 0;
    pending.activeSlot.presetName = state.getStringAttribute (presetNameKey);
    pending.activeModified = state.getBoolAttribute (modifiedKey);
    state.removeAttribute (activeSlotKey);
    state.removeAttribute (presetNameKey);
    state.removeAttribute (modifiedKey);

    // The other slot's values are read as the parameters' own are: missing or damaged values
    // take the active slot's, so nothing outside a range or non-finite gets in.
    if (auto* slot = state.getChildByName (slotTag))
    {
        pending.hasSlots = true;
        pending.otherSlot.presetName = slot->getStringAttribute (presetNameKey);
        pending.otherModified = slot->getBoolAttribute (modifiedKey);

        for (auto* child : slot->getChildWithTagNameIterator (paramTag))
        {
            const auto id = child->getStringAttribute (idKey);
            for (size_t i = 0; i < settingParameters.size(); ++i)
            {
                // Entries with unknown ids or without a value are ignored. For a repeated id, the
                // last readable entry wins.
                if (settingParameters[i]->paramID != id || ! child->hasAttribute (valueKey))
                    continue;

                if (const auto value = readSavedNumber (child->getStringAttribute (valueKey)); value.has_value())
                {
                    const auto& range = settingParameters[i]->getNormalisableRange();
                    // Text that does not start as a number reads as 0 and is then clamped. For
                    // example, 2.5 in a range of 0 to 1 becomes 1 before snapping.
                    pending.otherSlot.settings.values[i] = range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, *value));
                    pending.otherRead[i] = true;
                }
            }
        }
    }

    // Every slot element goes, including stray duplicates, so none reaches the parameter tree.
    while (auto* slot = state.getChildByName (slotTag))
        state.removeChildElement (slot, true);
}

void SettingsManager::finishRestore()
{
    // These are the values the parameters adopted from the state.
    const auto restored = current();

    if (pending.isPreset)
    {
        // A preset from the host's list or file fills the active slot and leaves the other alone.
        auto& slot = slots[(size_t) active];
        slot.settings = restored;
        slot.presetName = pending.activeSlot.presetName;
        slot.reference = restored;
        slot.hasReference = true;
    }
    else
    {
        active = pending.active;

        auto& activeSlot = slots[(size_t) active];
        activeSlot.settings = restored;
        activeSlot.presetName = pending.activeSlot.presetName;
        activeSlot.reference = restored;
        // A slot saved as modified gets no reference, so it stays modified until a preset is
        // loaded or saved, even if its values match.
        activeSlot.hasReference = ! pending.activeModified;

        // A state from before the slots opens with both slots equal.
        auto& other = slots[(size_t) (1 - active)];
        // Copying first gives both slots equal values when there is no slot element, and gives the
        // other slot the active slot's values wherever an entry was unread.
        other = activeSlot;

        if (pending.hasSlots)
        {
            for (size_t i = 0; i < other.settings.values.size(); ++i)
                if (pending.otherRead[i])
                    other.settings.values[i] = pending.otherSlot.settings.values[i];

            other.presetName = pending.otherSlot.presetName;
            other.reference = other.settings;
            other.hasReference = ! pending.otherModified;
        }
    }

    pending = {};
    // A restore can arrive in the middle of a drag, so the gesture count is reset. The old steps
    // refer to the previous session, so the history is cleared.
    openGestures = 0;
    history.clearUndoHistory();
}

} // namespace tarvock
