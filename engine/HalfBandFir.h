#pragma once

#include "engine/simd/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace tarvock
{

/** Twice-the-rate up- and down-sampling through the framework's equiripple FIR half-band design,
    with the same samples as the framework's stage: every output is the same sum in the same order
    (outer taps first, each pair of mirrored inputs added before the multiply).

    What differs is the bookkeeping. The framework shifts its whole state array by two for every
    sample; here the inputs sit in one linear history per channel, and only its tail moves, once
    per block. Four consecutive outputs are computed side by side, one per vector lane, so each
    lane still sums its taps in the framework's order.

    setDesign() and prepare() allocate; the process calls do not. Not thread-safe. */
class HalfBandFir
{
public:
    static constexpr int maxChannels = 2;

    /** Designs both filters; false (and unusable) if a design is not an odd-length half-band. */
    bool setDesign (float upTransitionWidth, float upStopbandDb, float downTransitionWidth, float downStopbandDb)
    {
        usable = extract (*juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (upTransitionWidth, upStopbandDb), up)
              && extract (*juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (downTransitionWidth, downStopbandDb), down);
        allocate();
        return usable;
    }

    /** Sizes the histories for blocks of up to maxBlockSize input (up) or output (down) samples. */
    void prepare (int maxBlockSize)
    {
        blockCapacity = std::max (maxBlockSize, 1);
        allocate();
    }

    bool isUsable() const noexcept { return usable; }

    void reset() noexcept
    {
        for (auto* h : { &upHistory, &downHistory, &oddHistory })
            for (auto& channel : *h)
                std::fill (channel.begin(), channel.end(), 0.0f);
    }

    /** in: numSamples per channel; out: 2 × numSamples per channel. */
    void processUp (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        if (! usable || numSamples > blockCapacity)
            return;

        const auto history = up.historyLength;

        for (int ch = 0; ch < std::min (numChannels, maxChannels); ++ch)
        {
            auto* h = upHistory[(size_t) ch].data();
            auto* newest = h + history;

            for (int i = 0; i < numSamples; ++i)
                newest[i] = 2.0f * in[ch][i];

            auto* o = out[ch];
            const auto centre = up.taps[(size_t) up.centre];
            int i = 0;

           #if TARVOCK_SIMD_AVX2
            if (vectormath::avx2::isInUse())
                i = upEight (newest, o, numSamples);
           #endif
           #if TARVOCK_SIMD_SSE2
            for (; i + 4 <= numSamples; i += 4)
            {
                const auto even = sum4 (up, newest + i);
                const auto odd = _mm_mul_ps (_mm_loadu_ps (newest + i - up.centreOffset), _mm_set1_ps (centre));
                _mm_storeu_ps (o + 2 * i, _mm_unpacklo_ps (even, odd));
                _mm_storeu_ps (o + 2 * i + 4, _mm_unpackhi_ps (even, odd));
            }
           #endif
            for (; i < numSamples; ++i)
            {
                o[2 * i] = sum1 (up, newest + i);
                o[2 * i + 1] = newest[i - up.centreOffset] * centre;
            }

            std::copy (h + numSamples, h + numSamples + history, h);
        }
    }

    /** in: 2 × numSamples per channel; out: numSamples per channel. */
    void processDown (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        if (! usable || numSamples > blockCapacity)
            return;

        const auto history = down.historyLength;
        const auto oddDelay = down.oddDelay;

        for (int ch = 0; ch < std::min (numChannels, maxChannels); ++ch)
        {
            auto* h = downHistory[(size_t) ch].data();
            auto* odd = oddHistory[(size_t) ch].data();
            auto* newest = h + history;
            auto* newestOdd = odd + oddDelay;

            for (int i = 0; i < numSamples; ++i)
            {
                newest[i] = in[ch][2 * i];
                newestOdd[i] = in[ch][2 * i + 1];
            }

            auto* o = out[ch];
            const auto centre = down.taps[(size_t) down.centre];
            int i = 0;

           #if TARVOCK_SIMD_AVX2
            if (vectormath::avx2::isInUse())
                i = downEight (newest, odd, o, numSamples);
           #endif
           #if TARVOCK_SIMD_SSE2
            for (; i + 4 <= numSamples; i += 4)
                _mm_storeu_ps (o + i, _mm_add_ps (sum4 (down, newest + i), _mm_mul_ps (_mm_loadu_ps (odd + i), _mm_set1_ps (centre))));
           #endif
            for (; i < numSamples; ++i)
                o[i] = sum1 (down, newest + i) + odd[i] * centre;

            std::copy (h + numSamples, h + numSamples + history, h);
            std::copy (odd + numSamples, odd + numSamples + oddDelay, odd);
        }
    }

private:
    struct Filter
    {
        std::vector<float> taps;
        int length = 0;          // N, odd
        int centre = 0;          // N / 2
        int historyLength = 0;   // inputs kept between blocks: (N - 1) / 2
        int centreOffset = 0;    // how far back the up filter's centre tap reads
        int oddDelay = 0;        // the down filter's delay of the odd samples
    };

    static bool extract (const juce::dsp::FIR::Coefficients<float>& coefficients, Filter& filter)
    {
        const auto n = (int) coefficients.getFilterOrder() + 1;

        // The framework's indexing only works for odd lengths whose centre tap sits on an odd
        // index (every tap used is even); anything else keeps the framework's own stage.
        if (n < 3 || n % 2 == 0 || (n / 2) % 2 == 0)
            return false;

        filter.taps.assign (coefficients.getRawCoefficients(), coefficients.getRawCoefficients() + n);
        filter.length = n;
        filter.centre = n / 2;
        filter.historyLength = (n - 1) / 2;
        filter.centreOffset = (n - 2 - filter.centre) / 2;
        filter.oddDelay = filter.centre / 2 + 1;
        return true;
    }

    void allocate()
    {
        if (! usable)
            return;

        for (auto& channel : upHistory)
            channel.assign ((size_t) (up.historyLength + blockCapacity), 0.0f);

        for (auto& channel : downHistory)
            channel.assign ((size_t) (down.historyLength + blockCapacity), 0.0f);

        for (auto& channel : oddHistory)
            channel.assign ((size_t) (down.oddDelay + blockCapacity), 0.0f);
    }

    // Tap k (even, below the centre) pairs the input (N - 1 - k) / 2 steps back with the one
    // k / 2 steps back; `newest` points at the current input.
    static float sum1 (const Filter& f, const float* newest) noexcept
    {
        auto out = 0.0f;

        for (int k = 0; k < f.centre; k += 2)
            out += (newest[-(f.length - 1 - k) / 2] + newest[-k / 2]) * f.taps[(size_t) k];

        return out;
    }

   #if TARVOCK_SIMD_SSE2
    static __m128 sum4 (const Filter& f, const float* newest) noexcept
    {
        auto out = _mm_setzero_ps();

        for (int k = 0; k < f.centre; k += 2)
        {
            const auto pair = _mm_add_ps (_mm_loadu_ps (newest - (f.length - 1 - k) / 2), _mm_loadu_ps (newest - k / 2));
            out = _mm_add_ps (out, _mm_mul_ps (pair, _mm_set1_ps (f.taps[(size_t) k])));
        }

        return out;
    }
   #endif

   #if TARVOCK_SIMD_AVX2
    // Eight outputs per step. AVX2 without FMA: each lane's sum keeps the framework's rounding.
    __attribute__ ((target ("avx2"))) static __m256 sum8 (const Filter& f, const float* newest) noexcept
    {
        auto out = _mm256_setzero_ps();

        for (int k = 0; k < f.centre; k += 2)
        {
            const auto pair = _mm256_add_ps (_mm256_loadu_ps (newest - (f.length - 1 - k) / 2), _mm256_loadu_ps (newest - k / 2));
            out = _mm256_add_ps (out, _mm256_mul_ps (pair, _mm256_set1_ps (f.taps[(size_t) k])));
        }

        return out;
    }

    /** The up filter's outputs for inputs [0, returned count), a multiple of eight. */
    __attribute__ ((target ("avx2"))) int upEight (const float* newest, float* o, int numSamples) const noexcept
    {
        const auto centre = _mm256_set1_ps (up.taps[(size_t) up.centre]);
        int i = 0;

        for (; i + 8 <= numSamples; i += 8)
        {
            const auto even = sum8 (up, newest + i);
            const auto oddOut = _mm256_mul_ps (_mm256_loadu_ps (newest + i - up.centreOffset), centre);
            // Interleave even and odd outputs: unpack works within 128-bit halves, so the halves
            // are put back in order afterwards.
            const auto low = _mm256_unpacklo_ps (even, oddOut);    // outputs 0-3 | 8-11
            const auto high = _mm256_unpackhi_ps (even, oddOut);   // outputs 4-7 | 12-15
            _mm256_storeu_ps (o + 2 * i, _mm256_permute2f128_ps (low, high, 0x20));
            _mm256_storeu_ps (o + 2 * i + 8, _mm256_permute2f128_ps (low, high, 0x31));
        }

        return i;
    }

    __attribute__ ((target ("avx2"))) int downEight (const float* newest, const float* odd, float* o, int numSamples) const noexcept
    {
        const auto centre = _mm256_set1_ps (down.taps[(size_t) down.centre]);
        int i = 0;

        for (; i + 8 <= numSamples; i += 8)
            _mm256_storeu_ps (o + i, _mm256_add_ps (sum8 (down, newest + i), _mm256_mul_ps (_mm256_loadu_ps (odd + i), centre)));

        return i;
    }
   #endif

    Filter up, down;
    int blockCapacity = 512;
    std::vector<float> upHistory[maxChannels], downHistory[maxChannels], oddHistory[maxChannels];
    bool usable = false;
};

} // namespace tarvock
