/*
 * Draws and drives the preset strip: two arrow boxes around a name box, then the A and B slot
 * boxes. resized lays out the rectangles, and paint and mouseDown both use them. Clicks, menu
 * choices and accessibility actions all lead into step, showMenu or menuItemChosen, which act on
 * the processor and its SettingsManager, and each path ends in refresh. refresh repaints only when
 * the cached Shown value differs. Saving, renaming and deleting go through the single AlertWindow
 * held in dialog, whose callbacks re-check the bar through SafePointer before calling saveAs,
 * renameCurrent or deleteCurrent. Any failure message goes to tell.
 */
#include "editor/PresetBar.h"

#include "assets/Assets.h"
#include "ui/ReadOnlyText.h"

namespace tarvock
{

namespace
{
    const juce::Colour boxColour (0xff0c0d0f);
    const juce::Colour edgeColour (0xff44474d);
    const juce::Colour textColour (0xffd9dbde);
    const juce::Colour dimTextColour (0xff8a8e95);
    const juce::Colour accentColour (0xffe0312b);   // the title bar's red
    const juce::Colour litSlotColour (0xe633ffff);  // the readouts' cyan

    constexpr float nameFontHeight = 13.0f;
    constexpr float slotFontHeight = 13.0f;
    constexpr int arrowWidth = 20, slotWidth = 24, gap = 4;

    // Shown, dimmed, when the settings carry no preset name, both in paint and in the accessible
    // value from displayedName.
    const juce::String noPresetText { "No preset" };

    // The area is pulled in half a pixel so the one-pixel outline falls on pixel centres inside
    // it; lit swaps the grey edge for a faded cyan one.
    void drawBox (juce::Graphics& g, juce::Rectangle<int> area, bool lit)
    {
        const auto r = area.toFloat().reduced (0.5f);
        g.setColour (boxColour);
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (lit ? litSlotColour.withAlpha (0.7f) : edgeColour);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }

