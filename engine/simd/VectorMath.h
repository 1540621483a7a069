#pragma once

#include "engine/DspMath.h"
#include "engine/simd/Platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvock::vectormath
{

/** Block versions of the per-sample conversions of the band chain, four samples at a time.

    levelDb gives gainToDb()'s exactly rounded level: it computes log10 in double precision to a
    few double ulps and rounds once to float, so the two differ only where the exact level lies
    within about 1e-15 of halfway between two floats (about one sample in 10^8). The four lanes
    run the same double operations as the scalar tail; the eight lanes fuse the series'
    multiply-adds, which moves the double result by a few ulps at most and so, after rounding,
    changes nothing beyond those same rare near-halfway levels. That matters more than it seems:
    the gate decides per sample on this level, so a level that differed in its last bit on many
    samples would flip some decisions and the output would drift measurably.

    exp is the usual Cody-Waite reduction with a degree-6 polynomial, within 2 ulp of the C
    library's; it only scales signals, it decides nothing. */

/** The eight-lane kernels (engine/simd/VectorMathAvx2.cpp). Each handles the largest multiple of
    eight samples and returns how many it did, or does nothing and returns 0 where eight lanes are
    not in use (or not built); the callers go on from there with four lanes, then one. */
namespace avx2
{
    /** True when the processor has AVX2 and FMA and wide vectors are not switched off. */
    bool isInUse() noexcept;
    int levelDb (const float* in, float* out, int numSamples) noexcept;
    int levelDbFast (const float* in, float* out, int numSamples) noexcept;
    int applyReductionDb (const float* in, float* out, const float* db, int numSamples) noexcept;
    int driveAndClip (float* samples, const float* envelopeDb, float thresholdDb, float maxRangeDb, float maxDriven,
                      int numSamples) noexcept;
    /** Adds the squares of the largest multiple of eight samples into partial[0..3]. */
    int sumOfSquares (const float* samples, int numSamples, float maxMagnitude, float* partial) noexcept;
}

/** Lets the benchmarks compare four and eight lanes in one run; on by default where the
    processor has them. Any thread. */
void setWideVectorsEnabled (bool enabled) noexcept;

namespace detail
{
    // Both logs below reduce x to 2^e m, m in [sqrt(1/2), sqrt(2)), and take
    // log (m) = 2 atanh (t) = 2 t (1 + t²/3 + t⁴/5 + ...), t = (m - 1) / (m + 1), |t| < 0.1716.
    // The series' coefficients, 1 / (2k + 1), come from here for both; eleven terms in double
    // leave a truncation error below 1e-17.
    template <typename T, size_t terms>
    constexpr std::array<T, terms> atanhSeries() noexcept
    {
        std::array<T, terms> c {};

        for (size_t k = 0; k < terms; ++k)
            c[k] = T (1) / T (2 * k + 1);

        return c;
    }

    constexpr int atanhTerms = 11;
    constexpr auto atanhCoefficients = atanhSeries<double, atanhTerms>();
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double log10OfE = 0.43429448190325182765;
    constexpr float sqrtHalfRange = 1.41421354f;
    constexpr std::uint32_t mantissaMask = 0x007fffffu;
    constexpr std::uint32_t exponentOfOne = 0x3f800000u;
    constexpr float largestFloat = 3.40282347e38f;

    inline std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    inline float floatOf (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    /** |x|, limited to [1e-21, largest float], as 2^exponent m with m in [sqrt(1/2), sqrt(2)). */
    inline float splitMagnitude (float x, int& exponent) noexcept
    {
        const auto magnitude = std::min (std::max (std::abs (x), minimumMagnitude), largestFloat);
        const auto bits = bitsOf (magnitude);
        exponent = (int) (bits >> 23) - 127;
        auto m = floatOf ((bits & mantissaMask) | exponentOfOne);

        if (m > sqrtHalfRange)
        {
            m *= 0.5f;
            ++exponent;
        }

        return m;
    }

    /** log10 of max (|x|, 1e-21) (at most the largest float), in double. */
    inline double log10Positive (float x) noexcept
    {
        int exponent;
        const auto m = splitMagnitude (x, exponent);
        const auto md = (double) m;
        const auto t = (md - 1.0) / (md + 1.0);
        const auto s = t * t;
        auto p = atanhCoefficients[(size_t) (atanhTerms - 1)];

        for (int k = atanhTerms - 2; k >= 0; --k)
            p = p * s + atanhCoefficients[(size_t) k];

        return ((double) exponent * ln2 + 2.0 * t * p) * log10OfE;
    }

    // exp: x = n ln2 + r, |r| <= ln2 / 2, with ln2 split so n ln2 is exact for |n| < 2^9.
    constexpr float log2OfE = 1.44269504f;
    constexpr float ln2High = 0.693359375f;
    constexpr float ln2Low = -2.12194440e-4f;
    constexpr float expInputMin = -87.0f;
    constexpr float expInputMax = 88.0f;
    constexpr float expPolynomial[] { 1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                      4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f };
}

/** 20 log10 (max (|x|, 1e-21)), as gainToDb() computes it; magnitudes beyond the float range
    read as its largest value. */
inline float levelDbScalar (float x) noexcept
{
    return 20.0f * (float) detail::log10Positive (x);
}

/** exp (x) for x in about [-87, 88]; outside, the ends of that range. */
inline float expScalar (float x) noexcept
{
    using namespace detail;
    x = std::min (std::max (x, expInputMin), expInputMax);
    const auto n = std::nearbyint (x * log2OfE);
    const auto r = (x - n * ln2High) - n * ln2Low;
    auto p = expPolynomial[0];

    for (int k = 1; k < 6; ++k)
        p = p * r + expPolynomial[k];

    const auto y = p * (r * r) + r + 1.0f;
    return y * floatOf ((std::uint32_t) ((int) n + 127) << 23);
}

#if TARVOCK_SIMD_SSE2
namespace detail
{
    inline __m128d log10PositiveLanes (__m128d m, __m128d exponent) noexcept
    {
        const auto one = _mm_set1_pd (1.0);
        const auto t = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
        const auto s = _mm_mul_pd (t, t);
        auto p = _mm_set1_pd (atanhCoefficients[(size_t) (atanhTerms - 1)]);

        for (int k = atanhTerms - 2; k >= 0; --k)
            p = _mm_add_pd (_mm_mul_pd (p, s), _mm_set1_pd (atanhCoefficients[(size_t) k]));

        const auto logM = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), t), p);
        return _mm_mul_pd (_mm_add_pd (_mm_mul_pd (exponent, _mm_set1_pd (ln2)), logM), _mm_set1_pd (log10OfE));
    }

    /** splitMagnitude() on four lanes. */
    inline __m128 splitMagnitudeLanes (__m128 x, __m128i& exponent) noexcept
    {
        const auto absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto magnitude = _mm_min_ps (_mm_max_ps (_mm_and_ps (x, absMask), _mm_set1_ps (minimumMagnitude)),
                                           _mm_set1_ps (largestFloat));
        const auto bits = _mm_castps_si128 (magnitude);
        exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 ((int) mantissaMask)),
                                                 _mm_set1_epi32 ((int) exponentOfOne)));
        const auto upper = _mm_cmpgt_ps (m, _mm_set1_ps (sqrtHalfRange));
        m = _mm_or_ps (_mm_and_ps (upper, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (upper, m));
        exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (upper));   // the mask is -1 where halved
        return m;
    }

    inline __m128 levelDbLanes (__m128 x) noexcept
    {
        __m128i exponent;
        const auto m = splitMagnitudeLanes (x, exponent);
        const auto low = log10PositiveLanes (_mm_cvtps_pd (m), _mm_cvtepi32_pd (exponent));
        const auto high = log10PositiveLanes (_mm_cvtps_pd (_mm_movehl_ps (m, m)),
                                              _mm_cvtepi32_pd (_mm_shuffle_epi32 (exponent, 0xee)));
        const auto log10x = _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
        return _mm_mul_ps (_mm_set1_ps (20.0f), log10x);
    }

    inline __m128 expLanes (__m128 x) noexcept
    {
        x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (expInputMin)), _mm_set1_ps (expInputMax));
        const auto ni = _mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (log2OfE)));   // round to nearest
        const auto n = _mm_cvtepi32_ps (ni);
        const auto r = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (n, _mm_set1_ps (ln2High))), _mm_mul_ps (n, _mm_set1_ps (ln2Low)));
        auto p = _mm_set1_ps (expPolynomial[0]);

        for (int k = 1; k < 6; ++k)
            p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (expPolynomial[k]));

        const auto y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p, _mm_mul_ps (r, r)), r), _mm_set1_ps (1.0f));
        const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (ni, _mm_set1_epi32 (127)), 23));
        return _mm_mul_ps (y, scale);
    }

    /** c0 + c1 y² + c2 y⁴ + c3 y⁶, added in that order as rationalTanhTerms() does. */
    inline __m128 rationalTanhPolynomial (const float (&c)[4], __m128 y2, __m128 y4, __m128 y6) noexcept
    {
        return _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_set1_ps (c[0]), _mm_mul_ps (_mm_set1_ps (c[1]), y2)),
                                       _mm_mul_ps (_mm_set1_ps (c[2]), y4)),
                           _mm_mul_ps (_mm_set1_ps (c[3]), y6));
    }
}
#endif

