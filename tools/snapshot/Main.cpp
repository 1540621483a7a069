// Off-screen pictures of the editor: overview, detail view and bypassed view.
//
//     tarvock-snapshot [output folder] [scale] [--zoom Z]
//
// --zoom opens the editor at that zoom (0.75 to 2) as a user would pick it, and names the files
// after it (overview_200.png for --zoom 2); scale renders the pictures at that many pixels per
// window pixel, as a dense display would.
//
// The processor runs the demo signal first, then keeps running it between editor timer ticks, so
// the meter's history, range and smoothing are in the state a listener would see.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/DemoSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double warmUpSeconds = 3.0;
constexpr int ticksPerView = 160;

/** Feeds the processor the looping demo signal and reports whether the engine publishes anything. */
class SignalFeed
{
public:
    explicit SignalFeed (TarvockAudioProcessor& p)
        : processor (p),
          signal (tarvock::makeDemoSignal (sampleRate, tarvock::demoSeconds)),
          block (signal.getNumChannels(), blockSize)
    {
        processor.setPlayConfigDetails (signal.getNumChannels(), signal.getNumChannels(), sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void run (double seconds)
    {
        const auto blocks = (int) std::ceil (seconds * sampleRate / blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, signal.getSample (ch, (position + i) % signal.getNumSamples()));

            position = (position + blockSize) % signal.getNumSamples();
            processor.processBlock (block, midi);
        }
    }

    /** True once the audio thread has written the published values (they start at silence and zero). */
    bool engineIsPublishing() const
    {
        return processor.published.inputLoudness.load() > -199.0f;
    }

private:
    TarvockAudioProcessor& processor;
    juce::AudioBuffer<float> signal;
    juce::AudioBuffer<float> block;
    int position = 0;
};

/** Stand-in values for a processor whose engine publishes nothing yet: gentle compression that
    moves with a beat, deeper in the low bands, and a gate working on the top bands. */
void publishSyntheticValues (tarvock::PublishedValues& published, int tick, bool bypassed)
{
    constexpr int entriesPerTick = 4; // a 22 ms tick spans about four 5.8 ms history entries
    auto index = published.bandHistoryIndex.load();

    for (int e = 0; e < entriesPerTick; ++e)
    {
        index = (index + 1) % tarvock::historyLength;
        const auto t = (float) (tick * entriesPerTick + e) * 0.0058333f;

        for (int band = 0; band < tarvock::numBands; ++band)
        {
            const auto depth = 4.5f - 0.22f * (float) band;
            const auto beat = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * 2.0f * t + 0.3f * (float) band);
            const auto wobble = 0.6f * std::sin (juce::MathConstants<float>::twoPi * (0.7f + 0.11f * (float) band) * t);
            published.bandHistory[(size_t) band][(size_t) index].store (1.2f - depth * beat * beat + wobble);
        }
    }

    published.bandHistoryIndex.store (index);

    for (int band = 0; band < tarvock::numBands; ++band)
        published.gateAttenuation[(size_t) band].store (band >= 13 ? 2.0f + 2.0f * (float) (band - 13) : 0.0f);

    published.inputLoudness.store (-14.3f);
    published.outputLoudness.store (-14.2f);
    published.processingEnabled.store (bypassed ? 0 : 1);
}

bool writePng (juce::Component& editor, const juce::File& file, float scale)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cout << file.getFullPathName() << "\n";
    return true;
}

void setParameter (TarvockAudioProcessor& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = processor.parameterTree.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto zoom = 1.0f;
    if (const auto flag = args.indexOf ("--zoom"); flag >= 0)
    {
        const auto value = args[flag + 1];
        zoom = tarvock::sanitiseZoom (value.getFloatValue());
        if (value.isEmpty() || zoom != value.getFloatValue())
        {
            std::cerr << "--zoom takes a value from 0.75 to 2\n";
            return 2;
        }
        args.removeRange (flag, 2);
    }

    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (args.size() > 0 ? args[0] : ".");
    const auto scale = args.size() > 1 ? args[1].getFloatValue() : 1.0f;
    outputFolder.createDirectory();

    TarvockAudioProcessor processor;
    processor.setEditorZoom (zoom);
    SignalFeed feed (processor);
    feed.run (warmUpSeconds);

    const auto synthetic = ! feed.engineIsPublishing();
    if (synthetic)
        std::cout << "engine publishes nothing yet: using synthetic meter values\n";

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<TarvockAudioProcessorEditor*> (created.get());
    if (editor == nullptr)
        return 1;

    editor->stopTimer(); // ticks are driven below, in step with the audio
    auto* panel = editor->findChildWithID ("panel");
    auto* meter = panel != nullptr ? panel->findChildWithID ("meter") : nullptr;
    int tick = 0;

    auto runTicks = [&] (int count)
    {
        for (int n = 0; n < count; ++n, ++tick)
        {
            if (synthetic)
                publishSyntheticValues (processor.published, tick, processor.parameterTree.getRawParameterValue ("bypass")->load() >= 0.5f);
            else
                feed.run (editor->timerIntervalMs / 1000.0);

            editor->timerCallback();

            // One paint is one animation step of the meter.
            if (meter != nullptr)
                meter->createComponentSnapshot (meter->getLocalBounds());
        }
    };

    struct View { const char* file; float detail, bypass; };
    const View views[] = { { "overview.png", 0, 0 }, { "detail.png", 1, 0 }, { "bypassed.png", 0, 1 } };

    auto ok = true;
    for (const auto& view : views)
    {
        setParameter (processor, "detail", view.detail);
        setParameter (processor, "bypass", view.bypass);
        runTicks (ticksPerView);
        auto name = juce::String (view.file);
        if (zoom != 1.0f)
            name = name.upToLastOccurrenceOf (".", false, false) + "_" + juce::String (juce::roundToInt (zoom * 100.0f)) + ".png";
        ok = writePng (*editor, outputFolder.getChildFile (name), scale) && ok;
    }

    created.reset();
    processor.releaseResources();
    return ok ? 0 : 1;
}