    // A filled triangle 7 pixels wide and 9 tall, centred in the area, pointing right or left.
    void drawArrow (juce::Graphics& g, juce::Rectangle<int> area, bool pointsRight)
    {
        const auto c = area.toFloat().getCentre();
        juce::Path p;
        const float w = 3.5f, h = 4.5f;
        if (pointsRight)
            p.addTriangle (c.x - w, c.y - h, c.x - w, c.y + h, c.x + w, c.y);
        else
            p.addTriangle (c.x + w, c.y - h, c.x + w, c.y + h, c.x - w, c.y);
        g.setColour (textColour);
        g.fillPath (p);
    }
}

PresetBar::PresetBar (TarvockAudioProcessor& p, UserPresets presets)
    : processor (p),
      settings (p.getSettings()),
      userPresets (std::move (presets)),
      textTypeface (assets::createTextTypeface()),
      monoTypeface (assets::createMonoTypeface())
{
    setComponentID ("presets");
    setTitle ("Preset");
    setDescription ("The preset the settings came from, marked with a star once changed; the arrows step through "
                    "the presets, A and B switch between two sets of settings.");
    // Seeded with what is on screen now, so the first refresh repaints only after a real change.
    shown = currentlyShown();
}

PresetBar::~PresetBar()
{
    // An open dialog is closed with result 0, the Cancel button's value, so its callback never
    // acts as if OK or the confirming button was pressed.
    if (dialog != nullptr)
        dialog->exitModalState (0);
}

juce::String PresetBar::displayedName() const
{
    const auto name = settings.presetName();
    if (name.isEmpty())
        return noPresetText;
    // The mark follows a space, as in "Lead *", so a change of the modified flag alone makes the
    // string, and therefore Shown, differ.
    return settings.isModified() ? name + " *" : name;
}

PresetBar::Shown PresetBar::currentlyShown() const
{
    return { displayedName(), settings.activeSlot(), settings.canUndo() };
}

void PresetBar::refresh()
{
    // Only on a difference does it repaint and send valueChanged, so assistive technology
    // announces a new name once rather than on every timer tick.
    if (const auto now = currentlyShown(); now != shown)
    {
        shown = now;
        repaint();

        if (auto* handler = getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

// Laid out from the right: with a bar 300 pixels wide, B takes x 276 to 300, A 250 to 274, an
// 8-pixel gap follows, the arrows take 0 to 20 and 222 to 242, and the name box is what remains
// between them less 2 pixels each side, 22 to 220.
void PresetBar::resized()
{
    auto area = getLocalBounds();
    slotAreas[1] = area.removeFromRight (slotWidth);
    area.removeFromRight (2);
    slotAreas[0] = area.removeFromRight (slotWidth);
    area.removeFromRight (gap * 2);
    previousArea = area.removeFromLeft (arrowWidth);
    nextArea = area.removeFromRight (arrowWidth);
    area.removeFromLeft (2);
    area.removeFromRight (2);
    nameArea = area;
}

void PresetBar::paint (juce::Graphics& g)
{
    drawBox (g, previousArea, false);
    drawArrow (g, previousArea, false);
    drawBox (g, nextArea, false);
    drawArrow (g, nextArea, true);

    drawBox (g, nameArea, false);
    const auto name = settings.presetName();
    const auto modified = settings.isModified();
    // Leaves 8 pixels of padding on each side of the name box for the text.
    auto textArea = nameArea.reduced (8, 0);

    // The name, and right after it the mark of a change; a long name is shortened, never the mark.
    const auto font = assets::makeFont (textTypeface, nameFontHeight);
    g.setFont (font);
    const auto shownName = name.isEmpty() ? noPresetText : name;
    // The mark's width plus one, or zero when unmodified. With a 182-pixel text area, a 12-pixel
    // mark and a 250-pixel name, nameWidth is min (182 - 12 - 10, 251) = 160, so the name is
    // ellipsised and the mark still fits after it; a short name keeps its own width plus one.
    const auto markWidth = modified ? juce::roundToInt (font.getStringWidthFloat (" *")) + 1 : 0;
    const auto nameWidth = juce::jmin (textArea.getWidth() - markWidth - 10, juce::roundToInt (font.getStringWidthFloat (shownName)) + 1);

    // The placeholder text is dimmed so it does not read as a preset name.
    g.setColour (name.isEmpty() ? dimTextColour : textColour);
    g.drawText (shownName, textArea.withWidth (nameWidth), juce::Justification::centredLeft, true);

    if (modified)
    {
        g.setColour (accentColour);
        // Drawn at the right edge of the name's own box, not the text area's, so it sits just
        // after the name.
        g.drawText (" *", textArea.withX (textArea.getX() + nameWidth).withWidth (markWidth), juce::Justification::centredLeft, false);
    }

    // A small down-pointing mark says the box opens a menu.
    {
        // A 6-by-3 triangle tucked 6 pixels from the right edge and 5 from the bottom of the name
        // box.
        const auto c = juce::Point<float> ((float) nameArea.getRight() - 6.0f, (float) nameArea.getBottom() - 5.0f);
        juce::Path p;
        p.addTriangle (c.x - 3.0f, c.y - 2.0f, c.x + 3.0f, c.y - 2.0f, c.x, c.y + 1.0f);
        g.setColour (dimTextColour);
        g.fillPath (p);
    }

    g.setFont (assets::makeFont (monoTypeface, slotFontHeight));
    for (int slot = 0; slot < 2; ++slot)
    {
        // The active slot gets a cyan outline and letter; the other keeps the grey edge and dim
        // letter.
        const bool lit = settings.activeSlot() == slot;
        drawBox (g, slotAreas[(size_t) slot], lit);
        g.setColour (lit ? litSlotColour : dimTextColour);
        g.drawText (slot == 0 ? "A" : "B", slotAreas[(size_t) slot], juce::Justification::centred, false);
    }
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    // The areas from resized do not overlap, so at most one branch matches; a click in the gaps
    // between them only runs the refresh.
    if (previousArea.contains (at))
        step (-1);
    else if (nextArea.contains (at))
        step (1);
    else if (nameArea.contains (at))
        showMenu();
    else if (slotAreas[0].contains (at))
        settings.selectSlot (0);
    else if (slotAreas[1].contains (at))
        settings.selectSlot (1);

    // Refreshing here shows a slot change at once instead of at the next timer tick; for the menu
    // it runs before any choice, since showMenu returns immediately.
    refresh();
}

namespace
{
    // Presents the bar as a combo box: both press and showMenu open the menu, and the value text
    // is read from displayedName, the same string refresh compares.
    class PresetBarAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit PresetBarAccessibilityHandler (PresetBar& b)
            : AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                    juce::AccessibilityActions()
                                        .addAction (juce::AccessibilityActionType::press, [&b] { b.showMenu(); })
                                        .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showMenu(); }),
                                    Interfaces { std::make_unique<ReadOnlyText> ([&b] { return b.displayedName(); }) })
        {
        }
    };
}

