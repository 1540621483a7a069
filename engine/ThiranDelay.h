#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvock
{

/** Fractional delay: a ring of past samples read through a first-order Thiran all-pass, per
    channel, processing whole blocks in place.

    The maths is the framework's Thiran delay line's: integer part and fraction with the fraction
    kept in [0.618, 1.618) whenever a whole sample can be borrowed (the all-pass is best behaved
    there), alpha = (1 - frac) / (1 + frac), y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]), and
    y = x[n - d] for a zero fraction. What it drops is the per-sample bookkeeping: one write position
    shared by all channels, and a whole block written to the ring before it is read.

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
        channels = std::max (numChannels, 0);
        rings.assign ((size_t) channels, std::vector<float> ((size_t) size, 0.0f));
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

        if (fraction < 0.618f && whole >= 1)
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
        numChannels = std::min (numChannels, channels);
        numSamples = std::min (numSamples, maxBlock);

        if (numSamples <= 0)
            return;

        for (int ch = 0; ch < numChannels; ++ch)
            processChannel (ch, data[ch], numSamples);

        written = (written + numSamples) % size;
    }

private:
    void processChannel (int ch, float* samples, int n) noexcept
    {
        auto* ring = rings[(size_t) ch].data();

        for (int i = 0, w = written; i < n; ++i)
        {
            ring[w] = samples[i];
            w = w + 1 == size ? 0 : w + 1;
        }

        // Sample i of this block reads x[i - whole] (newer) and x[i - whole - 1] (older); the ring
        // holds at least whole + 1 samples before the block, so both are still there.
        auto older = (written - whole - 1 + 2 * size) % size;

        if (fraction == 0.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                older = older + 1 == size ? 0 : older + 1;
                samples[i] = ring[older];
            }

            allPassState[(size_t) ch] = samples[n - 1];
            return;
        }

        auto y = allPassState[(size_t) ch];
        const auto a = alpha;

        for (int i = 0; i < n; ++i)
        {
            const auto newer = older + 1 == size ? 0 : older + 1;
            y = ring[older] + a * (ring[newer] - y);
            samples[i] = y;
            older = newer;
        }

        allPassState[(size_t) ch] = y;
    }

    std::vector<std::vector<float>> rings;
    std::vector<float> allPassState;
    int written = 0;   // ring position of the next sample, the same for every channel
    int size = 4;
    int channels = 0;
    int maxDelay = 0;
    int maxBlock = 1;
    float requestedDelay = 0.0f, delay = 0.0f, fraction = 0.0f, alpha = 1.0f;
    int whole = 0;
};

} // namespace tarvock
