#include "plugin/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "plugin/EditorZoom.h"
#include "plugin/StateBlock.h"

TarvockAudioProcessor::TarvockAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, "PARAMETERS", createParameterLayout()),
      parameterApplication (engine, [this] (const juce::String& id) { return parameterTree.getRawParameterValue (id); })
{
    // Registered only now, so no change notification can reach a partly built engine.
    for (const auto& id : tarvock::allParameterIDs())
        parameterTree.addParameterListener (id, this);
}

TarvockAudioProcessor::~TarvockAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TarvockAudioProcessor::createParameterLayout()
{
    return tarvock::createTarvockParameterLayout();
}

const juce::String TarvockAudioProcessor::getName() const { return "Tarvock"; }

void TarvockAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;

    if (engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, channels))
    {
        parameterApplication.applyAll();
        setLatencySamples (engine.getLatencySamples());
    }

    // An LV2 host asks for the parameter values when it creates the plug-in (patch:Get), which
    // the framework's wrapper does not answer; it prepares right after creating, so the values
    // are announced here instead.
    if (wrapperType == wrapperType_LV2)
        announceParameterValues();
}

void TarvockAudioProcessor::releaseResources() {}

void TarvockAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void TarvockAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void TarvockAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    if (! engine.isPrepared())
        return;

    juce::ScopedNoDenormals noDenormals;

    // Every parameter reaches the engine as it changes; this pass only makes sure the first block
    // sees them all. It stores the values the engine already holds, so it changes nothing.
    if (! parametersApplied)
    {
        parameterApplication.applyAll();
        parametersApplied = true;
    }

    engine.process (buffer, buffer.getNumSamples(), hostBypassed);
}

juce::AudioProcessorParameter* TarvockAudioProcessor::getBypassParameter() const
{
    // The LV2 wrapper would overwrite a named bypass parameter from its "enabled" port on every
    // block, undoing a click on the meter; the Standalone has no host switch. Every other client
    // (VST3, AU, and the CLAP module, which the framework knows no type for) makes it the host's
    // bypass switch.
    if (wrapperType == wrapperType_LV2 || wrapperType == wrapperType_Standalone)
        return nullptr;

    return parameterTree.getParameter (tarvock::ParamIDs::bypass);
}

void TarvockAudioProcessor::announceParameterValues()
{
    // A parameter that reports its value again leaves the engine alone (the tree notifies only
    // real changes) but has the LV2 wrapper send it to the host.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

double TarvockAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarvockAudioProcessor::acceptsMidi() const { return false; }
bool TarvockAudioProcessor::producesMidi() const { return false; }
bool TarvockAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TarvockAudioProcessor::createEditor()
{
    return new TarvockAudioProcessorEditor (*this, parameterTree);
}

bool TarvockAudioProcessor::hasEditor() const { return true; }

bool TarvockAudioProcessor::listsFactoryPresets() const
{
    return wrapperType == wrapperType_LV2 || wrapperType == wrapperType_AudioUnit;
}

int TarvockAudioProcessor::getNumPrograms()
{
    return listsFactoryPresets() ? juce::jmax (1, (int) tarvock::factoryPresets().size()) : 1;
}

int TarvockAudioProcessor::getCurrentProgram()
{
    if (! listsFactoryPresets())
        return 0;

    const auto& presets = tarvock::factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == settings.presetName())
            return (int) i;

    return 0;
}

void TarvockAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = tarvock::factoryPresets();
    if (! listsFactoryPresets() || ! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    loadPreset (presets[(size_t) index]);
}

const juce::String TarvockAudioProcessor::getProgramName (int index)
{
    const auto& presets = tarvock::factoryPresets();
    if (listsFactoryPresets() && juce::isPositiveAndBelow (index, (int) presets.size()))
        return presets[(size_t) index].name;

    // The one program of a format without a list still needs a name to show.
    return "Default";
}

void TarvockAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarvockAudioProcessor::loadPreset (const tarvock::Preset& preset)
{
    settings.loadPreset (preset);

    if (wrapperType == wrapperType_LV2)
        announceParameterValues();
}

void TarvockAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (auto xml = parameterTree.copyState().createXml())
    {
        tarvock::storeEditorZoom (*xml, getEditorZoom());
        tarvock::storeEditorTooltips (*xml, getEditorTooltips());
        settings.writeState (*xml);
        copyXmlToBinary (*xml, destData);
    }
}

void TarvockAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = tarvock::readStateBlock (data, sizeInBytes);

    if (xml != nullptr && xml->hasTagName (parameterTree.state.getType()) && tarvock::isSupportedPresetVersion (*xml))
    {
        // Taken out before the tree adopts the rest; a state from before the zoom opens at 100 %.
        setEditorZoom (tarvock::takeEditorZoom (*xml));
        setEditorTooltips (tarvock::takeEditorTooltips (*xml));
        settings.takeState (*xml);
        parameterTree.replaceState (tarvock::completeParameterState (*xml, parameterTree));
        settings.finishRestore();

        // The LV2 wrapper reports only the values that changed; the host's controls must show
        // every restored one.
        if (wrapperType == wrapperType_LV2)
            announceParameterValues();
    }
}

void TarvockAudioProcessor::setEditorZoom (float zoom)
{
    editorZoom.store (tarvock::sanitiseZoom (zoom), std::memory_order_relaxed);
}

bool TarvockAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void TarvockAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    parameterApplication.apply (parameterID, newValue);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvockAudioProcessor();
}