/** The saturator's clipper on a block: drive = exp (max (thresholdDb - envelopeDb[i], -maxRangeDb)
    × ln(10)/20), samples[i] = rationalTanh (clamp (drive × x, ±maxDriven)) / drive, with the
    division by the drive folded into the clipper's own (one division instead of two). */
inline void driveAndClip (float* samples, const float* envelopeDb, float thresholdDb, float maxRangeDb,
                          float maxDriven, int numSamples) noexcept
{
    auto scalar = [&] (float x, float envelope)
    {
        const auto drive = expScalar (std::max (thresholdDb - envelope, -maxRangeDb) * dbToNepers);
        const auto terms = rationalTanhTerms (std::clamp (drive * x, -maxDriven, maxDriven));
        return terms.numerator / (terms.denominator * drive);
    };

    int i = avx2::driveAndClip (samples, envelopeDb, thresholdDb, maxRangeDb, maxDriven, numSamples);
   #if TARVOCK_SIMD_SSE2
    const auto threshold = _mm_set1_ps (thresholdDb);
    const auto lowest = _mm_set1_ps (-maxRangeDb);
    const auto k = _mm_set1_ps (dbToNepers);
    const auto top = _mm_set1_ps (maxDriven), bottom = _mm_set1_ps (-maxDriven);

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto drive = detail::expLanes (_mm_mul_ps (_mm_max_ps (_mm_sub_ps (threshold, _mm_loadu_ps (envelopeDb + i)), lowest), k));
        const auto y = _mm_min_ps (_mm_max_ps (_mm_mul_ps (drive, _mm_loadu_ps (samples + i)), bottom), top);
        const auto y2 = _mm_mul_ps (y, y);
        const auto y4 = _mm_mul_ps (y2, y2);
        const auto y6 = _mm_mul_ps (y4, y2);
        const auto num = detail::rationalTanhPolynomial (rationalTanhCoefficients::numerator, y2, y4, y6);
        const auto den = detail::rationalTanhPolynomial (rationalTanhCoefficients::denominator, y2, y4, y6);
        _mm_storeu_ps (samples + i, _mm_div_ps (_mm_mul_ps (y, num), _mm_mul_ps (den, drive)));
    }
   #endif
    for (; i < numSamples; ++i)
        samples[i] = scalar (samples[i], envelopeDb[i]);
}

