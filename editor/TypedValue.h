#pragma once

#include "plugin/Parameters.h"

namespace tarvock
{

/** What became of a value typed for a knob. */
struct TypedValue
{
    enum class Outcome
    {
        accepted,   // inside the range
        clamped,    // outside it: value holds the nearest end
        rejected    // no usable number: nothing changes, message says why
    };

    Outcome outcome = Outcome::rejected;
    /** The plain value to set (snapped to the parameter's steps); meaningless when rejected. */
    float value = 0.0f;
    /** For people: why the text was refused, or what the clamped value became; empty otherwise. */
    juce::String message;

    bool changesValue() const noexcept { return outcome != Outcome::rejected; }
};

/** Reads what someone typed for a knob: a number (point or comma as the decimal mark, no
    exponent), optionally followed by the knob's unit in any case ("120", "120 ms", "1,5 dB",
    "50 %"). Release also takes seconds ("0.12 s"). Another unit, an empty field, a non-finite
    number or trailing text is refused. */
TypedValue parseTypedValue (const ParameterSpec&, const juce::String& text);

/** How far a key moves a knob. */
enum class KnobStep
{
    fine,   // one of the parameter's smallest steps
    normal, // a hundredth of the knob's travel
    coarse  // a tenth of the knob's travel
};

/** The plain value a knob goes to from current when stepped up (direction +1) or down (-1):
    the travel is the knob's own (skewed) one, the result lies on the parameter's steps, inside
    the range, and moves by at least one step unless already at that end. */
float steppedValue (const ParameterSpec&, float current, KnobStep, int direction);

/** The parameter's range with its steps and skew, as the host and the knob use it. */
juce::NormalisableRange<float> rangeOf (const ParameterSpec&);

} // namespace tarvock
