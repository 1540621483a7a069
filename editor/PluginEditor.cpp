#include "editor/PluginEditor.h"

TarvockAudioProcessorEditor::TarvockAudioProcessorEditor (TarvockAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : AudioProcessorEditor (p), processor (p), parameterTree (tree)
{
    setSize (980, 409);
}

TarvockAudioProcessorEditor::~TarvockAudioProcessorEditor() = default;

void TarvockAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TarvockAudioProcessorEditor::resized() {}
