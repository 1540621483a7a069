/*
 * Supplies the eight-lane kernels behind the block functions of VectorMath.h, plus the switch that
 * lets benchmarks turn them off. Each kernel processes whole groups of eight samples and returns
 * how many it handled. The header's four-lane and scalar loops then carry on from that index. The
 * plain entry points at the end check isInUse() before calling any kernel. isInUse() combines a
 * processor check, made once during static initialisation, with the atomic switch, so no AVX2
 * instruction runs unless both allow it. When TARVOCK_SIMD_AVX2 is off, every entry point returns
 * 0 and isInUse() returns false.
 */
#include "engine/simd/VectorMath.h"

#include <atomic>

// The kernels here carry their instruction set in a function attribute, not in the file's
// compiler flags: nothing else in this file, and no inline function it pulls in from a header,
// may be compiled for a processor the user might not have.

namespace tarvock::vectormath
{

namespace
{
    // Read and written relaxed because the flag guards no other data. A call that reads a stale
    // value simply runs one block on the other lane width.
    std::atomic<bool> wideVectorsEnabled { true };
}

// Takes effect at the next entry-point call. A kernel that is already running finishes its block
// with the lanes it started with.
void setWideVectorsEnabled (bool enabled) noexcept
{
    wideVectorsEnabled.store (enabled, std::memory_order_relaxed);
}

#if TARVOCK_SIMD_AVX2
namespace avx2
{

// Lets the compiler emit AVX2 and FMA in just the functions it marks. Every helper that an
// eight-lane kernel calls carries it as well, or the compiler would refuse to inline the
// intrinsics into that helper.
#define TARVOCK_AVX2 __attribute__ ((target ("avx2,fma")))

namespace
{
    // Both features are required because the kernels mix FMA intrinsics with AVX2 ones. A
    // processor with only one of them stays on four lanes.
    bool detectAvx2() noexcept
    {
        __builtin_cpu_init();   // static initialisers may run before the library has done it
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    // Evaluated once during this file's static initialisation, so isInUse() costs a load rather
    // than a processor query on every call.
    const bool processorHasAvx2 = detectAvx2();

    // blendv takes each lane from its second operand where the mask's sign bit is set. The compare
    // masks passed here are all ones or all zeros, so this reads as mask ? ifTrue : ifFalse.
    TARVOCK_AVX2 inline __m256 select (__m256 mask, __m256 ifTrue, __m256 ifFalse)
    {
        return _mm256_blendv_ps (ifFalse, ifTrue, mask);
    }

    /** detail::splitMagnitude() on eight lanes: |x|, limited to [1e-21, largest float], as
        2^exponent m with m in [sqrt(1/2), sqrt(2)). */
    TARVOCK_AVX2 inline void split (__m256 x, __m256& m, __m256i& exponent)
    {
        using namespace detail;
        const auto absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const auto magnitude = _mm256_min_ps (_mm256_max_ps (_mm256_and_ps (x, absMask), _mm256_set1_ps (minimumMagnitude)),
                                              _mm256_set1_ps (largestFloat));
        const auto bits = _mm256_castps_si256 (magnitude);
        // The sign bit was cleared and the clamp keeps the magnitude a normal float, so the top
        // bits are the biased exponent and subtracting 127 gives the true one.
        exponent = _mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (127));
        // Replacing the exponent field with that of 1.0 leaves m in [1, 2). For example, 3 becomes
        // 2^1 × 1.5.
        m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 ((int) mantissaMask)),
                                                  _mm256_set1_epi32 ((int) exponentOfOne)));
        // Lanes above sqrt(2) are halved so that m lands in [sqrt(1/2), sqrt(2)), which keeps |t|
        // in the series small. For example, 3 = 2^1 × 1.5 becomes 2^2 × 0.75.
        const auto upper = _mm256_cmp_ps (m, _mm256_set1_ps (sqrtHalfRange), _CMP_GT_OQ);
        m = select (upper, _mm256_mul_ps (m, _mm256_set1_ps (0.5f)), m);
        // The compare mask is integer -1 in the halved lanes, so subtracting it adds 1 to their
        // exponents.
        exponent = _mm256_sub_epi32 (exponent, _mm256_castps_si256 (upper));
    }

    // The double-precision log10 of 2^exponent × m on four lanes, using the same atanh series as
    // detail::log10Positive. Here the Horner steps and the final exponent term are fused
    // multiply-adds.
    TARVOCK_AVX2 inline __m256d log10Positive (__m256d m, __m256d exponent)
    {
        using namespace detail;
        const auto one = _mm256_set1_pd (1.0);
        const auto t = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
        const auto s = _mm256_mul_pd (t, t);
        auto p = _mm256_set1_pd (atanhCoefficients[(size_t) (atanhTerms - 1)]);

        for (int k = atanhTerms - 2; k >= 0; --k)
            p = _mm256_fmadd_pd (p, s, _mm256_set1_pd (atanhCoefficients[(size_t) k]));

        const auto logM = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), t), p);
        // exponent × ln2 + log(m) gives the natural log of the magnitude. Multiplying by log10(e)
        // turns it into log10.
        return _mm256_mul_pd (_mm256_fmadd_pd (exponent, _mm256_set1_pd (ln2), logM), _mm256_set1_pd (log10OfE));
    }

    TARVOCK_AVX2 inline __m256 exp (__m256 x)
    {
        using namespace detail;
        x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (expInputMin)), _mm256_set1_ps (expInputMax));
        // Converts under the default round-to-nearest mode, matching std::nearbyint in expScalar.
        const auto ni = _mm256_cvtps_epi32 (_mm256_mul_ps (x, _mm256_set1_ps (log2OfE)));
        const auto n = _mm256_cvtepi32_ps (ni);
        // Subtracts the high part of ln2 first, then the low part, as in expScalar. For example, x
        // = 1 gives n = round(1.4427) = 1 and r ≈ 1 − 0.693359375 + 0.000212194 ≈ 0.30685.
        const auto r = _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2Low), _mm256_fnmadd_ps (n, _mm256_set1_ps (ln2High), x));
        auto p = _mm256_set1_ps (expPolynomial[0]);

        for (int k = 1; k < 6; ++k)
            p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expPolynomial[k]));

        // y = 1 + r + r² p. The polynomial's last coefficient, about 1/2, is the r² term of e^r.
        const auto y = _mm256_add_ps (_mm256_fmadd_ps (p, _mm256_mul_ps (r, r), r), _mm256_set1_ps (1.0f));
        // Builds 2^n directly from its bit pattern, with (n + 127) in the exponent field. The
        // input clamp keeps n within [-126, 127]: 88 × 1.4427 ≈ 126.96 rounds to 127, and −87 ×
        // 1.4427 ≈ −125.5 rounds to −126, a biased exponent of 1.
        const auto scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (ni, _mm256_set1_epi32 (127)), 23));
        return _mm256_mul_ps (y, scale);
    }

    /** c0 + c1 y² + c2 y⁴ + c3 y⁶ with each term fused into the running sum. */
    TARVOCK_AVX2 inline __m256 rationalTanhPolynomial (const float (&c)[4], __m256 y2, __m256 y4, __m256 y6)
    {
        // Adds the terms in the same order as the four-lane version, c0 + c1 y², then c2 y⁴, then
        // c3 y⁶. Each step here rounds once instead of twice.
        const auto low = _mm256_fmadd_ps (_mm256_set1_ps (c[2]), y4, _mm256_fmadd_ps (_mm256_set1_ps (c[1]), y2, _mm256_set1_ps (c[0])));
        return _mm256_fmadd_ps (_mm256_set1_ps (c[3]), y6, low);
    }
}

