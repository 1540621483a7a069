/*
 * Defines the one table of parameters that the rest of the plug-in reads. Each entry gives an ID,
 * a range, a display style, a band (−1 when the parameter is global) and the setter that carries
 * its value into the engine. parameterTable() builds the table on first use and keeps it until the
 * program ends. The same table drives ParameterApplication's setters, the framework parameters
 * made by createTarvockParameterLayout, and the text helpers that format values and band ranges.
 */
#include "plugin/Parameters.h"

#include <cmath>

namespace tarvock
{

namespace
{
    // The cast truncates, so values in (−1, 1) read as off. For example, 0.9 is off and 1.0 is on.
    bool isOn (float value) noexcept { return (int) value != 0; }

    // Calls the function on every band, in index order.
    template <typename Function>
    void forEachBand (SignalEngine& engine, Function&& function) noexcept
    {
        for (int b = 0; b < numBands; ++b)
            function (engine.getBand (b));
    }

    // The engine's setters take physical units; the parameters speak percent where people do.
    void setCompression (SignalEngine& engine, int band, float value) noexcept { engine.getBand (band).setCompressionAmount (value); }
    void setSaturation (SignalEngine& engine, int band, float value) noexcept { engine.getBand (band).setSaturationAmount (value); }
    void setSolo (SignalEngine& engine, int band, float value) noexcept { engine.setSolo (band, isOn (value)); }
    void setBypass (SignalEngine& engine, int, float value) noexcept { engine.setBypassed (isOn (value)); }

    // Applies one release time to all bands and ignores the band argument.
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

    // Turns the 0..100 % mix into a 0..1 blend; e.g. 33 becomes 0.33.
    void setCompressionMix (SignalEngine& engine, int, float value) noexcept
    {
        forEachBand (engine, [value] (BandProcessor& band) { band.setCompressionMix (value / 100.0f); });
    }

    void setSaturationMix (SignalEngine& engine, int, float value) noexcept
    {
        forEachBand (engine, [value] (BandProcessor& band) { band.setSaturationMix (value / 100.0f); });
    }

    // The push order here fixes the order of the parameters in the layout and in
    // allParameterIDs(): per-band compression, per-band saturation, release, gating, the two
    // mixes, per-band solo, bypass and detail.
    std::vector<ParameterSpec> makeTable()
    {
        std::vector<ParameterSpec> table;
        table.reserve ((size_t) numParameters);

        const auto percent = [] (const juce::String& id, const juce::String& name, float defaultValue, int band,
                                 const juce::String& description, ParameterSpec::Setter setter)
        {
            // 0..100 in steps of 1 with a linear skew.
            return ParameterSpec { id, name, ValueStyle::percent, 0.0f, 100.0f, 1.0f, 1.0f, defaultValue,
                                   band, true, description, setter };
        };

        const auto onOff = [] (const juce::String& id, const juce::String& name, int band,
                               const juce::String& description, ParameterSpec::Setter setter)
        {
            // 0..1 in steps of 1, defaulting to off.
            return ParameterSpec { id, name, ValueStyle::onOff, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f,
                                   band, false, description, setter };
        };

        for (int b = 0; b < numBands; ++b)
            table.push_back (percent (ParamIDs::comp (b), "Compressor " + bandLetter (b), defaultCompAmounts[(size_t) b], b,
                                      "How hard this band is compressed: the threshold sits this far below the band's own recent peaks.",
                                      setCompression));

        for (int b = 0; b < numBands; ++b)
            table.push_back (percent (ParamIDs::sat (b), "Saturator " + bandLetter (b), defaultSatAmounts[(size_t) b], b,
                                      "How hard this band is driven into the oversampled soft clipper.",
                                      setSaturation));

        // A skew of 0.6 gives short release times more knob travel. The default is 62 ms, and the
        // steps are 0.2 ms.
        table.push_back ({ ParamIDs::release, "Release", ValueStyle::milliseconds, 10.0f, 300.0f, 0.2f, 0.6f, 62.0f, -1, true,
                           "How fast every band's compressor lets go: short values sound denser and more animated, long ones smoother.",
                           setRelease });
        // 0..6 dB in 0.1 dB steps, defaulting to 1.5 dB.
        table.push_back ({ ParamIDs::floor, "Gating", ValueStyle::decibels, 0.0f, 6.0f, 0.1f, 1.0f, 1.5f, -1, true,
                           "How far each band is pulled down when it falls quiet (room, bleed, noise between notes); 0 switches it off.",
                           setFloor });
        table.push_back (percent (ParamIDs::compMix, "Compressor Mix", 33.0f, -1,
                                  "The compressed bands blended with the uncompressed ones: parallel compression.",
                                  setCompressionMix));
        table.push_back (percent (ParamIDs::satMix, "Saturator Mix", 24.0f, -1,
                                  "The saturated bands blended with the clean ones.",
                                  setSaturationMix));

        for (int b = 0; b < numBands; ++b)
            table.push_back (onOff (ParamIDs::solo (b), "Solo " + bandLetter (b), b,
                                    "Hear only the soloed bands; loudness matching holds its gain meanwhile.",
                                    setSolo));

        table.push_back (onOff (ParamIDs::bypass, "Bypass", -1,
                                "Plays the input delayed by the plug-in's latency, so switching stays seamless and in time.",
                                setBypass));
        // No setter, so ParameterApplication leaves this entry out and apply() ignores its ID.
        table.push_back (onOff (ParamIDs::detail, "Detail", -1,
                                "Shows a compression knob, a saturation knob and a solo button per band instead of the overview.",
                                nullptr));

        // Checks that the table's length agrees with the declared parameter count.
        jassert ((int) table.size() == numParameters);
        return table;
    }

