#include "editor/PluginEditor.h"

#include "assets/Assets.h"
#include "editor/EditorLayout.h"

#include <cmath>

namespace
{
    const juce::String soloText { "S" };
    const juce::String bypassText { "BYP." };
    const juce::String detailText { "Det." };
    const juce::String notAvailableText { "N/A" };

    /** Gate attenuation (dB) above which the meter names the band's gate as closing. */
    constexpr float gateLabelThresholdDb = 0.01f;
}

TarvockAudioProcessorEditor::TarvockAudioProcessorEditor (TarvockAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : AudioProcessorEditor (p),
      processor (p),
      parameterTree (tree),
      detailBackground (tarvock::assets::decodeImage (tarvock::assets::detailBackground())),
      overviewBackground (tarvock::assets::decodeImage (tarvock::assets::overviewBackground()))
{
    // Read first: every resize below remembers the zoom it ends at.
    const auto storedZoom = processor.getEditorZoom();

    panel.setComponentID ("panel");
    panel.setBounds (0, 0, tarvock::editorWidth, tarvock::editorHeight);
    addAndMakeVisible (panel);

    // Nothing is attached yet, so this lays out the overview; a stored "detail" switches the view
    // when its attachment is created in setupControls.
    setSize (tarvock::editorWidth, tarvock::editorHeight);
    setLookAndFeel (&kelLookAndFeel);
    setupControls();
    setFocusOrder();
    setWantsKeyboardFocus (true);
    setTooltipsShown (processor.getEditorTooltips());

    // A corner to drag (and a host's own resizing), keeping the panel's proportions.
    const auto smallest = tarvock::editorSizeAt (tarvock::minimumZoom);
    const auto largest = tarvock::editorSizeAt (tarvock::maximumZoom);
    setResizable (true, true);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);
    getConstrainer()->setFixedAspectRatio ((double) tarvock::editorWidth / (double) tarvock::editorHeight);

    setZoom (storedZoom);
    startTimer (timerIntervalMs);
}

TarvockAudioProcessorEditor::~TarvockAudioProcessorEditor()
{
    // An open zoom menu draws with this window's look-and-feel, which goes with the window.
    juce::PopupMenu::dismissAllActiveMenus();

    // The look-and-feel objects are members, destroyed after the controls but before the base
    // class: the window must stop referring to them first.
    setLookAndFeel (nullptr);
    stopTimer();
}

void TarvockAudioProcessorEditor::setupControls()
{
    // Not attached yet, so this is off; the detail attachment corrects the view below.
    const auto bandControlsVisible = detailButton.button.getToggleState();

    for (int band = 0; band < tarvock::numBands; ++band)
        setupSlider (compSliders[(size_t) band], bandControlsVisible, kelLookAndFeelBig, tarvock::ParamIDs::comp (band));
    for (int band = 0; band < tarvock::numBands; ++band)
        setupSlider (satSliders[(size_t) band], bandControlsVisible, kelLookAndFeelBig, tarvock::ParamIDs::sat (band));

    setupSlider (releaseSlider, true, kelLookAndFeel, tarvock::ParamIDs::release);
    setupSlider (floorSlider, true, kelLookAndFeel, tarvock::ParamIDs::floor);
    setupSlider (compMixSlider, true, kelLookAndFeel, tarvock::ParamIDs::compMix);
    setupSlider (satMixSlider, true, kelLookAndFeel, tarvock::ParamIDs::satMix);

    for (int band = 0; band < tarvock::numBands; ++band)
        setupButton (soloButtons[(size_t) band], bandControlsVisible, *this, kelLookAndFeel, soloText, tarvock::ParamIDs::solo (band));

    // The editor listens before the attachments exist, so a stored bypass or detail state is
    // handled by buttonClicked as the attachment sets it.
    setupButton (bypassButton, false, *this, kelLookAndFeelBig, bypassText, tarvock::ParamIDs::bypass);
    setupButton (detailButton, false, *this, kelLookAndFeelBig, detailText, tarvock::ParamIDs::detail);

    panel.addAndMakeVisible (presetBar);

    // Added last, so the meter lies above every other child.
    inputDisplay.setComponentID ("input");
    outputDisplay.setComponentID ("output");
    scrollMeter.setComponentID ("meter");
    panel.addAndMakeVisible (inputDisplay);
    panel.addAndMakeVisible (outputDisplay);
    panel.addAndMakeVisible (scrollMeter);
    scrollMeter.addChangeListener (this);

    panel.addChildComponent (valueEntry);
}

void TarvockAudioProcessorEditor::setFocusOrder()
{
    // Reading order: the global knobs, the band rows left to right, the solo row, the meter.
    // Controls of the view not shown are invisible, so Tab passes them by.
    panel.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    int order = 0;
    for (auto* slot : { &releaseSlider, &floorSlider, &compMixSlider, &satMixSlider })
        slot->slider.setExplicitFocusOrder (++order);
    for (auto& slot : compSliders)
        slot.slider.setExplicitFocusOrder (++order);
    for (auto& slot : satSliders)
        slot.slider.setExplicitFocusOrder (++order);
    for (auto& slot : soloButtons)
        slot.button.setExplicitFocusOrder (++order);
    scrollMeter.setExplicitFocusOrder (++order);
}