// Widens each half of the eight lanes to four doubles, runs the double log on each half and
// narrows the results back to floats. The returned count is the largest multiple of eight, e.g. 16
// for 21 samples. Each group is loaded before it is stored, so in and out may be the same array.
TARVOCK_AVX2 int levelDbEight (const float* in, float* out, int numSamples) noexcept
{
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        __m256 m;
        __m256i exponent;
        split (_mm256_loadu_ps (in + i), m, exponent);
        const auto low = log10Positive (_mm256_cvtps_pd (_mm256_castps256_ps128 (m)),
                                        _mm256_cvtepi32_pd (_mm256_castsi256_si128 (exponent)));
        const auto high = log10Positive (_mm256_cvtps_pd (_mm256_extractf128_ps (m, 1)),
                                         _mm256_cvtepi32_pd (_mm256_extracti128_si256 (exponent, 1)));
        // The lower four results go into the low 128 bits and the upper four into the high bits,
        // keeping the input's lane order.
        const auto log10x = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_set1_ps (20.0f), log10x));
    }

    return i;
}

// Single-precision counterpart of levelDbEight, using the five-term series.
TARVOCK_AVX2 int levelDbFastEight (const float* in, float* out, int numSamples) noexcept
{
    using namespace detail;
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        __m256 m;
        __m256i exponent;
        split (_mm256_loadu_ps (in + i), m, exponent);
        const auto one = _mm256_set1_ps (1.0f);
        const auto t = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
        const auto s = _mm256_mul_ps (t, t);
        auto p = _mm256_set1_ps (fastAtanhCoefficients[(size_t) (fastAtanhTerms - 1)]);

        for (int k = fastAtanhTerms - 2; k >= 0; --k)
            p = _mm256_fmadd_ps (p, s, _mm256_set1_ps (fastAtanhCoefficients[(size_t) k]));

        const auto logM = _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (2.0f), t), p);
        // exponent × 20 log10(2) + 20 ln(m) / ln(10), with the first product fused into the sum.
        _mm256_storeu_ps (out + i, _mm256_fmadd_ps (_mm256_cvtepi32_ps (exponent), _mm256_set1_ps (twentyLog10Of2),
                                                    _mm256_mul_ps (logM, _mm256_set1_ps (twentyLog10OfE))));
    }

    return i;
}

