#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvock
{

/** 2 pi in double precision, for phases and test signals. */
constexpr double twoPi = 6.283185307179586;

/** The level every meter reports for silence, and every missing measurement. */
constexpr float silenceDb = -200.0f;

/** Smallest magnitude the dB conversion looks at: keeps log10 finite for silence. */
constexpr float minimumMagnitude = 1.0e-21f;

/** ln (10) / 20: dB to linear as one exponential. */
constexpr float dbToNepers = 0.115129255f;

/** The coefficients of rationalTanh (below), y (n0 + n1 y² + n2 y⁴ + n3 y⁶) / (d0 + d1 y² + d2 y⁴ + d3 y⁶):
    the scalar, four-lane and eight-lane clippers all take them from here. */
namespace rationalTanhCoefficients
{
    constexpr float numerator[] { 135135.0f, 17325.0f, 378.0f, 1.0f };
    constexpr float denominator[] { 135135.0f, 62370.0f, 3150.0f, 28.0f };
}

/** rationalTanh (y) before its division, so a caller can fold another divisor into it. */
struct RationalTanhTerms
{
    float numerator, denominator;
};

inline RationalTanhTerms rationalTanhTerms (float y)
{
    using namespace rationalTanhCoefficients;
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    const auto y6 = y4 * y2;
    return { y * (numerator[0] + numerator[1] * y2 + numerator[2] * y4 + numerator[3] * y6),
             denominator[0] + denominator[1] * y2 + denominator[2] * y4 + denominator[3] * y6 };
}

/** Padé-style rational approximation of tanh: odd, monotonic and within 5e-6 of tanh for
    |y| < 3.5. It reaches 1 at y = rationalTanhUnityInput and then keeps rising (like y / 28 for
    large y, NaN once y^6 overflows), so callers that need a bound use boundedRationalTanh. */
inline float rationalTanh (float y)
{
    const auto terms = rationalTanhTerms (y);
    return terms.numerator / terms.denominator;
}

/** The input at which rationalTanh first reaches 1. */
constexpr float rationalTanhUnityInput = 4.97178686f;

/** rationalTanh held at +-1 beyond the point where it stops behaving like tanh: monotonic and
    never outside [-1, 1], for any finite or infinite input. */
inline float boundedRationalTanh (float y)
{
    const auto limited = std::clamp (y, -rationalTanhUnityInput, rationalTanhUnityInput);
    return std::clamp (rationalTanh (limited), -1.0f, 1.0f);
}

/** Linear amplitude to dB; silence maps to about -420 dB rather than minus infinity.
    The logarithm is taken in double precision and rounded once, so the result is the exactly
    rounded level, the same whichever maths library or vector code computes it. */
inline float gainToDb (float x)
{
    return 20.0f * static_cast<float> (std::log10 (static_cast<double> (std::max (std::abs (x), minimumMagnitude))));
}

/** dB to linear amplitude. */
inline float dbToGain (float db)
{
    return std::exp (db * dbToNepers);
}

/** Coefficient c of the one-pole smoother y += (target - y) * c for a time constant in seconds.
    A zero, negative or NaN time constant or rate means "no smoothing" (c = 1); an infinite one
    means "hold" (c = 0). */
inline float onePoleCoefficient (float timeConstantSeconds, double sampleRate)
{
    const auto samples = static_cast<double> (timeConstantSeconds) * sampleRate;

    if (! (samples > 0.0))
        return 1.0f;

    // 1 - exp (-x) computed as -expm1 (-x) in double: in float, exp of a tiny argument rounds to
    // the float spacing below 1, which for an 8 s constant at 192 kHz is several percent off.
    const auto c = static_cast<float> (-std::expm1 (-1.0 / samples));
    return std::clamp (c, 0.0f, 1.0f);
}

/** Non-finite samples (NaN, ±infinity) become silence, in place, before they can poison a
    filter, meter or follower; finite samples pass untouched. Written as a magnitude comparison,
    which NaN fails, so it runs as vector code. */
inline void zeroNonFinite (float* samples, int numSamples) noexcept
{
    constexpr auto largest = std::numeric_limits<float>::max();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = samples[i];
        samples[i] = std::abs (v) <= largest ? v : 0.0f;
    }
}

} // namespace tarvock
