/*
 * Maps each parameter ID to a setter that pushes its plain value into the SignalEngine, plus the
 * band the setter acts on. The constructor builds one entry per band for the per-band parameters
 * and one entry for each global parameter, then sorts the entries by ID. apply() finds a single
 * entry by binary search, while applyAll() walks every entry and re-reads its value through the
 * atomic pointer taken at construction.
 */
#include "engine/ParameterApplication.h"

#include "engine/ParameterIDs.h"

#include <algorithm>

namespace tarvock
{

namespace
{
    // Truncates towards zero, so 0.7 reads as off while 1.0 or -1.0 read as on.
    bool isOn (float value) noexcept { return (int) value != 0; }

    template <typename Function>
    void forEachBand (SignalEngine& engine, Function&& function) noexcept
    {
        for (int b = 0; b < numBands; ++b)
            function (engine.getBand (b));
    }

    void setCompression (SignalEngine& engine, int band, float value) noexcept { engine.getBand (band).setCompressionAmount (value); }
    void setSaturation (SignalEngine& engine, int band, float value) noexcept { engine.getBand (band).setSaturationAmount (value); }
    void setSolo (SignalEngine& engine, int band, float value) noexcept { engine.setSolo (band, isOn (value)); }
    void setBypass (SignalEngine& engine, int, float value) noexcept { engine.setBypassed (isOn (value)); }

    void setRelease (SignalEngine& engine, int, float value) noexcept
    {
        forEachBand (engine, [value] (BandProcessor& band) { band.setReleaseTime (value); });
    }

    // The gate stays on at every depth (at 0 dB it never attenuates): a saved session then sounds
    // the same whether its value was restored or turned to live.
    void setFloor (SignalEngine& engine, int, float value) noexcept
    {
        forEachBand (engine, [value] (BandProcessor& band) { band.setGate (true, value); });
    }

    void setCompressionMix (SignalEngine& engine, int, float value) noexcept
    {
        // The mix parameters are percentages; 50 becomes 0.5 for every band.
        forEachBand (engine, [value] (BandProcessor& band) { band.setCompressionMix (value / 100.0f); });
    }

    void setSaturationMix (SignalEngine& engine, int, float value) noexcept
    {
        forEachBand (engine, [value] (BandProcessor& band) { band.setSaturationMix (value / 100.0f); });
    }

    // The same ordering serves the sort and the lower_bound search; if the two ever differed,
    // lookups would miss entries.
    bool byID (const juce::String& a, const juce::String& b) noexcept { return a.compare (b) < 0; }
}

ParameterApplication::ParameterApplication (SignalEngine& engineToDrive, const ValueSource& sourceOf)
    : engine (engineToDrive)
{
    const auto add = [&] (const juce::String& id, Setter setter, int band)
    {
        // An empty sourceOf, or one that returns null, leaves the entry without a source;
        // applyAll() then skips it, but apply() still reaches it.
        entries.push_back ({ id, setter, band, sourceOf ? sourceOf (id) : nullptr });
    };

    for (int b = 0; b < numBands; ++b)
    {
        add (ParamIDs::comp (b), setCompression, b);
        add (ParamIDs::sat (b), setSaturation, b);
        add (ParamIDs::solo (b), setSolo, b);
    }

    // Global settings pass band 0, which their setters ignore.
    add (ParamIDs::release, setRelease, 0);
    add (ParamIDs::floor, setFloor, 0);
    add (ParamIDs::compMix, setCompressionMix, 0);
    add (ParamIDs::satMix, setSaturationMix, 0);
    add (ParamIDs::bypass, setBypass, 0);

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return byID (a.id, b.id); });
}

void ParameterApplication::apply (const juce::String& id, float value) const noexcept
{
    // lower_bound gives the first entry not below id; the equality test below makes unknown IDs do
    // nothing.
    const auto found = std::lower_bound (entries.begin(), entries.end(), id,
                                         [] (const Entry& entry, const juce::String& key) { return byID (entry.id, key); });

    if (found != entries.end() && found->id == id)
        found->setter (engine, found->band, value);
}

void ParameterApplication::applyAll() const noexcept
{
    for (const auto& entry : entries)
        if (entry.source != nullptr)
            entry.setter (engine, entry.band, entry.source->load (std::memory_order_relaxed));
}

} // namespace tarvock