// out[i] = in[i] × exp(−db[i] × dbToNepers). For example, db = 6 gives a gain of about exp(−0.691)
// ≈ 0.501.
TARVOCK_AVX2 int applyReductionDbEight (const float* in, float* out, const float* db, int numSamples) noexcept
{
    const auto k = _mm256_set1_ps (-dbToNepers);
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (_mm256_loadu_ps (in + i), exp (_mm256_mul_ps (_mm256_loadu_ps (db + i), k))));

    return i;
}

TARVOCK_AVX2 int driveAndClipEight (float* samples, const float* envelopeDb, float thresholdDb, float maxRangeDb, float maxDriven,
                               int numSamples) noexcept
{
    const auto threshold = _mm256_set1_ps (thresholdDb);
    const auto lowest = _mm256_set1_ps (-maxRangeDb);
    const auto k = _mm256_set1_ps (dbToNepers);
    const auto top = _mm256_set1_ps (maxDriven), bottom = _mm256_set1_ps (-maxDriven);
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        // The drive in dB is threshold minus envelope, floored at −maxRangeDb. For example,
        // threshold −12, envelope −6 and a range of 24 give −6 dB, a drive of about 0.501.
        const auto drive = exp (_mm256_mul_ps (_mm256_max_ps (_mm256_sub_ps (threshold, _mm256_loadu_ps (envelopeDb + i)), lowest), k));
        // Bounds the driven sample to ±maxDriven before the rational clipper is evaluated on it.
        const auto y = _mm256_min_ps (_mm256_max_ps (_mm256_mul_ps (drive, _mm256_loadu_ps (samples + i)), bottom), top);
        const auto y2 = _mm256_mul_ps (y, y);
        const auto y4 = _mm256_mul_ps (y2, y2);
        const auto y6 = _mm256_mul_ps (y4, y2);
        const auto num = rationalTanhPolynomial (rationalTanhCoefficients::numerator, y2, y4, y6);
        const auto den = rationalTanhPolynomial (rationalTanhCoefficients::denominator, y2, y4, y6);
        // y × num / (den × drive) folds the division by the drive into the clipper's own division,
        // so there is one division rather than two.
        _mm256_storeu_ps (samples + i, _mm256_div_ps (_mm256_mul_ps (y, num), _mm256_mul_ps (den, drive)));
    }

    return i;
}

