#pragma once

#include "engine/simd/VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

namespace tarvock
{

/** Twice-the-rate up- and down-sampling through the framework's polyphase IIR half-band design
    (cascaded first-order all-passes on a direct and a delayed path), computed with the same
    arithmetic in the same order as the framework's stage, so the samples are identical.

    What differs is the shape of the loops: the stage count is a template parameter, so the
    all-pass states stay in registers for a whole block instead of going through memory for
    every stage of every sample. The latency is not computed here: the owner keeps asking the
    framework's oversampler configured with the same settings.

    setDesign() allocates nothing but is not real-time safe (it designs filters); process calls
    are. Not thread-safe. */
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int maxStages = 16;

    /** Designs both filters; returns false (and stays unusable) if a design has more stages
        than this class holds. */
    bool setDesign (float upTransitionWidth, float upStopbandDb, float downTransitionWidth, float downStopbandDb)
    {
        usable = extract (juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (upTransitionWidth, upStopbandDb), up)
              && extract (juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (downTransitionWidth, downStopbandDb), down);
        reset();
        return usable;
    }

    bool isUsable() const noexcept { return usable; }

    void reset() noexcept
    {
        for (auto* filter : { &up, &down })
            for (auto& channelState : filter->state)
                channelState.fill (0.0f);

        downDelay.fill (0.0f);
    }

    /** Channels [0, numChannels), numChannels at most maxChannels. in: numSamples samples per
        channel; out: 2 × numSamples samples per channel. The channels run side by side in one
        loop: their all-pass chains are independent, so their latencies overlap. */
    void processUp (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        if (! usable)
            return;

        if (numChannels >= maxChannels)
            dispatch (up.numStages, [&] (auto stages) { upKernelStereo<decltype (stages)::value> (in, out, numSamples); });
        else if (numChannels == 1)
            dispatch (up.numStages, [&] (auto stages) { upKernel<decltype (stages)::value, 1> (in, out, numSamples); });
    }

    /** in: 2 × numSamples samples per channel; out: numSamples samples per channel. */
    void processDown (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        if (! usable)
            return;

        if (numChannels >= maxChannels)
            dispatch (down.numStages, [&] (auto stages) { downKernelStereo<decltype (stages)::value> (in, out, numSamples); });
        else if (numChannels == 1)
            dispatch (down.numStages, [&] (auto stages) { downKernel<decltype (stages)::value, 1> (in, out, numSamples); });
    }

    /** processUp() of two oversamplers of the same design, two channels each, with both bands
        in one eight-lane vector: the same samples as two calls. Returns false (having done
        nothing) where that does not fit: no AVX2, or other designs. */
    static bool processUpPair (HalfBandOversampler& a, const float* const* inA, float* const* outA,
                               HalfBandOversampler& b, const float* const* inB, float* const* outB, int numSamples) noexcept
    {
       #if TARVOCK_SIMD_AVX2
        if (! vectormath::avx2::isInUse() || ! a.usable || ! b.usable || a.up.numStages != b.up.numStages)
            return false;

        dispatch (a.up.numStages, [&] (auto stages) { pairKernel<decltype (stages)::value, true> (a, inA, outA, b, inB, outB, numSamples); });
        return true;
       #else
        juce::ignoreUnused (a, inA, outA, b, inB, outB, numSamples);
        return false;
       #endif
    }

    /** processDown() of two oversamplers at once, as processUpPair(). */
    static bool processDownPair (HalfBandOversampler& a, const float* const* inA, float* const* outA,
                                 HalfBandOversampler& b, const float* const* inB, float* const* outB, int numSamples) noexcept
    {
       #if TARVOCK_SIMD_AVX2
        if (! vectormath::avx2::isInUse() || ! a.usable || ! b.usable || a.down.numStages != b.down.numStages)
            return false;

        dispatch (a.down.numStages, [&] (auto stages) { pairKernel<decltype (stages)::value, false> (a, inA, outA, b, inB, outB, numSamples); });
        return true;
       #else
        juce::ignoreUnused (a, inA, outA, b, inB, outB, numSamples);
        return false;
       #endif
    }

