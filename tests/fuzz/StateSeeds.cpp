// Writes real saved states, the seed corpus of the state fuzzer, into the folder given on the
// command line: the defaults, every parameter at its minimum, every parameter at its maximum, a
// typical session with some switches on and a few knobs moved, two A/B slots, and a preset.

#include "plugin/PluginProcessor.h"

#include <iostream>

namespace
{
using Adjust = void (*) (TarvockAudioProcessor&);

void setEvery (TarvockAudioProcessor& processor, float normalised)
{
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (normalised);
}

void setPlain (TarvockAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* p = processor.parameterTree.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void typicalSession (TarvockAudioProcessor& processor)
{
    for (const auto band : { 2, 7, 15 })
        setPlain (processor, tarvock::ParamIDs::solo (band), 1.0f);

    setPlain (processor, tarvock::ParamIDs::bypass, 1.0f);
    setPlain (processor, tarvock::ParamIDs::detail, 1.0f);
    setPlain (processor, tarvock::ParamIDs::release, 123.4f);
    setPlain (processor, tarvock::ParamIDs::floor, 4.2f);
    setPlain (processor, tarvock::ParamIDs::comp (0), 77.0f);
    setPlain (processor, tarvock::ParamIDs::sat (9), 3.0f);
}

struct Seed
{
    const char* fileName;
    Adjust adjust;
};

const Seed seeds[] = {
    { "default.state", [] (TarvockAudioProcessor&) {} },
    { "minimum.state", [] (TarvockAudioProcessor& p) { setEvery (p, 0.0f); } },
    { "maximum.state", [] (TarvockAudioProcessor& p) { setEvery (p, 1.0f); } },
    { "toggles.state", typicalSession },
    // The editor's zoom rides along as an attribute of the top element.
    { "zoomed.state", [] (TarvockAudioProcessor& p) { typicalSession (p); p.setEditorZoom (1.5f); } },
    // Two A/B slots with their preset names, B active and changed since its preset was loaded.
    { "slots.state", [] (TarvockAudioProcessor& p)
      {
          p.loadPreset (tarvock::factoryPresets()[1]);
          p.getSettings().selectSlot (1);
          p.loadPreset (tarvock::factoryPresets()[4]);
          typicalSession (p);
      } },
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarvock_state_seeds OUTPUT_FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& seed : seeds)
    {
        TarvockAudioProcessor processor;
        seed.adjust (processor);

        juce::MemoryBlock block;
        processor.getStateInformation (block);

        const auto file = folder.getChildFile (seed.fileName);
        if (! file.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    // A preset file is a state too: a host's preset list hands one over as a state.
    const auto preset = tarvock::writePresetBlock (tarvock::factoryPresets()[2]);
    if (! folder.getChildFile ("preset.state").replaceWithData (preset.getData(), preset.getSize()))
    {
        std::cerr << "cannot write the preset seed\n";
        return 1;
    }

    return 0;
}
