#pragma once

#include "engine/BandConstants.h"
#include "engine/ParameterIDs.h"
#include "engine/SignalEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

namespace tarvock
{

/** Factory defaults of the per-band amounts, band A first. */
constexpr std::array<float, numBands> defaultCompAmounts { 25, 35, 42, 50, 54, 57, 61, 63, 66, 67, 67, 68, 68, 60, 49, 40 };
constexpr std::array<float, numBands> defaultSatAmounts  { 85, 80, 65, 10, 10, 15, 25, 80, 85, 55, 30, 32, 40, 50, 60, 65 };

/** How a parameter's value reads: the unit inside its text, and its number format. */
enum class ValueStyle
{
    percent,        // "25%": general notation, no trailing zeros
    milliseconds,   // "62.0ms": one decimal
    decibels,       // "1.5dB": one decimal
    onOff           // "On" / "Off"
};

/** Everything about one parameter, declared once: the layout hosts see, the value texts, the
    words people read (tooltips, accessibility, the renderer's list) and the engine setting it
    drives. */
struct ParameterSpec
{
    using Setter = void (*) (SignalEngine&, int band, float plainValue) noexcept;

    juce::String id;
    juce::String name;
    ValueStyle style;
    float start = 0.0f, end = 1.0f, interval = 1.0f, skew = 1.0f;
    float defaultValue = 0.0f;
    /** Band index 0..15 for per-band parameters, -1 for the global ones. */
    int band = -1;
    /** Part of the sound's settings: what presets, the A/B slots and undo hold. Solo, bypass and
        the view are listening and looking, not settings. */
    bool isSetting = true;
    juce::String description;
    /** Null for parameters the engine never reads (the view). */
    Setter setter = nullptr;

    bool isSwitch() const noexcept { return style == ValueStyle::onOff; }
};

/** The 54 parameters in host order (the order saved sessions and automation rely on). */
const std::vector<ParameterSpec>& parameterTable();

/** The entry for an ID, or null. */
const ParameterSpec* findParameterSpec (const juce::String& id);

/** The unit a value text carries ("%", "ms", "dB"; empty for switches). */
juce::String unitText (ValueStyle);

/** The text a host shows for a plain value. */
juce::String valueText (const ParameterSpec&, float plainValue);

/** Lower and upper edge of a band in Hz (0 below the lowest split, 0 above the highest means
    "up to the top"). */
std::pair<float, float> bandEdgesHz (int band);

/** "below 70 Hz", "70 to 100 Hz", "1 to 1.5 kHz", "above 13 kHz". */
juce::String bandRangeText (int band);

/** Every parameter ID in creation order, which is also the order hosts list them in. */
juce::StringArray allParameterIDs();

juce::AudioProcessorValueTreeState::ParameterLayout createTarvockParameterLayout();

} // namespace tarvock
