#include "engine/ParameterApplication.h"

#include "plugin/Parameters.h"

namespace tarvock
{

namespace
{
    float load (const std::atomic<float>* source) { return source != nullptr ? source->load (std::memory_order_relaxed) : 0.0f; }

    /** Band index of IDs like "compC", or -1. */
    int bandOf (const juce::String& id, const char* prefix, int prefixLength)
    {
        if (id.length() != prefixLength + 1 || ! id.startsWith (prefix))
            return -1;

        const int band = (int) (id[prefixLength] - 'A');
        return band >= 0 && band < numBands ? band : -1;
    }

    // The gate is switched off by a single change below this depth; the bulk update leaves it on.
    constexpr float gateOffBelowDb = 0.1f;

    template <typename Function>
    void forEachBand (SignalEngine& engine, Function&& function)
    {
        for (int b = 0; b < numBands; ++b)
            function (engine.getBand (b), b);
    }
}

ParameterSources ParameterSources::from (juce::AudioProcessorValueTreeState& tree)
{
    ParameterSources s;
    for (int b = 0; b < numBands; ++b)
    {
        s.comp[(size_t) b] = tree.getRawParameterValue (ParamIDs::comp (b));
        s.sat[(size_t) b] = tree.getRawParameterValue (ParamIDs::sat (b));
        s.solo[(size_t) b] = tree.getRawParameterValue (ParamIDs::solo (b));
    }
    s.release = tree.getRawParameterValue (ParamIDs::release);
    s.floor = tree.getRawParameterValue (ParamIDs::floor);
    s.compMix = tree.getRawParameterValue (ParamIDs::compMix);
    s.satMix = tree.getRawParameterValue (ParamIDs::satMix);
    s.bypass = tree.getRawParameterValue (ParamIDs::bypass);
    return s;
}

void applyParameterChange (SignalEngine& engine, const juce::String& id, float value)
{
    if (id == ParamIDs::release)
        forEachBand (engine, [&] (BandProcessor& band, int) { band.setReleaseTime (value); });
    else if (id == ParamIDs::floor)
        forEachBand (engine, [&] (BandProcessor& band, int) { band.setGate (value > gateOffBelowDb, value); });
    else if (id == ParamIDs::compMix)
        forEachBand (engine, [&] (BandProcessor& band, int) { band.setCompressionMix (value / 100.0f); });
    else if (id == ParamIDs::satMix)
        forEachBand (engine, [&] (BandProcessor& band, int) { band.setSaturationMix (value / 100.0f); });
    else if (id == ParamIDs::bypass)
        engine.setBypassed ((int) value != 0);
    else if (const int comp = bandOf (id, "comp", 4); comp >= 0)
        engine.getBand (comp).setCompressionAmount (value);
    else if (const int sat = bandOf (id, "sat", 3); sat >= 0)
        engine.getBand (sat).setSaturationAmount (value);
    else if (const int solo = bandOf (id, "solo", 4); solo >= 0)
        engine.setSolo (solo, (int) value != 0);
}

void applyAllParameters (SignalEngine& engine, const ParameterSources& s)
{
    for (int b = 0; b < numBands; ++b)
        engine.setSolo (b, (int) load (s.solo[(size_t) b]) != 0);

    engine.setBypassed (load (s.bypass) != 0.0f);

    forEachBand (engine, [&] (BandProcessor& band, int b) { band.setCompressionAmount (load (s.comp[(size_t) b])); });
    forEachBand (engine, [&] (BandProcessor& band, int b) { band.setRatio (bandRatios[(size_t) b]); });
    forEachBand (engine, [&] (BandProcessor& band, int b) { band.setAttackTime (bandTimesMs[(size_t) b]); });

    const float release = load (s.release);
    forEachBand (engine, [&] (BandProcessor& band, int) { band.setReleaseTime (release); });

    const float floor = load (s.floor);
    forEachBand (engine, [&] (BandProcessor& band, int) { band.setGate (true, floor); });

    // The detector delay follows the compression mix the band holds before this update.
    forEachBand (engine, [&] (BandProcessor& band, int b) { band.setDetectorDelayFromTime (bandTimesMs[(size_t) b]); });

    const float compMix = load (s.compMix) / 100.0f;
    forEachBand (engine, [&] (BandProcessor& band, int) { band.setCompressionMix (compMix); });

    forEachBand (engine, [&] (BandProcessor& band, int b) { band.setSaturationAmount (load (s.sat[(size_t) b])); });

    const float satMix = load (s.satMix) / 100.0f;
    forEachBand (engine, [&] (BandProcessor& band, int) { band.setSaturationMix (satMix); });

    engine.configureBandLatencies();

    forEachBand (engine, [&] (BandProcessor& band, int) { band.applyPendingSettings(); });
}

} // namespace tarvock