std::unique_ptr<juce::AccessibilityHandler> PresetBar::createAccessibilityHandler()
{
    return std::make_unique<PresetBarAccessibilityHandler> (*this);
}

// False when there is no preset name, and false for a default or factory name unless a user file
// of that name exists.
bool PresetBar::currentIsUserPreset() const
{
    const auto name = settings.presetName();
    return name.isNotEmpty() && userPresets.exists (name);
}

// Item IDs come from MenuItem: fixed actions take 1 to 9, factory preset i takes 100 + i and user
// preset i takes 1000 + i, and menuItemChosen reverses the same arithmetic. Entries whose name
// equals the current preset name are ticked.
juce::PopupMenu PresetBar::makeMenu()
{
    const auto current = settings.presetName();
    juce::PopupMenu menu;

    menu.addItem (defaultSettingsItem, "Default settings", true, current == "Default");

    menu.addSectionHeader ("Factory");
    const auto& factory = factoryPresets();
    for (size_t i = 0; i < factory.size(); ++i)
        menu.addItem (firstFactoryItem + (int) i, factory[i].name, true, factory[i].name == current);

    menu.addSectionHeader ("User");
    const auto names = userPresets.names();
    // User presets appear in the order names() gives, the same order step walks through after the
    // factory list.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (firstUserItem + i, names[i], true, names[i] == current);
    if (names.isEmpty())
        menu.addItem (-1, "(none yet)", false);

    menu.addSeparator();
    menu.addItem (saveItem, "Save...");
    // Rename and Delete are enabled only when the current name belongs to a user preset file.
    menu.addItem (renameItem, "Rename...", currentIsUserPreset());
    menu.addItem (deleteItem, "Delete", currentIsUserPreset());
    menu.addItem (openFolderItem, "Open folder");

    menu.addSeparator();
    menu.addItem (copyAToBItem, "Copy A to B");
    menu.addItem (copyBToAItem, "Copy B to A");

    menu.addSeparator();
   #if JUCE_MAC
    // Only labels shown beside the entries; the menu itself binds no keys.
    const juce::String undoKeys { "Cmd+Z" }, redoKeys { "Shift+Cmd+Z" };
   #else
    const juce::String undoKeys { "Ctrl+Z" }, redoKeys { "Ctrl+Shift+Z" };
   #endif
    // Built as Item objects because the shortcut text has to be set on each entry.
    juce::PopupMenu::Item undo ("Undo");
    undo.itemID = undoItem;
    undo.isEnabled = settings.canUndo();
    undo.shortcutKeyDescription = undoKeys;
    menu.addItem (undo);
    juce::PopupMenu::Item redo ("Redo");
    redo.itemID = redoItem;
    redo.isEnabled = settings.canRedo();
    redo.shortcutKeyDescription = redoKeys;
    menu.addItem (redo);

    return menu;
}

void PresetBar::showMenu()
{
    juce::Component::SafePointer<PresetBar> safeThis (this);
    // Asynchronous, so this returns before any choice is made. The callback holds a SafePointer
    // because the bar may be deleted while the menu is open, and it ignores 0, which a dismissed
    // menu yields.
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (nameArea)),
                              [safeThis] (int item)
                              {
                                  if (safeThis != nullptr && item > 0)
                                      safeThis->menuItemChosen (item);
                              });
}