    /** The framework flushes tiny all-pass states to zero after every block, in both directions
        and for every channel; call once per block after processing all channels each way. */
    void snapStatesToZero() noexcept
    {
       #if JUCE_DSP_ENABLE_SNAP_TO_ZERO
        for (auto* filter : { &up, &down })
            for (auto& channelState : filter->state)
                for (auto& v : channelState)
                    juce::dsp::util::snapToZero (v);
       #endif
    }

private:
    struct Filter
    {
        std::array<float, maxStages> coefficients {};
        std::array<std::array<float, maxStages>, maxChannels> state {};
        int numStages = 0;
    };

    static bool extract (const juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure& structure, Filter& filter)
    {
        // Direct path first, then the delayed path without its leading pure delay: the order
        // the framework's stage keeps its coefficients in.
        int count = 0;

        for (int i = 0; i < structure.directPath.size(); ++i)
        {
            if (count == maxStages)
                return false;
            filter.coefficients[(size_t) count++] = structure.directPath.getObjectPointer (i)->coefficients[0];
        }

        for (int i = 1; i < structure.delayedPath.size(); ++i)
        {
            if (count == maxStages)
                return false;
            filter.coefficients[(size_t) count++] = structure.delayedPath.getObjectPointer (i)->coefficients[0];
        }

        filter.numStages = count;
        return count > 0;
    }

    template <typename Function>
    static void dispatch (int numStages, Function&& function) noexcept
    {
        // The designs of the widths and attenuations in use have a handful of stages; every
        // count up to maxStages gets its own unrolled kernel.
        switch (numStages)
        {
            case 1:  function (std::integral_constant<int, 1>()); break;
            case 2:  function (std::integral_constant<int, 2>()); break;
            case 3:  function (std::integral_constant<int, 3>()); break;
            case 4:  function (std::integral_constant<int, 4>()); break;
            case 5:  function (std::integral_constant<int, 5>()); break;
            case 6:  function (std::integral_constant<int, 6>()); break;
            case 7:  function (std::integral_constant<int, 7>()); break;
            case 8:  function (std::integral_constant<int, 8>()); break;
            case 9:  function (std::integral_constant<int, 9>()); break;
            case 10: function (std::integral_constant<int, 10>()); break;
            case 11: function (std::integral_constant<int, 11>()); break;
            case 12: function (std::integral_constant<int, 12>()); break;
            case 13: function (std::integral_constant<int, 13>()); break;
            case 14: function (std::integral_constant<int, 14>()); break;
            case 15: function (std::integral_constant<int, 15>()); break;
            case 16: function (std::integral_constant<int, 16>()); break;
            default: break;
        }
    }

    /** One cascade of first-order all-passes, stages [first, last). */
    template <int first, int last>
    static float cascade (const std::array<float, maxStages>& a, std::array<float, maxStages>& v, float input) noexcept
    {
        for (int n = first; n < last; ++n)
        {
            const auto output = a[(size_t) n] * input + v[(size_t) n];
            v[(size_t) n] = input - a[(size_t) n] * output;
            input = output;
        }

        return input;
    }

    template <int numStages, int numChannels>
    void upKernel (const float* const* in, float* const* out, int numSamples) noexcept
    {
        constexpr int direct = numStages - numStages / 2;
        const auto a = up.coefficients;
        auto v = up.state;

        for (int i = 0; i < numSamples; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto x = in[ch][i];
                out[ch][2 * i] = cascade<0, direct> (a, v[(size_t) ch], x);
                out[ch][2 * i + 1] = cascade<direct, numStages> (a, v[(size_t) ch], x);
            }
        }