TARVOCK_AVX2 int sumOfSquaresEight (const float* samples, int numSamples, float maxMagnitude, float* partial) noexcept
{
    const auto top = _mm256_set1_ps (maxMagnitude), bottom = _mm256_set1_ps (-maxMagnitude);
    auto sum = _mm256_setzero_ps();
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        const auto x = _mm256_loadu_ps (samples + i);
        // The ordered compare is false only for NaN lanes, so the AND zeroes them. The clamp then
        // turns ±infinity into ±maxMagnitude.
        const auto y = _mm256_min_ps (_mm256_max_ps (_mm256_and_ps (x, _mm256_cmp_ps (x, x, _CMP_ORD_Q)), bottom), top);
        // Keeps eight running sums, one per lane.
        sum = _mm256_fmadd_ps (y, y, sum);
    }

    // Lane j and lane j + 4 are folded into partial[j] and added to whatever is already there. The
    // header's four-lane loop later adds its own sums into the same four slots.
    const auto folded = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
    _mm_storeu_ps (partial, _mm_add_ps (_mm_loadu_ps (partial), folded));
    return i;
}

#undef TARVOCK_AVX2

} // namespace avx2
#endif

// The entry points are plain code: the check must run before any AVX2 instruction can.
namespace avx2
{
#if TARVOCK_SIMD_AVX2
// processorHasAvx2 never changes after start-up. Only the switch can change between calls.
bool isInUse() noexcept
{
    return processorHasAvx2 && wideVectorsEnabled.load (std::memory_order_relaxed);
}

// Each entry point returns 0 when eight lanes are off, so the caller's four-lane loop starts at
// sample 0.
int levelDb (const float* in, float* out, int numSamples) noexcept
{
    return isInUse() ? levelDbEight (in, out, numSamples) : 0;
}

int levelDbFast (const float* in, float* out, int numSamples) noexcept
{
    return isInUse() ? levelDbFastEight (in, out, numSamples) : 0;
}

int applyReductionDb (const float* in, float* out, const float* db, int numSamples) noexcept
{
    return isInUse() ? applyReductionDbEight (in, out, db, numSamples) : 0;
}

int driveAndClip (float* samples, const float* envelopeDb, float thresholdDb, float maxRangeDb, float maxDriven,
                  int numSamples) noexcept
{
    return isInUse() ? driveAndClipEight (samples, envelopeDb, thresholdDb, maxRangeDb, maxDriven, numSamples) : 0;
}

int sumOfSquares (const float* samples, int numSamples, float maxMagnitude, float* partial) noexcept
{
    return isInUse() ? sumOfSquaresEight (samples, numSamples, maxMagnitude, partial) : 0;
}
#else
// Builds without eight-lane kernels: callers always get 0 and run four lanes, then one.
bool isInUse() noexcept { return false; }
int levelDb (const float*, float*, int) noexcept { return 0; }
int levelDbFast (const float*, float*, int) noexcept { return 0; }
int applyReductionDb (const float*, float*, const float*, int) noexcept { return 0; }
int driveAndClip (float*, const float*, float, float, float, int) noexcept { return 0; }
int sumOfSquares (const float*, int, float, float*) noexcept { return 0; }
#endif
} // namespace avx2

} // namespace tarvock::vectormath