void PresetBar::menuItemChosen (int item)
{
    const auto& factory = factoryPresets();

    // Loaded under the name "Default", the name that makeMenu ticks and that step looks up at
    // index 0.
    if (item == defaultSettingsItem)
    {
        processor.loadPreset ({ "Default", {}, defaultSettings() });
    }
    else if (item >= firstUserItem)
    {
        const auto names = userPresets.names();
        // The offset is checked against the names as they are read now, so an ID past the end does
        // nothing.
        if (juce::isPositiveAndBelow (item - firstUserItem, names.size()))
            if (const auto error = loadUser (names[item - firstUserItem]); error.isNotEmpty())
                tell (error);
    }
    else if (item >= firstFactoryItem)
    {
        if (juce::isPositiveAndBelow (item - firstFactoryItem, (int) factory.size()))
            processor.loadPreset (factory[(size_t) (item - firstFactoryItem)]);
    }
    else if (item == saveItem)
    {
        const auto current = settings.presetName();
        juce::Component::SafePointer<PresetBar> safeThis (this);
        // Offers the current name only when it is a user preset, so saving from a factory preset
        // starts with an empty field.
        askForName ("Save preset", currentIsUserPreset() ? current : juce::String(), [safeThis] (juce::String name)
        {
            if (safeThis == nullptr)
                return;

            // A new name is saved at once; an existing one asks first, and only the confirmed path
            // passes overwrite true.
            if (! safeThis->userPresets.exists (name))
            {
                if (const auto error = safeThis->saveAs (name, false); error.isNotEmpty())
                    safeThis->tell (error);
                return;
            }

            safeThis->confirm ("Replace preset", "A preset named \"" + name.trim() + "\" already exists. Replace it?", "Replace",
                               [safeThis, name]
                               {
                                   if (safeThis != nullptr)
                                       if (const auto error = safeThis->saveAs (name, true); error.isNotEmpty())
                                           safeThis->tell (error);
                               });
        });
    }
    else if (item == renameItem)
    {
        juce::Component::SafePointer<PresetBar> safeThis (this);
        askForName ("Rename preset", settings.presetName(), [safeThis] (juce::String name)
        {
            if (safeThis != nullptr)
                if (const auto error = safeThis->renameCurrent (name); error.isNotEmpty())
                    safeThis->tell (error);
        });
    }
    else if (item == deleteItem)
    {
        juce::Component::SafePointer<PresetBar> safeThis (this);
        confirm ("Delete preset", "Delete the preset \"" + settings.presetName() + "\"? This cannot be undone.", "Delete", [safeThis]
        {
            if (safeThis != nullptr)
                if (const auto error = safeThis->deleteCurrent(); error.isNotEmpty())
                    safeThis->tell (error);
        });
    }
    else if (item == openFolderItem)
    {
        // Created first, so the file manager has something to show.
        const auto& folder = userPresets.getFolder();
        if (const auto created = folder.createDirectory(); created.failed())
            tell ("Cannot create the preset folder " + folder.getFullPathName() + ": " + created.getErrorMessage());
        else if (! folder.startAsProcess())
            tell ("Cannot open " + folder.getFullPathName() + " in a file manager.");
    }
    else if (item == copyAToBItem)
    {
        settings.copySlot (0, 1);
    }
    else if (item == copyBToAItem)
    {
        settings.copySlot (1, 0);
    }
    else if (item == undoItem)
    {
        settings.undo();
    }
    else if (item == redoItem)
    {
        settings.redo();
    }

    // Every choice ends here; the dialog paths refresh again later, from saveAs, renameCurrent or
    // deleteCurrent once the work is done.
    refresh();
}

void PresetBar::step (int delta)
{
    // One list: the defaults, the factory presets, then the user's.
    juce::StringArray names { "Default" };
    for (const auto& preset : factoryPresets())
        names.add (preset.name);
    const auto user = userPresets.names();
    const auto numFixed = names.size();
    names.addArray (user);

    const auto at = names.indexOf (settings.presetName());
    // With "Default", 3 factory and 2 user presets, names has 6 entries and numFixed is 4. From
    // index 0, -1 wraps to (0 - 1 + 6) % 6 = 5, the second user preset. An unknown name (at = -1)
    // starts at index 0 going forward, or at 5 going back.
    const auto next = at < 0 ? (delta > 0 ? 0 : names.size() - 1) : (at + delta + names.size()) % names.size();

    // Index 0 maps to defaultSettingsItem and index k below numFixed to firstFactoryItem + k - 1
    // (index 2 gives 101, factory[1]); user entries are loaded by name. indexOf finds the first
    // match, so a user name equal to a factory name lands on the factory entry.
    if (next == 0)
        menuItemChosen (defaultSettingsItem);
    else if (next < numFixed)
        menuItemChosen (firstFactoryItem + next - 1);
    else if (const auto error = loadUser (names[next]); error.isNotEmpty())
        tell (error);

    refresh();
}