        up.state = v;
    }

    template <int numStages, int numChannels>
    void downKernel (const float* const* in, float* const* out, int numSamples) noexcept
    {
        constexpr int direct = numStages - numStages / 2;
        const auto a = down.coefficients;
        auto v = down.state;
        auto delay = downDelay;

        for (int i = 0; i < numSamples; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto directOut = cascade<0, direct> (a, v[(size_t) ch], in[ch][2 * i]);
                const auto delayedOut = cascade<direct, numStages> (a, v[(size_t) ch], in[ch][2 * i + 1]);
                out[ch][i] = (delay[(size_t) ch] + directOut) * 0.5f;
                delay[(size_t) ch] = delayedOut;
            }
        }

        down.state = v;
        downDelay = delay;
    }

    //==============================================================================
    // Two channels: the four cascades (mid direct, mid delayed, side direct, side delayed) run in
    // the four lanes of one vector, each lane with the same operations as the scalar cascade.
    // The direct path may have one stage more than the delayed one; in that step the delayed
    // lanes pass their input through.
   #if TARVOCK_SIMD_SSE2
    template <int numStages>
    struct Lanes
    {
        static constexpr int direct = numStages - numStages / 2;
        static constexpr int delayed = numStages / 2;
        __m128 a[(std::size_t) direct], v[(std::size_t) direct];
        __m128 active;   // all lanes, or the direct lanes only in a step the delayed path lacks

        explicit Lanes (const Filter& f) noexcept
        {
            for (int n = 0; n < direct; ++n)
            {
                const auto delayedA = n < delayed ? f.coefficients[(size_t) (direct + n)] : 0.0f;
                a[n] = _mm_setr_ps (f.coefficients[(size_t) n], delayedA, f.coefficients[(size_t) n], delayedA);
                const auto delayedV0 = n < delayed ? f.state[0][(size_t) (direct + n)] : 0.0f;
                const auto delayedV1 = n < delayed ? f.state[1][(size_t) (direct + n)] : 0.0f;
                v[n] = _mm_setr_ps (f.state[0][(size_t) n], delayedV0, f.state[1][(size_t) n], delayedV1);
            }

            active = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
        }

        void store (Filter& f) const noexcept
        {
            for (int n = 0; n < direct; ++n)
            {
                float lanes[4];
                _mm_storeu_ps (lanes, v[n]);
                f.state[0][(size_t) n] = lanes[0];
                f.state[1][(size_t) n] = lanes[2];

                if (n < delayed)
                {
                    f.state[0][(size_t) (direct + n)] = lanes[1];
                    f.state[1][(size_t) (direct + n)] = lanes[3];
                }
            }
        }

        __m128 cascade (__m128 input) noexcept
        {
            for (int n = 0; n < delayed; ++n)
            {
                const auto output = _mm_add_ps (_mm_mul_ps (a[n], input), v[n]);
                v[n] = _mm_sub_ps (input, _mm_mul_ps (a[n], output));
                input = output;
            }

            if constexpr (direct > delayed)
            {
                constexpr int n = direct - 1;
                const auto output = _mm_add_ps (_mm_mul_ps (a[n], input), v[n]);
                v[n] = _mm_or_ps (_mm_and_ps (active, _mm_sub_ps (input, _mm_mul_ps (a[n], output))), _mm_andnot_ps (active, v[n]));
                input = _mm_or_ps (_mm_and_ps (active, output), _mm_andnot_ps (active, input));
            }

            return input;
        }

        /** One input sample of both channels in, two output samples of each out. */
        void upStep (const float* const* in, float* const* out, int i) noexcept
        {
            const auto pair = _mm_unpacklo_ps (_mm_load_ss (in[0] + i), _mm_load_ss (in[1] + i));
            const auto result = cascade (_mm_unpacklo_ps (pair, pair));
            _mm_storel_pi (reinterpret_cast<__m64*> (out[0] + 2 * i), result);
            _mm_storeh_pi (reinterpret_cast<__m64*> (out[1] + 2 * i), result);
        }

        /** Two input samples of both channels in, one output sample of each out; `delay` holds
            each channel's delayed-path output of the previous step in lanes 0 and 2. */
        void downStep (const float* const* in, float* const* out, int i, __m128& delay) noexcept
        {
            auto input = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (in[0] + 2 * i));
            input = _mm_loadh_pi (input, reinterpret_cast<const __m64*> (in[1] + 2 * i));
            const auto result = cascade (input);
            const auto mixed = _mm_mul_ps (_mm_add_ps (delay, result), _mm_set1_ps (0.5f));
            _mm_store_ss (out[0] + i, mixed);
            _mm_store_ss (out[1] + i, _mm_movehl_ps (mixed, mixed));
            delay = _mm_shuffle_ps (result, result, _MM_SHUFFLE (3, 3, 1, 1));
        }

        static __m128 loadDelay (const std::array<float, maxChannels>& d) noexcept
        {
            return _mm_setr_ps (d[0], 0.0f, d[1], 0.0f);
        }

        static void storeDelay (__m128 delay, std::array<float, maxChannels>& d) noexcept
        {
            float lanes[4];
            _mm_storeu_ps (lanes, delay);
            d[0] = lanes[0];
            d[1] = lanes[2];
        }
    };

   #if TARVOCK_SIMD_AVX2
    // Two bands: band a in the low four lanes, band b in the high four, each laid out as Lanes
    // lays out one band. AVX2 without FMA, so every lane rounds like the scalar cascade.
    template <int numStages, bool upwards>
    __attribute__ ((target ("avx2"))) static void pairKernel (HalfBandOversampler& a, const float* const* inA, float* const* outA,
                                                              HalfBandOversampler& b, const float* const* inB, float* const* outB,
                                                              int numSamples) noexcept
    {
        auto& filterA = upwards ? a.up : a.down;
        auto& filterB = upwards ? b.up : b.down;
        Lanes<numStages> lanesA (filterA), lanesB (filterB);
        constexpr auto direct = Lanes<numStages>::direct;
        constexpr auto delayed = Lanes<numStages>::delayed;
        __m256 coefficient[(std::size_t) direct], state[(std::size_t) direct];

        for (int n = 0; n < direct; ++n)
        {
            coefficient[n] = _mm256_insertf128_ps (_mm256_castps128_ps256 (lanesA.a[n]), lanesB.a[n], 1);
            state[n] = _mm256_insertf128_ps (_mm256_castps128_ps256 (lanesA.v[n]), lanesB.v[n], 1);
        }

        const auto active = _mm256_castsi256_ps (_mm256_setr_epi32 (-1, 0, -1, 0, -1, 0, -1, 0));
        const auto half = _mm256_set1_ps (0.5f);
        auto delay = _mm256_setr_ps (a.downDelay[0], 0.0f, a.downDelay[1], 0.0f, b.downDelay[0], 0.0f, b.downDelay[1], 0.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            __m256 input;

            if constexpr (upwards)
            {
                const auto pairA = _mm_unpacklo_ps (_mm_load_ss (inA[0] + i), _mm_load_ss (inA[1] + i));
                const auto pairB = _mm_unpacklo_ps (_mm_load_ss (inB[0] + i), _mm_load_ss (inB[1] + i));
                input = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_unpacklo_ps (pairA, pairA)), _mm_unpacklo_ps (pairB, pairB), 1);
            }
            else
            {
                auto lowA = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (inA[0] + 2 * i));
                lowA = _mm_loadh_pi (lowA, reinterpret_cast<const __m64*> (inA[1] + 2 * i));
                auto lowB = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (inB[0] + 2 * i));
                lowB = _mm_loadh_pi (lowB, reinterpret_cast<const __m64*> (inB[1] + 2 * i));
                input = _mm256_insertf128_ps (_mm256_castps128_ps256 (lowA), lowB, 1);
            }

            for (int n = 0; n < delayed; ++n)
            {
                const auto output = _mm256_add_ps (_mm256_mul_ps (coefficient[n], input), state[n]);
                state[n] = _mm256_sub_ps (input, _mm256_mul_ps (coefficient[n], output));
                input = output;
            }

            if constexpr (direct > delayed)
            {
                constexpr int n = direct - 1;
                const auto output = _mm256_add_ps (_mm256_mul_ps (coefficient[n], input), state[n]);
                state[n] = _mm256_blendv_ps (state[n], _mm256_sub_ps (input, _mm256_mul_ps (coefficient[n], output)), active);
                input = _mm256_blendv_ps (input, output, active);
            }

            const auto low = _mm256_castps256_ps128 (input);
            const auto high = _mm256_extractf128_ps (input, 1);

            if constexpr (upwards)
            {
                _mm_storel_pi (reinterpret_cast<__m64*> (outA[0] + 2 * i), low);
                _mm_storeh_pi (reinterpret_cast<__m64*> (outA[1] + 2 * i), low);
                _mm_storel_pi (reinterpret_cast<__m64*> (outB[0] + 2 * i), high);
                _mm_storeh_pi (reinterpret_cast<__m64*> (outB[1] + 2 * i), high);
            }
            else
            {
                const auto mixed = _mm256_mul_ps (_mm256_add_ps (delay, input), half);
                const auto mixedLow = _mm256_castps256_ps128 (mixed);
                const auto mixedHigh = _mm256_extractf128_ps (mixed, 1);
                _mm_store_ss (outA[0] + i, mixedLow);
                _mm_store_ss (outA[1] + i, _mm_movehl_ps (mixedLow, mixedLow));
                _mm_store_ss (outB[0] + i, mixedHigh);
                _mm_store_ss (outB[1] + i, _mm_movehl_ps (mixedHigh, mixedHigh));
                delay = _mm256_shuffle_ps (input, input, _MM_SHUFFLE (3, 3, 1, 1));
            }
        }

        for (int n = 0; n < direct; ++n)
        {
            lanesA.v[n] = _mm256_castps256_ps128 (state[n]);
            lanesB.v[n] = _mm256_extractf128_ps (state[n], 1);
        }

        lanesA.store (filterA);
        lanesB.store (filterB);

        if constexpr (! upwards)
        {
            float lanes[8];
            _mm256_storeu_ps (lanes, delay);
            a.downDelay = { lanes[0], lanes[2] };
            b.downDelay = { lanes[4], lanes[6] };
        }
    }
   #endif

    template <int numStages>
    void upKernelStereo (const float* const* in, float* const* out, int numSamples) noexcept
    {
        Lanes<numStages> lanes (up);

        for (int i = 0; i < numSamples; ++i)
            lanes.upStep (in, out, i);

        lanes.store (up);
    }

    template <int numStages>
    void downKernelStereo (const float* const* in, float* const* out, int numSamples) noexcept
    {
        Lanes<numStages> lanes (down);
        auto delay = lanes.loadDelay (downDelay);

        for (int i = 0; i < numSamples; ++i)
            lanes.downStep (in, out, i, delay);

        lanes.storeDelay (delay, downDelay);
        lanes.store (down);
    }
   #else
    template <int numStages>
    void upKernelStereo (const float* const* in, float* const* out, int numSamples) noexcept
    {
        upKernel<numStages, 2> (in, out, numSamples);
    }

    template <int numStages>
    void downKernelStereo (const float* const* in, float* const* out, int numSamples) noexcept
    {
        downKernel<numStages, 2> (in, out, numSamples);
    }
   #endif

    Filter up, down;
    std::array<float, maxChannels> downDelay {};
    bool usable = false;
};

} // namespace tarvock
