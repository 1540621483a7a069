#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TarvockAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    TarvockAudioProcessorEditor (TarvockAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TarvockAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TarvockAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameterTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvockAudioProcessorEditor)
};
