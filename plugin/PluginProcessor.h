#pragma once

#include "plugin/ParameterApplication.h"
#include "engine/SignalEngine.h"
#include "plugin/Parameters.h"
#include "plugin/SettingsManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class TarvockAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    TarvockAudioProcessor();
    ~TarvockAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** A host's own bypass: the input delayed by the latency, exactly as the `bypass` parameter. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** The `bypass` parameter where the format lets a host's bypass switch drive it (VST3, AU);
        none elsewhere, where the host's switch reaches processBlockBypassed instead. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The editor window's zoom (1 = 100 %), kept with the state but not a parameter: hosts do
        not automate it and the sound never depends on it. Any thread. */
    float getEditorZoom() const { return editorZoom.load (std::memory_order_relaxed); }
    void setEditorZoom (float zoom);

    /** Whether the editor shows tooltips, kept like the zoom. Any thread. */
    bool getEditorTooltips() const { return editorTooltips.load (std::memory_order_relaxed); }
    void setEditorTooltips (bool shown) { editorTooltips.store (shown, std::memory_order_relaxed); }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The signal path. Declared before the parameter tree, so it exists before any parameter
        can notify it. */
    tarvock::SignalEngine engine;

    /** Values published by the audio thread for the editor; safe to read from any thread. */
    tarvock::PublishedValues& published { engine.published };

    juce::AudioProcessorValueTreeState parameterTree;

    /** Presets, A/B slots and undo over the sound's settings. Message thread. */
    tarvock::SettingsManager& getSettings() noexcept { return settings; }

    /** Loads a preset into the active slot (one undo step); LV2 hosts hear of every value. */
    void loadPreset (const tarvock::Preset&);

private:
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    void announceParameterValues();

    /** Factory presets appear in the host's own list where the format has one that adds no
        parameter (LV2, AU); a VST3 with programs gains a "Program" parameter, so it lists its
        presets as files instead. */
    bool listsFactoryPresets() const;

    tarvock::ParameterApplication parameterApplication;
    tarvock::SettingsManager settings { parameterTree };
    bool parametersApplied = false;
    std::atomic<float> editorZoom { 1.0f };
    std::atomic<bool> editorTooltips { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvockAudioProcessor)
};
