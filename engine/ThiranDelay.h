#pragma once

#include "engine/simd/Platform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvock
{

/** Fractional delay: a ring of past samples read through a first-order Thiran all-pass, per
    channel, processing whole blocks in place.

    The maths is the framework's Thiran delay line's: integer part and fraction with the fraction
    kept in [0.618, 1.618) whenever a whole sample can be borrowed (the all-pass is best behaved
    there), alpha = (1 - frac) / (1 + frac), y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]). A
    whole delay borrows nothing: y = x[n - d], an exact copy. What it drops is the per-sample
    bookkeeping: one write position shared by all channels, and a whole block written to the ring
    before it is read.

    The all-pass recurrence is rearranged so four samples come out of one step
    (u = x[n - d - 1] + alpha x[n - d], y = u - alpha y[n - 1], unrolled over four lanes): the
    one-sample feedback loop otherwise costs a subtract, a multiply and an add of latency per
    sample. The rounding differs from the framework's in the last bits; the filter is the same.

    prepare() allocates; everything else is real-time safe. Not thread-safe. */
class ThiranDelay
{
public:
    /** Room for delays up to maxDelaySamples with blocks of up to maxBlockSize samples. */
    void prepare (int numChannels, int maxDelaySamples, int maxBlockSize)
    {
        maxDelay = std::max (maxDelaySamples, 0);
        maxBlock = std::max (maxBlockSize, 1);

        size = maxDelay + maxBlock + 2;
        // The first `mirror` samples are repeated past the end, so any read of up to a block plus
        // one samples is one contiguous run.
        mirror = maxBlock + 2;
        channels = std::max (numChannels, 0);
        rings.assign ((size_t) channels, std::vector<float> ((size_t) (size + mirror), 0.0f));
        allPassState.assign ((size_t) channels, 0.0f);
        setDelay (requestedDelay);
        reset();
    }

    void reset() noexcept
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);

        std::fill (allPassState.begin(), allPassState.end(), 0.0f);
        written = 0;
    }

    /** Delay in samples, clamped to [0, maxDelaySamples]; a delay set before prepare() is kept
        and clamped there. */
    void setDelay (float samples) noexcept
    {
        requestedDelay = samples;
        delay = std::clamp (samples, 0.0f, (float) maxDelay);
        whole = (int) std::floor (delay);
        fraction = delay - (float) whole;

        // A whole delay stays a copy: the all-pass it would borrow into has alpha 0 and gives the
        // same samples, only slower.
        if (fraction > 0.0f && fraction < 0.618f && whole >= 1)
        {
            fraction += 1.0f;
            --whole;
        }

        alpha = (1.0f - fraction) / (1.0f + fraction);
    }

    float getDelay() const noexcept { return delay; }
    int getNumChannels() const noexcept { return channels; }

    /** Delays numSamples (at most the prepared block size) of every channel in place. All
        channels advance together, so call it once per block with every channel. */
    void process (float* const* data, int numChannels, int numSamples) noexcept
    {
        process (data, data, numChannels, numSamples);
    }

    /** The same, from `in` into `out` (which may be the same arrays). */
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
    {
        numChannels = std::min (numChannels, channels);
        numSamples = std::min (numSamples, maxBlock);

        if (numSamples <= 0 || numChannels <= 0)
            return;

        for (int ch = 0; ch < numChannels; ++ch)
            write (ch, in[ch], numSamples);

        const auto oldest = (written - whole - 1 + 2 * size) % size;

        if (fraction == 0.0f)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                std::copy (rings[(size_t) ch].data() + oldest + 1, rings[(size_t) ch].data() + oldest + 1 + numSamples, out[ch]);
                allPassState[(size_t) ch] = out[ch][numSamples - 1];
            }
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                scanChannel (ch, out[ch], oldest, numSamples);
        }

        written = (written + numSamples) % size;
    }

private:
    void write (int ch, const float* samples, int n) noexcept
    {
        auto* ring = rings[(size_t) ch].data();
        const auto first = std::min (n, size - written);
        std::copy (samples, samples + first, ring + written);
        std::copy (samples + first, samples + n, ring);

        auto mirrorRange = [&] (int from, int to)
        {
            to = std::min (to, mirror);

            if (from < to)
                std::copy (ring + from, ring + to, ring + size + from);
        };

        mirrorRange (written, written + first);
        mirrorRange (0, n - first);
    }

    // x[k] is the older and x[k + 1] the newer input of output k.
    void scanChannel (int ch, float* samples, int oldest, int n) noexcept
    {
        const auto* x = rings[(size_t) ch].data() + oldest;
        auto y = allPassState[(size_t) ch];
        const auto a = alpha;
        int i = 0;

       #if TARVOCK_SIMD_SSE2
        const auto va = _mm_set1_ps (a);
        const auto minusA = _mm_set1_ps (-a);
        const auto aSquared = _mm_set1_ps (a * a);
        const auto carry = _mm_setr_ps (-a, a * a, -a * a * a, a * a * a * a);
        auto previous = _mm_set1_ps (y);

        for (; i + 4 <= n; i += 4)
        {
            auto v = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (va, _mm_loadu_ps (x + i + 1)));
            v = _mm_add_ps (v, _mm_mul_ps (minusA, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4))));
            v = _mm_add_ps (v, _mm_mul_ps (aSquared, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 8))));
            v = _mm_add_ps (v, _mm_mul_ps (carry, previous));
            _mm_storeu_ps (samples + i, v);
            previous = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3));
        }

        y = _mm_cvtss_f32 (previous);
       #endif
        for (; i < n; ++i)
        {
            y = x[i] + a * x[i + 1] - a * y;
            samples[i] = y;
        }

        allPassState[(size_t) ch] = y;
    }

    std::vector<std::vector<float>> rings;
    std::vector<float> allPassState;
    int written = 0;   // ring position of the next sample, the same for every channel
    int size = 4;
    int mirror = 3;
    int channels = 0;
    int maxDelay = 0;
    int maxBlock = 1;
    float requestedDelay = 0.0f, delay = 0.0f, fraction = 0.0f, alpha = 1.0f;
    int whole = 0;
};

} // namespace tarvock
