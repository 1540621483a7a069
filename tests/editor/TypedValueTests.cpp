/*
 * Checks how typed text becomes a parameter value, and how keyboard steps move a value along a
 * knob's travel. `spec` looks up each parameter by id. One table-driven test feeds typed strings
 * to `parseTypedValue` and compares outcome, value and message. The other feeds start values, step
 * sizes and directions to `steppedValue` and compares the resulting values.
 */
#include "editor/TypedValue.h"

#include <gtest/gtest.h>

using tarvock::KnobStep;
using tarvock::TypedValue;

namespace
{
// Throws on an unknown id, so a misspelt id in a case table fails that test with a message instead
// of dereferencing a null pointer.
const tarvock::ParameterSpec& spec (const char* id)
{
    const auto* found = tarvock::findParameterSpec (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}
} // namespace

TEST (TypedValue, NumbersUnitsRangeAndRefusals)
{
    using O = TypedValue::Outcome;
    // `messageHas` is a fragment the result's message must contain, and `value` is the parsed
    // value expected after snapping and clamping.
    struct Case { const char* id; const char* typed; O outcome; float value; const char* messageHas; };
    const Case cases[] = {
        // plain numbers and units, in any case and spacing
        { "release", "120", O::accepted, 120.0f, "" },
        { "release", "120 ms", O::accepted, 120.0f, "" },
        { "release", "  120MS ", O::accepted, 120.0f, "" },
        { "release", "0.12 s", O::accepted, 120.0f, "" },
        { "release", "62.35", O::accepted, 62.4f, "" },        // onto the parameter's 0.2 ms steps
        { "floor", "1.5 dB", O::accepted, 1.5f, "" },
        { "floor", "1,5dB", O::accepted, 1.5f, "" },            // a comma as the decimal mark
        { "compA", "50 %", O::accepted, 50.0f, "" },
        { "compA", "+50%", O::accepted, 50.0f, "" },
        { "compA", "42.6", O::accepted, 43.0f, "" },
        { "compA", "0", O::accepted, 0.0f, "" },
        // out of range: the nearest end, and the message names it
        { "release", "500 ms", O::clamped, 300.0f, "300.0ms, the highest" },
        { "release", "-5", O::clamped, 10.0f, "10.0ms, the lowest" },
        { "floor", "99", O::clamped, 6.0f, "6.0dB" },
        { "compA", "150 %", O::clamped, 100.0f, "100%" },
        { "compA", "99999999999999999999999", O::clamped, 100.0f, "100%" },
        // nothing usable: refused with the reason
        { "release", "", O::rejected, 0.0f, "Empty" },
        { "release", "   ", O::rejected, 0.0f, "Empty" },
        { "release", "fast", O::rejected, 0.0f, "not a number" },
        { "compA", "-", O::rejected, 0.0f, "not a number" },
        { "compA", ".", O::rejected, 0.0f, "not a number" },
        { "release", "nan", O::rejected, 0.0f, "not a number" },
        { "release", "inf", O::rejected, 0.0f, "not a number" },
        { "release", "12 dB", O::rejected, 0.0f, "set in ms" },
        { "compA", "50 ms", O::rejected, 0.0f, "set in %" },
        { "floor", "1.2.3", O::rejected, 0.0f, "set in dB" },
        { "release", "1e3", O::rejected, 0.0f, "set in ms" },
        { "release", "120 ms please", O::rejected, 0.0f, "set in ms" },
        { "compA", "1234567890123456789012345678901234567890123", O::rejected, 0.0f, "Too long" },
    };

    // Each case is independent, and SCOPED_TRACE labels any failure with the parameter id and the
    // quoted input.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " \"" + c.typed + "\"");
        const auto result = tarvock::parseTypedValue (spec (c.id), c.typed);
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_TRUE (result.message.contains (c.messageHas)) << result.message;

        // A refused entry carries no meaningful value, so only its message is checked before
        // moving on.
        if (c.outcome == O::rejected)
        {
            // The reason always shows what would work.
            EXPECT_TRUE (result.message.contains ("type a number such as")) << result.message;
            continue;
        }

        EXPECT_FLOAT_EQ (result.value, c.value);
        // An accepted entry leaves the message empty, while a clamped one explains which end it
        // was moved to.
        EXPECT_EQ (result.message.isEmpty(), c.outcome == O::accepted);
    }
}

TEST (TypedValue, KeyStepsFollowTheKnobsTravelAndSteps)
{
    // `direction` is +1 or -1, and `to` is the value expected after one step of the given size
    // from `from`.
    struct Case { const char* id; float from; KnobStep step; int direction; float to; };
    const Case cases[] = {
        { "compA", 50.0f, KnobStep::normal, 1, 51.0f },
        { "compA", 50.0f, KnobStep::fine, -1, 49.0f },
        { "compA", 50.0f, KnobStep::coarse, 1, 60.0f },
        { "compA", 95.0f, KnobStep::coarse, 1, 100.0f },    // stops at the end
        { "compA", 100.0f, KnobStep::normal, 1, 100.0f },
        { "compA", 0.0f, KnobStep::fine, -1, 0.0f },
        { "floor", 1.5f, KnobStep::fine, 1, 1.6f },
        { "floor", 1.5f, KnobStep::normal, -1, 1.4f },      // a hundredth of 6 dB is less than a step: one step
        { "floor", 1.5f, KnobStep::coarse, -1, 0.9f },
        // Release's travel is skewed: a hundredth of it near 62 ms is 2.4 ms, its own step 0.2 ms.
        { "release", 62.0f, KnobStep::normal, 1, 64.4f },
        { "release", 62.0f, KnobStep::fine, 1, 62.2f },
        { "release", 10.0f, KnobStep::fine, -1, 10.0f },
        { "release", 300.0f, KnobStep::normal, 1, 300.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " from " + std::to_string (c.from));
        // The tolerance absorbs float rounding of fractional steps such as 0.1 dB, so 1.5 + 0.1
        // may land slightly off 1.6.
        EXPECT_NEAR (tarvock::steppedValue (spec (c.id), c.from, c.step, c.direction), c.to, 1.0e-4f);
    }
}