/** Sum of squares in interleaved partial sums (eight or four), added as (p0 + p1) + (p2 + p3);
    NaN counts as 0 and magnitudes are limited to maxMagnitude. */
inline float sumOfSquares (const float* samples, int numSamples, float maxMagnitude) noexcept
{
    float partial[4] {};
    int i = avx2::sumOfSquares (samples, numSamples, maxMagnitude, partial);
   #if TARVOCK_SIMD_SSE2
    auto sum = _mm_setzero_ps();
    const auto top = _mm_set1_ps (maxMagnitude), bottom = _mm_set1_ps (-maxMagnitude);

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto x = _mm_loadu_ps (samples + i);
        const auto y = _mm_min_ps (_mm_max_ps (_mm_and_ps (x, _mm_cmpord_ps (x, x)), bottom), top);
        sum = _mm_add_ps (sum, _mm_mul_ps (y, y));
    }

    sum = _mm_add_ps (sum, _mm_loadu_ps (partial));
    _mm_storeu_ps (partial, sum);
   #else
    for (; i + 4 <= numSamples; i += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto x = samples[i + lane];
            const auto y = std::isnan (x) ? 0.0f : std::clamp (x, -maxMagnitude, maxMagnitude);
            partial[lane] += y * y;
        }
   #endif
    for (; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto y = std::isnan (x) ? 0.0f : std::clamp (x, -maxMagnitude, maxMagnitude);
        partial[0] += y * y;
    }

    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