    juce::String percentText (float value)
    {
        // General notation, at most six significant digits, no trailing zeros.
        char buffer[32];
        // For example, 33 prints as "33" and 12.5 as "12.5", before the "%" is appended.
        std::snprintf (buffer, sizeof (buffer), "%g", static_cast<double> (value));
        return juce::String (buffer) + "%";
    }

    /** The framework's clamping lets a NaN through (from a host, or typed as "nan"); snapping it to
        the range start keeps every stored value inside the range. Other values snap as usual. */
    juce::NormalisableRange<float> makeRange (const ParameterSpec& spec)
    {
        const juce::NormalisableRange<float> usual { spec.start, spec.end, spec.interval, spec.skew };
        // The conversion functions are left null, so the range maps with the interval and skew
        // assigned below. Only snapping is replaced: NaN snaps to the start, e.g. 10 ms for
        // release.
        juce::NormalisableRange<float> range { spec.start, spec.end, nullptr, nullptr,
                                               [usual] (float, float, float v) { return std::isnan (v) ? usual.start : usual.snapToLegalValue (v); } };
        range.interval = spec.interval;
        range.skew = spec.skew;
        return range;
    }

    /** The framework's switch reports whatever a host last sent (NaN, 1e30) as its normalised
        value; this one reports the on/off state it actually holds. */
    class SwitchParameter : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        // Reports 1 or 0 according to the state get() reads. A stray 0.7 from a host therefore
        // reads back as a clean on or off.
        float getValue() const override { return get() ? 1.0f : 0.0f; }
    };

    // Below 1 kHz the frequency is rounded to whole hertz, e.g. "680". From 1 kHz up it is shown
    // in kilohertz with trailing zeros and the point trimmed: 1500 gives "1.5", and 13000 gives
    // "13.0", then "13", then "13".
    juce::String frequencyText (float hz)
    {
        if (hz < 1000.0f)
            return juce::String (juce::roundToInt (hz));

        // "1", "1.5", "2.2", "13": one decimal at most, none when whole.
        return juce::String (hz / 1000.0f, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }
}

// A function-local static, so the table is built once, on the first call from any thread. It lives
// until the program ends.
const std::vector<ParameterSpec>& parameterTable()
{
    static const std::vector<ParameterSpec> table = makeTable();
    return table;
}

// Linear search; returns nullptr for an ID that is not in the table.
const ParameterSpec* findParameterSpec (const juce::String& id)
{
    for (const auto& spec : parameterTable())
        if (spec.id == id)
            return &spec;

    return nullptr;
}

// Switches have no unit and get an empty string.
juce::String unitText (ValueStyle style)
{
    switch (style)
    {
        case ValueStyle::percent:       return "%";
        case ValueStyle::milliseconds:  return "ms";
        case ValueStyle::decibels:      return "dB";
        case ValueStyle::onOff:         break;
    }

    return {};
}

// Milliseconds and decibels show one decimal directly followed by the unit, e.g. 62 becomes
// "62.0ms". Switches read "On" from 0.5 upward.
juce::String valueText (const ParameterSpec& spec, float value)
{
    switch (spec.style)
    {
        case ValueStyle::percent:       return percentText (value);
        case ValueStyle::milliseconds:
        case ValueStyle::decibels:      return juce::String (static_cast<double> (value), 1) + unitText (spec.style);
        case ValueStyle::onOff:         break;
    }

    return value >= 0.5f ? "On" : "Off";
}

// An edge of 0 marks an open end: band 0 has no lower edge, and the band past the last crossover
// has no upper edge.
std::pair<float, float> bandEdgesHz (int band)
{
    const auto lower = band > 0 ? crossoverFrequencies[(size_t) band - 1] : 0.0f;
    const auto upper = band < numCrossovers ? crossoverFrequencies[(size_t) band] : 0.0f;
    return { lower, upper };
}

juce::String bandRangeText (int band)
{
    const auto [lower, upper] = bandEdgesHz (band);

    if (lower <= 0.0f)
        return "below " + frequencyText (upper) + (upper < 1000.0f ? " Hz" : " kHz");
    if (upper <= 0.0f)
        return "above " + frequencyText (lower) + (lower < 1000.0f ? " Hz" : " kHz");

    // One unit for both ends where they share it: "70 to 100 Hz", "680 Hz to 1 kHz".
    if ((lower < 1000.0f) == (upper < 1000.0f))
        return frequencyText (lower) + " to " + frequencyText (upper) + (upper < 1000.0f ? " Hz" : " kHz");
    // Reached only when the lower edge is below 1 kHz and the upper edge is at or above it.
    return frequencyText (lower) + " Hz to " + frequencyText (upper) + " kHz";
}

// Returns the IDs in table order.
juce::StringArray allParameterIDs()
{
    juce::StringArray ids;
    for (const auto& spec : parameterTable())
        ids.add (spec.id);
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout createTarvockParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    for (const auto& spec : parameterTable())
    {
        if (spec.isSwitch())
        {
            // Switches become SwitchParameter, on by default only when the table's default is at
            // least 0.5.
            params.push_back (std::make_unique<SwitchParameter> (juce::ParameterID { spec.id, 0 }, spec.name, spec.defaultValue >= 0.5f));
            continue;
        }

        // The table outlives every parameter, so the text function may refer to its entry.
        const auto* entry = &spec;
        // The remaining parameters become float parameters with the NaN-snapping range, an empty
        // label, the generic category, and display text from valueText().
        params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { spec.id, 0 }, spec.name, makeRange (spec),
                                                                       spec.defaultValue, juce::String(),
                                                                       juce::AudioProcessorParameter::genericParameter,
                                                                       [entry] (float v, int) { return valueText (*entry, v); }));
    }

    return { params.begin(), params.end() };
}

} // namespace tarvock
