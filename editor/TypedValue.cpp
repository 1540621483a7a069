/*
 * Turns text typed for a knob into a value and works out where a key press moves a knob, both on
 * the NormalisableRange from rangeOf. parseTypedValue trims the text, bounds its length, reads a
 * leading number with readNumber and checks what follows against the spec's unit. It then clamps
 * an out-of-range number to the nearer end or snaps an in-range one to a legal step. Each refusal
 * carries a hint that example builds from the default value.
 */
#include "editor/TypedValue.h"

#include <cmath>

namespace tarvock
{

namespace
{
    /** Long enough for any sensible value; longer text is refused before it is read as a number. */
    constexpr int maximumTypedLength = 40;

    juce::String example (const ParameterSpec& spec)
    {
        const auto unit = unitText (spec.style);
        // The default value's text up to its unit gives the typical number used in both halves of
        // the hint.
        const auto typical = valueText (spec, spec.defaultValue).upToFirstOccurrenceOf (unit, false, false);
        return "type a number such as " + typical + " or " + typical + " " + unit;
    }

    // A TypedValue with its default rejected outcome and only the message set.
    TypedValue refuse (const juce::String& why)
    {
        TypedValue result;
        result.message = why;
        return result;
    }

    /** The leading decimal number of text: digits with at most one point or comma, an optional
        sign. Returns the number of characters read (0 when there is no number). */
    int readNumber (const juce::String& text, double& number)
    {
        auto p = text.getCharPointer();
        juce::String digits;
        int length = 0;
        bool negative = false, seenMark = false, seenDigit = false;

        // A sign counts as one character read; only a plus leaves the number positive.
        if (*p == '-' || *p == '+' || *p == 0x2212) // U+2212 is the typographic minus
        {
            negative = *p != '+';
            ++p;
            ++length;
        }

        // Stops at the first character that is neither a digit nor the first decimal mark. For
        // "-1,5 dB" it reads four characters, collects "1.5" and yields -1.5, leaving " dB". In
        // "1.2.3" the second point ends the number and ".3" is left over.
        for (;; ++p, ++length)
        {
            const auto c = *p;
            if (c >= '0' && c <= '9')
            {
                digits += (juce::juce_wchar) c;
                seenDigit = true;
            }
            else if ((c == '.' || c == ',') && ! seenMark)
            {
                digits += '.';
                seenMark = true;
            }
            else
            {
                break;
            }
        }

        if (! seenDigit)
            return 0;

        number = digits.getDoubleValue() * (negative ? -1.0 : 1.0);
        return length;
    }
}

juce::NormalisableRange<float> rangeOf (const ParameterSpec& spec)
{
    return { spec.start, spec.end, spec.interval, spec.skew };
}

TypedValue parseTypedValue (const ParameterSpec& spec, const juce::String& typed)
{
    const auto text = typed.trim();

    if (text.isEmpty())
        return refuse ("Empty: " + example (spec) + ".");
    if (text.length() > maximumTypedLength)
        return refuse ("Too long: " + example (spec) + ".");

    double number = 0.0;
    const auto read = readNumber (text, number);
    if (read == 0)
        return refuse ("\"" + text + "\" is not a number: " + example (spec) + ".");

    // Whatever follows the number, trimmed; it passes when empty or equal to the spec's unit in
    // any case.
    const auto unit = text.substring (read).trim();
    const auto expected = unitText (spec.style);

    // For a milliseconds knob, "0.12 s" becomes 120 before the range check; any other unit is
    // refused.
    if (unit.isNotEmpty() && ! unit.equalsIgnoreCase (expected))
    {
        // Seconds are how some people think of release times.
        if (spec.style == ValueStyle::milliseconds && (unit.equalsIgnoreCase ("s") || unit.equalsIgnoreCase ("sec")))
            number *= 1000.0;
        else
            return refuse (spec.name + " is set in " + expected + ", not \"" + unit + "\": " + example (spec) + ".");
    }

    if (! std::isfinite (number))
        return refuse ("\"" + text + "\" is too large to be a value: " + example (spec) + ".");

    const auto range = rangeOf (spec);
    TypedValue result;
    result.outcome = TypedValue::Outcome::accepted;

    // An out-of-range number gives the end itself, unsnapped: for a 1 to 500 range, 900 becomes
    // 500, with a message naming both ends.
    if (number < (double) spec.start || number > (double) spec.end)
    {
        const auto low = number < (double) spec.start;
        result.outcome = TypedValue::Outcome::clamped;
        result.value = low ? spec.start : spec.end;
        result.message = "Set to " + valueText (spec, result.value) + ", the " + (low ? "lowest" : "highest")
                         + " value (" + valueText (spec, spec.start) + " to " + valueText (spec, spec.end) + ").";
        return result;
    }

    result.value = range.snapToLegalValue ((float) number);
    return result;
}

float steppedValue (const ParameterSpec& spec, float current, KnobStep step, int direction)
{
    const auto range = rangeOf (spec);
    const auto sign = direction < 0 ? -1.0f : 1.0f;
    // A non-finite current value starts from the default instead, and the start is snapped so each
    // step leaves from a legal value.
    const auto from = range.snapToLegalValue (std::isfinite (current) ? current : spec.defaultValue);

    const auto oneStep = [&]
    {
        return range.snapToLegalValue (from + sign * spec.interval);
    };

    if (step == KnobStep::fine)
        return oneStep();

    // Normal and coarse move a hundredth or a tenth of the normalised travel, clamped to 0..1; on
    // a linear 0 to 100 range with interval 1, normal up from 50 reaches 0.51 and so 51.
    const auto travel = step == KnobStep::coarse ? 0.1f : 0.01f;
    const auto proportion = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (from) + sign * travel);
    const auto to = range.snapToLegalValue (range.convertFrom0to1 (proportion));

    // Where the skew makes a step smaller than the parameter's own, move by the parameter's own.
    if (sign > 0.0f ? to <= from : to >= from)
        return oneStep();
    return to;
}

} // namespace tarvock
