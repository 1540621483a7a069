// The delay line against the filter it stands for: a first-order Thiran all-pass after a whole
// delay has unit magnitude at every frequency and, at DC, a group delay of exactly the delay.

#include "engine/ThiranDelay.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** The line's impulse response, run in blocks like the engine runs it. */
std::vector<float> impulseResponse (float delay, int length, int blockSize)
{
    tarvock::ThiranDelay line;
    line.prepare (1, 64, blockSize);
    line.setDelay (delay);

    std::vector<float> x ((size_t) length, 0.0f);
    x[0] = 1.0f;

    for (int start = 0; start < length; start += blockSize)
    {
        float* channel = x.data() + start;
        line.process (&channel, 1, std::min (blockSize, length - start));
    }

    return x;
}

/** Frequency response at w (radians per sample), and the sum of n h[n] e^{-jwn} beside it. */
struct Response
{
    std::complex<double> h, nh;

    double magnitude() const { return std::abs (h); }
    /** -d(phase)/dw = Re (sum n h[n] e^{-jwn} / H). */
    double groupDelay() const { return (nh / h).real(); }
};

Response responseAt (const std::vector<float>& h, double w)
{
    Response r;

    for (size_t n = 0; n < h.size(); ++n)
    {
        const auto e = std::polar (1.0, -w * (double) n);
        r.h += (double) h[n] * e;
        r.nh += (double) n * (double) h[n] * e;
    }

    return r;
}
} // namespace

TEST (ThiranDelay, AllPassWithTheRequestedGroupDelay)
{
    for (const auto delay : { 0.25f, 0.618f, 0.7f, 1.5f, 2.9f, 7.3f, 40.05f })
    {
        SCOPED_TRACE (delay);
        const auto h = impulseResponse (delay, 2048, 64);

        for (const auto w : { 0.0, 0.1 * pi, 0.5 * pi, 0.9 * pi })
            EXPECT_NEAR (responseAt (h, w).magnitude(), 1.0, 1.0e-5) << "at " << w / pi << " pi";

        // Maximally flat at DC: exact there, and still close a little way up.
        EXPECT_NEAR (responseAt (h, 0.0).groupDelay(), delay, 1.0e-4);
        EXPECT_NEAR (responseAt (h, 0.02 * pi).groupDelay(), delay, 0.01);
    }
}

TEST (ThiranDelay, WholeDelaysAreExactCopiesAndOutOfRangeDelaysAreClamped)
{
    struct Case { float requested; int expected; };
    const Case cases[] = { { 0.0f, 0 }, { 1.0f, 1 }, { 3.0f, 3 }, { 64.0f, 64 }, { 1000.0f, 64 }, { -5.0f, 0 } };

    std::vector<float> input (300);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (float) std::sin (0.37 * (double) n) * 0.8f + 1.0e-3f * (float) n;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        tarvock::ThiranDelay line;
        line.prepare (1, 64, 32);
        line.setDelay (c.requested);
        EXPECT_EQ (line.getDelay(), (float) c.expected);

        std::vector<float> output (input.size());

        for (size_t start = 0; start < input.size(); start += 32)
        {
            const float* in = input.data() + start;
            float* out = output.data() + start;
            line.process (&in, &out, 1, (int) std::min<size_t> (32, input.size() - start));
        }

        for (size_t n = 0; n < input.size(); ++n)
            ASSERT_EQ (output[n], n >= (size_t) c.expected ? input[n - (size_t) c.expected] : 0.0f) << n;
    }
}
