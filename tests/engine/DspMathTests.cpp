/*
 * Checks the small DSP helpers: the rational tanh approximation and its bounded form, decibel
 * conversions, the one-pole smoothing coefficient and the scrubbing of non-finite samples,
 * including their behaviour at zero, NaN and infinite inputs.
 */
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvock;

//==============================================================================
TEST (DspMath, RationalTanhFollowsTanhAndTheBoundedOneNeverPassesOne)
{
    // Within ±3.5 the approximation must track std::tanh to 1e-5. The bounded form is then checked
    // far beyond that range.
    for (auto y = -3.5f; y <= 3.5f; y += 0.01f)
        EXPECT_NEAR (rationalTanh (y), std::tanh (y), 1.0e-5f) << y;

    // rationalTanhUnityInput is the input at which the approximation reaches 1.
    EXPECT_NEAR (rationalTanh (rationalTanhUnityInput), 1.0f, 1.0e-6f);

    // Starting from the lower bound -1 also checks the first bounded value against that bound.
    auto previous = -1.0f;
    for (auto y = -20.0f; y <= 20.0f; y += 0.01f)
    {
        const auto t = boundedRationalTanh (y);
        EXPECT_GE (t, previous) << y;
        EXPECT_LE (std::abs (t), 1.0f) << y;
        previous = t;
    }

    const auto inf = std::numeric_limits<float>::infinity();
    // Infinities and very large inputs must saturate to exactly ±1 instead of producing NaN.
    EXPECT_EQ (boundedRationalTanh (inf), 1.0f);
    EXPECT_EQ (boundedRationalTanh (-inf), -1.0f);
    EXPECT_EQ (boundedRationalTanh (1.0e30f), 1.0f);
}

TEST (DspMath, DecibelConversions)
{
    EXPECT_NEAR (gainToDb (0.5f), -6.0206f, 1.0e-4f);
    // The gain's magnitude is used, so a gain of -10 gives +20 dB.
    EXPECT_NEAR (gainToDb (-10.0f), 20.0f, 1.0e-5f);
    // Zero gain maps to a finite floor of about -420 dB instead of minus infinity.
    EXPECT_NEAR (gainToDb (0.0f), -420.0f, 1.0e-3f);
    EXPECT_NEAR (dbToGain (20.0f), 10.0f, 1.0e-5f);
    EXPECT_NEAR (dbToGain (-6.0206f), 0.5f, 1.0e-5f);

    for (auto db = -100.0f; db <= 40.0f; db += 7.5f)
        EXPECT_NEAR (gainToDb (dbToGain (db)), db, 1.0e-4f);
}

TEST (DspMath, OnePoleCoefficientReachesOneMinusOneOverEAfterTheTimeConstant)
{
    for (auto sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto tau = 0.01f;
        // After tau * rate steps of y += (1 - y) * c, y must reach about 1 - 1/e, or 0.632. At
        // 48000 Hz and 0.01 s that is 480 steps.
        const auto c = onePoleCoefficient (tau, sampleRate);
        auto y = 0.0f;
        for (int i = 0; i < static_cast<int> (std::lround (tau * sampleRate)); ++i)
            y += (1.0f - y) * c;

        EXPECT_NEAR (y, 1.0f - std::exp (-1.0f), 2.0e-3f) << sampleRate;
    }

    // A zero, negative or NaN time constant, or a zero rate, gives 1, which is an instant jump. An
    // infinite time constant gives 0, so the value never moves.
    EXPECT_EQ (onePoleCoefficient (0.0f, 48000.0), 1.0f);
    EXPECT_EQ (onePoleCoefficient (-1.0f, 48000.0), 1.0f);
    EXPECT_EQ (onePoleCoefficient (1.0f, 0.0), 1.0f);
    EXPECT_EQ (onePoleCoefficient (std::numeric_limits<float>::quiet_NaN(), 48000.0), 1.0f);
    EXPECT_EQ (onePoleCoefficient (std::numeric_limits<float>::infinity(), 48000.0), 0.0f);
}

TEST (DspMath, ZeroNonFiniteSilencesOnlyNonFiniteSamples)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto largest = std::numeric_limits<float>::max();
    constexpr auto tiny = std::numeric_limits<float>::denorm_min();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Odd length, so a vectorised body and its tail are both exercised.
    float samples[] { 0.5f, nan, inf, -inf, largest, -largest, tiny, -0.0f, -nan, 1.0e-30f, -2.0f };
    // Only NaN and the infinities become zero. The largest finite values, denormals and negative
    // zero pass through unchanged.
    const float expected[] { 0.5f, 0.0f, 0.0f, 0.0f, largest, -largest, tiny, -0.0f, 0.0f, 1.0e-30f, -2.0f };
    zeroNonFinite (samples, (int) std::size (samples));

    for (size_t i = 0; i < std::size (samples); ++i)
        EXPECT_EQ (samples[i], expected[i]) << i;

    // A count of zero must be accepted without touching the buffer.
    zeroNonFinite (samples, 0);
}
