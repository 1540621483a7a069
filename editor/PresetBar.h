#pragma once

#include "plugin/PluginProcessor.h"
#include "plugin/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvock
{

/** The header's preset controls: previous and next arrows around a box that shows the active
    slot's preset (with a mark once its settings have been changed) and opens the preset menu,
    then the A and B slot buttons. Vector-drawn with the embedded faces, so it stays sharp at
    every zoom. Talks to the processor's settings manager; user presets are files in the user's
    preset folder. Message thread only. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (TarvockAudioProcessor&, UserPresets = UserPresets {});
    ~PresetBar() override;

    /** Called from the editor's timer: repaints only when what is shown has changed. */
    void refresh();

    /** The text the box shows: the preset's name, "*" after it once changed. */
    juce::String displayedName() const;

    /** Menu item IDs, fixed so tests and key handlers can name them. */
    enum MenuItem
    {
        defaultSettingsItem = 1,
        saveItem, renameItem, deleteItem, openFolderItem,
        copyAToBItem, copyBToAItem, undoItem, redoItem,
        firstFactoryItem = 100,
        firstUserItem = 1000
    };

    juce::PopupMenu makeMenu();
    /** Opens the menu under the name, as a click on it does. */
    void showMenu();
    void menuItemChosen (int itemID);

    /** Steps through the default settings, the factory presets and the user's presets, by
        delta (+1 next, -1 previous), wrapping around. */
    void step (int delta);

    /** The dialogs' work without the dialogs, for the keyboard and the tests: each answers a
        message for people, empty on success. Saving over an existing preset needs overwrite. */
    juce::String saveAs (const juce::String& name, bool overwrite);
    juce::String renameCurrent (const juce::String& newName);
    juce::String deleteCurrent();
    juce::String loadUser (const juce::String& name);

    UserPresets& getUserPresets() noexcept { return userPresets; }

    /** For assistive technology: a combo box whose value is the name shown, whose press opens the
        menu. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Where the message of the last failed action went (a dialog on screen; tests read it). */
    const juce::String& getLastMessage() const noexcept { return lastMessage; }

private:
    struct Shown
    {
        juce::String name;
        int slot = 0;
        bool canUndo = false;

        bool operator!= (const Shown& o) const { return name != o.name || slot != o.slot || canUndo != o.canUndo; }
    };

    Shown currentlyShown() const;
    bool currentIsUserPreset() const;

    void askForName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> then);
    void confirm (const juce::String& title, const juce::String& message, const juce::String& yes, std::function<void()> then);
    void tell (const juce::String& message);
    void dismissDialog();

    TarvockAudioProcessor& processor;
    SettingsManager& settings;
    UserPresets userPresets;

    juce::Rectangle<int> previousArea, nameArea, nextArea;
    std::array<juce::Rectangle<int>, 2> slotAreas;

    juce::Typeface::Ptr textTypeface, monoTypeface;
    Shown shown;
    juce::String lastMessage;
    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace tarvock
