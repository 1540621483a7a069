// The block kernels against the plain scalar maths they stand in for.

#include "engine/simd/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace tarvock;

/** Every 4099th float from the smallest normal upward (about 520 000 values over the whole
    range), then the edge cases: silence, the magnitude floor, negative values, the largest float. */
std::vector<float> sweep()
{
    std::vector<float> values;

    for (std::uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 4099u)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        values.push_back (x);
    }

    for (const auto x : { 0.0f, -0.0f, 1.0e-21f, 9.0e-22f, -0.5f, 1.0f, -1.0f, 3.40282347e38f, -3.0e38f })
        values.push_back (x);

    return values;
}

/** Every check runs with the eight-lane kernels (where the processor has them) and without. */
class VectorMath : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override    { vectormath::setWideVectorsEnabled (GetParam()); }
    void TearDown() override { vectormath::setWideVectorsEnabled (true); }
};

TEST_P (VectorMath, BlockLevelIsTheExactlyRoundedLevel)
{
    const auto input = sweep();
    std::vector<float> exact (input.size()), fast (input.size());
    vectormath::levelDb (input.data(), exact.data(), (int) input.size());
    vectormath::levelDbFast (input.data(), fast.data(), (int) input.size());

    int mismatches = 0;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // The gate decides on this level sample by sample: it must be gainToDb's, bit for bit,
        // but for the one-in-10^8 level that lies within 1e-15 of a rounding boundary.
        if (exact[i] != gainToDb (input[i]))
            ++mismatches;

        ASSERT_NEAR (fast[i], gainToDb (input[i]), 2.0e-4f + 1.0e-6f * std::abs (gainToDb (input[i]))) << input[i];
    }

    EXPECT_LE (mismatches, 1);
}

TEST_P (VectorMath, ExpReductionAndClipperFollowTheScalarMaths)
{
    // Odd length: the scalar tail must agree with the four-lane body.
    constexpr size_t n = 1003;
    std::vector<float> db (n), samples (n, 1.0f), envelope (n), clipped (n);

    for (size_t i = 0; i < n; ++i)
    {
        db[i] = -80.0f + 0.16f * (float) i;                    // -80 dB .. +80 dB
        envelope[i] = -60.0f + 0.1f * (float) i;
        clipped[i] = 1.5f * std::sin (0.05f * (float) i);
    }

    vectormath::applyReductionDb (samples.data(), db.data(), (int) n);
    auto input = clipped;
    vectormath::driveAndClip (clipped.data(), envelope.data(), -20.0f, 600.0f, 1.0e5f, (int) n);

    for (size_t i = 0; i < n; ++i)
    {
        const auto expected = std::exp (-db[i] * dbToNepers);
        ASSERT_NEAR (samples[i], expected, 3.0e-7f * expected) << db[i] << " dB";

        const auto drive = std::exp (std::max (-20.0f - envelope[i], -600.0f) * dbToNepers);
        const auto clip = rationalTanh (std::clamp (drive * input[i], -1.0e5f, 1.0e5f)) / drive;
        ASSERT_NEAR (clipped[i], clip, 1.0e-6f * std::abs (clip) + 1.0e-12f) << "sample " << i;
    }
}

TEST_P (VectorMath, SumOfSquaresCountsNaNAsSilenceAndLimitsMagnitudes)
{
    constexpr size_t n = 1003;
    std::vector<float> samples (n);
    double expected = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        samples[i] = std::sin (0.01f * (float) i);
        expected += (double) samples[i] * samples[i];
    }

    samples[5] = std::numeric_limits<float>::quiet_NaN();
    samples[17] = 1.0e30f;   // limited to 1e3 below
    expected += 1.0e6 - std::pow (std::sin (0.05), 2.0) - std::pow (std::sin (0.17), 2.0);

    const auto sum = vectormath::sumOfSquares (samples.data(), (int) n, 1.0e3f);
    EXPECT_NEAR (sum, expected, 1.0e-6 * expected);
}

INSTANTIATE_TEST_SUITE_P (LaneWidths, VectorMath, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& lanes) { return lanes.param ? std::string ("Wide") : std::string ("FourLanes"); });
} // namespace