juce::String PresetBar::loadUser (const juce::String& name)
{
    // Settings a damaged or partial file leaves out keep what the preset is loaded over.
    auto read = userPresets.load (name, settings.current());
    // When nothing could be read, the processor is left untouched and the reason comes back
    // wrapped in a full sentence.
    if (! read.preset.has_value())
        return "The preset cannot be loaded: " + read.error + ". Nothing was changed.";

    processor.loadPreset (*read.preset);
    return {};
}

juce::String PresetBar::saveAs (const juce::String& name, bool overwrite)
{
    // Overwriting is refused by the store unless overwrite is true; the store's reason is wrapped
    // into the returned message.
    if (const auto error = userPresets.save (name, {}, settings.current(), overwrite); error.isNotEmpty())
        return "The preset was not saved: " + error + ".";

    // The settings are told the trimmed name, the same form the replace prompt shows.
    settings.markSaved (name.trim());
    refresh();
    return {};
}

juce::String PresetBar::renameCurrent (const juce::String& newName)
{
    const auto from = settings.presetName();
    if (const auto error = userPresets.rename (from, newName); error.isNotEmpty())
        return "The preset was not renamed: " + error + ".";

    // The settings learn both the old name and the trimmed new one, but only after the file rename
    // succeeded.
    settings.presetRenamed (from, newName.trim());
    refresh();
    return {};
}

juce::String PresetBar::deleteCurrent()
{
    // Only the stored file is removed; nothing here changes the settings' preset name.
    if (const auto error = userPresets.remove (settings.presetName()); error.isNotEmpty())
        return "The preset was not deleted: " + error + ".";

    refresh();
    return {};
}

void PresetBar::askForName (const juce::String& title, const juce::String& initial, std::function<void (juce::String)> then)
{
    auto* parent = getTopLevelComponent();
    // Replaces any dialog still held in dialog; the bar owns the window until dismissDialog hands
    // it off.
    dialog = std::make_unique<juce::AlertWindow> (title, "Name:", juce::MessageBoxIconType::NoIcon, parent);
    dialog->addTextEditor ("name", initial);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Inside the plug-in's own window, where every host shows it.
    parent->addAndMakeVisible (*dialog);
    // Centred on the top-level component, whose child it has just become.
    dialog->setCentrePosition (parent->getLocalBounds().getCentre());

    juce::Component::SafePointer<PresetBar> safeThis (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, then] (int result)
    {
        // Both checks are needed: the bar may be gone, and the dialog may already have been
        // released.
        if (safeThis == nullptr || safeThis->dialog == nullptr)
            return;

        // The text is read before dismissing, which releases the window. Dismissing before calling
        // then matters because then may open the replace prompt, which assigns a new window to
        // dialog; dismissing afterwards would release that new one instead.
        const auto name = safeThis->dialog->getTextEditorContents ("name");
        safeThis->dismissDialog();

        if (result == 1)
            then (name);
    }));

    // Ready for typing, with any old name selected so typing replaces it.
    if (auto* field = dialog->getTextEditor ("name"))
    {
        field->grabKeyboardFocus();
        field->selectAll();
    }
}

void PresetBar::confirm (const juce::String& title, const juce::String& message, const juce::String& yes, std::function<void()> then)
{
    auto* parent = getTopLevelComponent();
    // Same shape as askForName without the text field; yes is the confirming button's label and
    // returns 1.
    dialog = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::QuestionIcon, parent);
    dialog->addButton (yes, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    parent->addAndMakeVisible (*dialog);
    dialog->setCentrePosition (parent->getLocalBounds().getCentre());

    juce::Component::SafePointer<PresetBar> safeThis (this);
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, then] (int result)
    {
        if (safeThis == nullptr)
            return;

        // Dismissed before then runs, for the same reason as in askForName.
        safeThis->dismissDialog();
        if (result == 1)
            then();
    }));
}

// Releasing the pointer at once also leaves dialog empty, so a dialog opened by the caller's next
// step is stored there and not released.
void PresetBar::dismissDialog()
{
    // The window is still inside its own callback: it goes once that has returned.
    if (auto* finished = dialog.release())
        juce::MessageManager::callAsync ([finished] { delete finished; });
}

void PresetBar::tell (const juce::String& message)
{
    // Kept before the box is shown, so getLastMessage reports the failure even though the box
    // itself is asynchronous.
    lastMessage = message;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tarvock", message, {}, getTopLevelComponent());
}

} // namespace tarvock