namespace detail
{
    // Single-precision log for levels that only steer smooth envelopes: the same series with
    // five terms, within a few float ulps.
    constexpr int fastAtanhTerms = 5;
    constexpr auto fastAtanhCoefficients = atanhSeries<float, fastAtanhTerms>();
    constexpr float twentyLog10OfE = 8.68588964f;        // 20 / ln (10)
    constexpr float twentyLog10Of2 = 6.02059991f;        // 20 log10 (2)
}

/** 20 log10 (max (|x|, 1e-21)) to within about 1e-5 dB, in single precision. */
inline float levelDbFastScalar (float x) noexcept
{
    using namespace detail;
    int exponent;
    const auto m = splitMagnitude (x, exponent);
    const auto t = (m - 1.0f) / (m + 1.0f);
    const auto s = t * t;
    auto p = fastAtanhCoefficients[(size_t) (fastAtanhTerms - 1)];

    for (int k = fastAtanhTerms - 2; k >= 0; --k)
        p = p * s + fastAtanhCoefficients[(size_t) k];

    return (float) exponent * twentyLog10Of2 + (2.0f * t * p) * twentyLog10OfE;
}

/** out[i] = levelDbFastScalar (in[i]); in and out may be the same array. */
inline void levelDbFast (const float* in, float* out, int numSamples) noexcept
{
    int i = avx2::levelDbFast (in, out, numSamples);
   #if TARVOCK_SIMD_SSE2
    using namespace detail;

    for (; i + 4 <= numSamples; i += 4)
    {
        __m128i exponent;
        const auto m = splitMagnitudeLanes (_mm_loadu_ps (in + i), exponent);
        const auto one = _mm_set1_ps (1.0f);
        const auto t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
        const auto s = _mm_mul_ps (t, t);
        auto p = _mm_set1_ps (fastAtanhCoefficients[(size_t) (fastAtanhTerms - 1)]);

        for (int k = fastAtanhTerms - 2; k >= 0; --k)
            p = _mm_add_ps (_mm_mul_ps (p, s), _mm_set1_ps (fastAtanhCoefficients[(size_t) k]));

        const auto logM = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), t), p);
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_mul_ps (_mm_cvtepi32_ps (exponent), _mm_set1_ps (twentyLog10Of2)),
                                            _mm_mul_ps (logM, _mm_set1_ps (twentyLog10OfE))));
    }
   #endif
    for (; i < numSamples; ++i)
        out[i] = levelDbFastScalar (in[i]);
}

/** out[i] = levelDbScalar (in[i]); in and out may be the same array. */
inline void levelDb (const float* in, float* out, int numSamples) noexcept
{
    int i = avx2::levelDb (in, out, numSamples);
   #if TARVOCK_SIMD_SSE2
    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps (out + i, detail::levelDbLanes (_mm_loadu_ps (in + i)));
   #endif
    for (; i < numSamples; ++i)
        out[i] = levelDbScalar (in[i]);
}

/** out[i] = in[i] × exp (-db[i] × ln(10)/20): applies a reduction given in dB; in and out may
    be the same array. */
inline void applyReductionDb (const float* in, float* out, const float* db, int numSamples) noexcept
{
    int i = avx2::applyReductionDb (in, out, db, numSamples);
   #if TARVOCK_SIMD_SSE2
    const auto k = _mm_set1_ps (-dbToNepers);

    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps (out + i, _mm_mul_ps (_mm_loadu_ps (in + i), detail::expLanes (_mm_mul_ps (_mm_loadu_ps (db + i), k))));
   #endif
    for (; i < numSamples; ++i)
        out[i] = in[i] * expScalar (db[i] * -dbToNepers);
}

inline void applyReductionDb (float* samples, const float* db, int numSamples) noexcept
{
    applyReductionDb (samples, samples, db, numSamples);
}

} // namespace tarvock::vectormath