void TarvockAudioProcessorEditor::setupSlider (SliderSlot& slot, bool visible, juce::LookAndFeel& look,
                                               const juce::String& parameterID)
{
    auto& slider = slot.slider;

    if (visible)
        slider.setVisible (true);
    panel.addChildComponent (slider);

    // On the panel, so the value popup is zoomed with everything else.
    slider.setPopupDisplayEnabled (true, true, &panel, popupHoverTimeoutMs);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&look);
    slider.setComponentID (parameterID);

    // Takes range, value text and default (double-click, Alt-click) from the parameter; an
    // unknown ID binds nothing.
    slot.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameterTree, parameterID, slider);

    if (const auto* spec = tarvock::findParameterSpec (parameterID))
    {
        slider.setParameter (*spec);
        slider.onTypeValueRequested = [this] (tarvock::ParameterKnob& knob) { valueEntry.show (knob); };
    }
}

void TarvockAudioProcessorEditor::setupButton (ButtonSlot& slot, bool visible, juce::Button::Listener& listener,
                                               juce::LookAndFeel& look, const juce::String& text,
                                               const juce::String& parameterID)
{
    auto& button = slot.button;

    if (visible)
        button.setVisible (true);
    panel.addChildComponent (button);

    button.setLookAndFeel (&look);
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    button.setToggleState (false, juce::dontSendNotification);
    button.addListener (&listener);
    button.setComponentID (parameterID);
    if (const auto* spec = tarvock::findParameterSpec (parameterID))
        button.setParameter (*spec);

    slot.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameterTree, parameterID, button);
}

void TarvockAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Only a sliver the scaled panel leaves uncovered (a host's odd size) is painted here; where
    // the panel lies the editor draws nothing, so at 100 % the window is the panel alone.
    g.excludeClipRegion (panel.getBoundsInParent());
    g.fillAll (juce::Colours::black);
}

void TarvockAudioProcessorEditor::paintPanel (juce::Graphics& g)
{
    const auto detailView = detailButton.button.getToggleState();
    const juce::Image* background = detailView ? &detailBackground : &overviewBackground;

    if (tarvock::assets::wantsLargePictures (g))
    {
        auto& large = detailView ? largeDetailBackground : largeOverviewBackground;
        if (! large.isValid())
            large = tarvock::assets::decodeImage (detailView ? tarvock::assets::detailBackground (true)
                                                             : tarvock::assets::overviewBackground (true));
        if (large.isValid())
            background = &large;
    }

    // The artwork is made for the panel's size; either set is drawn stretched into it.
    if (background->isValid())
        g.drawImage (*background, 0, 0, tarvock::editorWidth, tarvock::editorHeight,
                     0, 0, background->getWidth(), background->getHeight());
}

juce::PopupMenu TarvockAudioProcessorEditor::makeHeaderMenu (float currentZoom, bool tooltipsShown)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Zoom");
    for (const auto percent : tarvock::zoomMenuPercentages)
        menu.addItem (percent, juce::String (percent) + " %", true, juce::roundToInt (currentZoom * 100.0f) == percent);
    menu.addSeparator();
    menu.addItem (tooltipsMenuItem, "Show tooltips", true, tooltipsShown);
    return menu;
}

void TarvockAudioProcessorEditor::setTooltipsShown (bool shown)
{
    processor.setEditorTooltips (shown);

    if (shown == areTooltipsShown())
        return;

    if (shown)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (&panel, tooltipDelayMs);
    else
        tooltipWindow.reset();
}

void TarvockAudioProcessorEditor::panelMouseDown (const juce::MouseEvent& e)
{
    // A click anywhere on the panel brings the keys (undo, redo) here.
    grabKeyboardFocus();

    if (! e.mods.isPopupMenu() || e.y >= tarvock::headerHeight)
        return;

    juce::Component::SafePointer<TarvockAudioProcessorEditor> safeThis (this);
    makeHeaderMenu (zoom, areTooltipsShown())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&panel).withMousePosition(),
                        [safeThis] (int item)
                        {
                            if (safeThis == nullptr || item <= 0)
                                return;
                            if (item == tooltipsMenuItem)
                                safeThis->setTooltipsShown (! safeThis->areTooltipsShown());
                            else
                                safeThis->setZoom ((float) item / 100.0f);
                        });
}

void TarvockAudioProcessorEditor::setZoom (float newZoom)
{
    const auto size = tarvock::editorSizeAt (newZoom);
    setSize (size.x, size.y);
}

