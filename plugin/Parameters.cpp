#include "plugin/Parameters.h"

#include <cmath>

namespace tarvock
{

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    juce::String percentText (float value, int)
    {
        // General notation, at most six significant digits, no trailing zeros.
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%g", static_cast<double> (value));
        return juce::String (buffer) + "%";
    }

    juce::String oneDecimal (float value, const char* unit)
    {
        return juce::String (static_cast<double> (value), 1) + unit;
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                         juce::NormalisableRange<float> range, float defaultValue,
                                                         std::function<juce::String (float, int)> toText)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue,
                                                            juce::String(), juce::AudioProcessorParameter::genericParameter,
                                                            std::move (toText));
    }

    /** The framework's switch reports whatever a host last sent (NaN, 1e30) as its normalised
        value; this one reports the on/off state it actually holds. */
    class SwitchParameter : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        float getValue() const override { return get() ? 1.0f : 0.0f; }
    };

    std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name)
    {
        return std::make_unique<SwitchParameter> (juce::ParameterID { id, 0 }, name, false);
    }

    /** The framework's clamping lets a NaN through (from a host, or typed as "nan"); snapping it to
        the range start keeps every stored value inside the range. Other values snap as usual. */
    juce::NormalisableRange<float> makeRange (float start, float end, float interval, float skew)
    {
        const juce::NormalisableRange<float> usual { start, end, interval, skew };
        juce::NormalisableRange<float> range { start, end, nullptr, nullptr,
                                               [usual] (float, float, float v) { return std::isnan (v) ? usual.start : usual.snapToLegalValue (v); } };
        range.interval = interval;
        range.skew = skew;
        return range;
    }

    juce::NormalisableRange<float> percentRange() { return makeRange (0.0f, 100.0f, 1.0f, 1.0f); }
}

juce::StringArray allParameterIDs()
{
    juce::StringArray ids;
    for (int b = 0; b < numBands; ++b) ids.add (ParamIDs::comp (b));
    for (int b = 0; b < numBands; ++b) ids.add (ParamIDs::sat (b));
    ids.addArray ({ ParamIDs::release, ParamIDs::floor, ParamIDs::compMix, ParamIDs::satMix });
    for (int b = 0; b < numBands; ++b) ids.add (ParamIDs::solo (b));
    ids.addArray ({ ParamIDs::bypass, ParamIDs::detail });
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout createTarvockParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    for (int b = 0; b < numBands; ++b)
        params.push_back (makeFloat (ParamIDs::comp (b), "Compressor " + bandLetter (b), percentRange(),
                                     defaultCompAmounts[(size_t) b], percentText));

    for (int b = 0; b < numBands; ++b)
        params.push_back (makeFloat (ParamIDs::sat (b), "Saturator " + bandLetter (b), percentRange(),
                                     defaultSatAmounts[(size_t) b], percentText));

    params.push_back (makeFloat (ParamIDs::release, "Release", makeRange (10.0f, 300.0f, 0.2f, 0.6f), 62.0f,
                                 [] (float v, int) { return oneDecimal (v, "ms"); }));
    params.push_back (makeFloat (ParamIDs::floor, "Gating", makeRange (0.0f, 6.0f, 0.1f, 1.0f), 1.5f,
                                 [] (float v, int) { return oneDecimal (v, "dB"); }));
    params.push_back (makeFloat (ParamIDs::compMix, "Compressor Mix", percentRange(), 33.0f, percentText));
    params.push_back (makeFloat (ParamIDs::satMix, "Saturator Mix", percentRange(), 24.0f, percentText));

    for (int b = 0; b < numBands; ++b)
        params.push_back (makeBool (ParamIDs::solo (b), "Solo " + bandLetter (b)));

    params.push_back (makeBool (ParamIDs::bypass, "Bypass"));
    params.push_back (makeBool (ParamIDs::detail, "Detail"));

    return { params.begin(), params.end() };
}

} // namespace tarvock
