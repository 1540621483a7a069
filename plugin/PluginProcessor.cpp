#include "plugin/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "plugin/StateBlock.h"

TarvockAudioProcessor::TarvockAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, "PARAMETERS", createParameterLayout()),
      parameterSources (tarvock::ParameterSources::from (parameterTree))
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

void TarvockAudioProcessor::applyAllParameters()
{
    tarvock::applyAllParameters (engine, parameterSources);
}

void TarvockAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;

    if (engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, channels, [this] { applyAllParameters(); }))
        setLatencySamples (engine.getLatencySamples());
}

void TarvockAudioProcessor::releaseResources() {}

void TarvockAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! engine.isPrepared())
        return;

    juce::ScopedNoDenormals noDenormals;

    if (! parametersApplied)
    {
        applyAllParameters();
        parametersApplied = true;
    }

    engine.process (buffer, buffer.getNumSamples());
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

int TarvockAudioProcessor::getNumPrograms() { return 1; }
int TarvockAudioProcessor::getCurrentProgram() { return 0; }
void TarvockAudioProcessor::setCurrentProgram (int) {}
const juce::String TarvockAudioProcessor::getProgramName (int) { return {}; }
void TarvockAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarvockAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (auto xml = parameterTree.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TarvockAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = tarvock::readStateBlock (data, sizeInBytes);

    if (xml != nullptr && xml->hasTagName (parameterTree.state.getType()))
        parameterTree.replaceState (tarvock::completeParameterState (*xml, parameterTree));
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
    tarvock::applyParameterChange (engine, parameterID, newValue);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarvockAudioProcessor();
}