void TarvockAudioProcessorEditor::resized()
{
    zoom = tarvock::zoomForSize (getWidth(), getHeight());
    panel.setTransform (juce::AffineTransform::scale (zoom));
    processor.setEditorZoom (zoom);

    scrollMeter.setDetailMode (detailButton.button.getToggleState());

    // The panel is always laid out at its own size; the zoom only scales it.
    const auto layout = tarvock::computeEditorLayout (tarvock::editorWidth, tarvock::editorHeight, detailButton.button.getToggleState());
    placeViewDependentControls (layout);

    inputDisplay.setBounds (layout.inputDisplay);
    presetBar.setBounds (layout.presetBar);
    outputDisplay.setBounds (layout.outputDisplay);

    // Hidden band controls get their bounds too, so a view switch only changes visibility.
    for (size_t band = 0; band < (size_t) tarvock::numBands; ++band)
    {
        compSliders[band].slider.setBounds (layout.compSliders[band]);
        satSliders[band].slider.setBounds (layout.satSliders[band]);
        soloButtons[band].button.setBounds (layout.soloButtons[band]);
    }
}

void TarvockAudioProcessorEditor::placeViewDependentControls (const tarvock::EditorLayout& layout)
{
    scrollMeter.setBounds (layout.scrollMeter);
    releaseSlider.slider.setBounds (layout.releaseSlider);
    floorSlider.slider.setBounds (layout.floorSlider);
    compMixSlider.slider.setBounds (layout.compMixSlider);
    satMixSlider.slider.setBounds (layout.satMixSlider);
}

void TarvockAudioProcessorEditor::showBandControls (bool visible)
{
    for (auto& slot : compSliders)
        slot.slider.setVisible (visible);
    for (auto& slot : satSliders)
        slot.slider.setVisible (visible);
    for (auto& slot : soloButtons)
        slot.button.setVisible (visible);
}

void TarvockAudioProcessorEditor::refreshOutputReadout (bool showNotAvailable)
{
    outputDisplay.text = showNotAvailable ? notAvailableText
                                          : tarvock::loudnessText (processor.published.outputLoudness.load (std::memory_order_relaxed));
    outputDisplay.repaint();
}

void TarvockAudioProcessorEditor::timerCallback()
{
    auto& published = processor.published;

    // One index for every band, read once, so all bands show the same moment.
    const auto index = juce::jlimit (0, tarvock::historyLength - 1, (int) published.bandHistoryIndex.load (std::memory_order_relaxed));
    meterFrame.historyIndex = index;

    for (size_t band = 0; band < (size_t) tarvock::numBands; ++band)
    {
        const auto& ring = published.bandHistory[band];
        meterFrame.bandLevels[band] = ring[(size_t) index].load (std::memory_order_relaxed);
        meterFrame.historyRings[band] = ring.data();

        const auto gate = published.gateAttenuation[band].load (std::memory_order_relaxed);
        meterFrame.gateAmounts[band] = gate;
        meterFrame.gateClosing[band] = gate > gateLabelThresholdDb;
    }

    scrollMeter.setFrame (meterFrame);
    scrollMeter.repaint();

    const auto step = tarvock::advanceRefreshTicks (displayTick, showOutputNext, repaintTick);

    if (step.outputReadout)
        refreshOutputReadout (published.processingEnabled.load (std::memory_order_relaxed) == 0);

    if (step.inputReadout)
    {
        inputDisplay.text = tarvock::loudnessText (published.inputLoudness.load (std::memory_order_relaxed));
        inputDisplay.repaint();
    }

    if (step.wholeWindow)
        panel.repaint();

    presetBar.refresh();

    // A state restored while the window is open brings its zoom with it.
    if (const auto stored = processor.getEditorZoom(); std::abs (stored - zoom) > 1.0e-4f)
        setZoom (stored);
    if (processor.getEditorTooltips() != areTooltipsShown())
        setTooltipsShown (processor.getEditorTooltips());
}

bool TarvockAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool command = mods.isCommandDown() && ! mods.isAltDown();

    // The letter arrives in either case, depending on Shift and the platform.
    if (command && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == 'Z')
    {
        auto& settings = processor.getSettings();
        mods.isShiftDown() ? settings.redo() : settings.undo();
        presetBar.refresh();
        return true;
    }

    // The window itself has the focus (after a click on the panel): Tab enters the controls.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false) && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        if (auto traverser = panel.createKeyboardFocusTraverser())
        {
            const auto controls = traverser->getAllComponents (&panel);
            if (! controls.empty())
            {
                (mods.isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
                return true;
            }
        }
    }

    return false;
}

void TarvockAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &bypassButton.button)
    {
        const auto bypassed = bypassButton.button.getToggleState();
        scrollMeter.setBypassed (bypassed);
        refreshOutputReadout (bypassed);
        return;
    }

    if (button == &detailButton.button)
    {
        scrollMeter.setDetailMode (detailButton.button.getToggleState());

        const auto detailView = detailButton.button.getToggleState();
        placeViewDependentControls (tarvock::computeEditorLayout (tarvock::editorWidth, tarvock::editorHeight, detailView));
        showBandControls (detailView);

        // Solo is only reachable in the detail view, so leaving it must not keep bands silenced.
        if (! detailView)
            for (auto& slot : soloButtons)
                slot.button.setToggleState (false, juce::sendNotificationSync);

        panel.repaint();
    }

    // Solo buttons: their attachments alone carry the change.
}

void TarvockAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (scrollMeter.takeDoubleClick())
    {
        detailButton.button.triggerClick();
    }
    else
    {
        bypassButton.button.triggerClick();
    }
}
