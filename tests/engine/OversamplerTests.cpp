// Our half-band kernels must give exactly the framework's samples: the saturator's envelopes and
// the latency the engine reports both rest on the framework's design.

#include "engine/HalfBandFir.h"
#include "engine/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Oversampling = juce::dsp::Oversampling<float>;

// Both the framework stage and our kernel get these same design values. Any difference in width or
// stopband would change the coefficients and break the bit-exact comparisons below.
constexpr float upWidth = 0.05f, upStopband = -90.0f, downWidth = 0.06f, downStopband = -75.0f;
constexpr int maxBlock = 512;

template <typename Kernel>
void expectSameSamplesAsTheFramework (Oversampling::FilterType type)
{
    Oversampling framework (2);
    framework.addOversamplingStage (type, upWidth, upStopband, downWidth, downStopband);
    // initProcessing sizes the framework's buffers for maxBlock, and every block length tried
    // below stays at or under 512.
    framework.initProcessing (maxBlock);

    Kernel kernel;
    // Only the FIR kernel gets a prepare call here, with the same maximum block size.
    if constexpr (std::is_same_v<Kernel, tarvock::HalfBandFir>)
        kernel.prepare (maxBlock);
    ASSERT_TRUE (kernel.setDesign (upWidth, upStopband, downWidth, downStopband));

    // A fixed seed makes a failing block repeat with exactly the same samples.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> theirs (2, maxBlock), ours (2, maxBlock), upsampled (2, 2 * maxBlock);

    // Odd lengths and single samples cross the kernels' four-sample steps and history moves.
    for (const auto n : { 512, 37, 1, 3, 200, 511, 4, 64 })
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                theirs.setSample (ch, i, noise (rng));
        for (int ch = 0; ch < 2; ++ch)
            ours.copyFrom (ch, 0, theirs, ch, 0, n);

        // The block wraps theirs with n samples, so the framework's down stage later writes its
        // result back into theirs, where the final comparison reads it.
        juce::dsp::AudioBlock<float> block (theirs.getArrayOfWritePointers(), 2, 0, (size_t) n);
        auto frameworkUp = framework.processSamplesUp (block);
        kernel.processUp (ours.getArrayOfReadPointers(), upsampled.getArrayOfWritePointers(), 2, n);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_EQ (upsampled.getSample (ch, i), frameworkUp.getSample (ch, i)) << "up, block " << n << ", sample " << i;

        // The framework downsamples its own upsampled data, while our kernel downsamples our
        // output. Since the up comparison has already passed, both start from equal samples.
        framework.processSamplesDown (block);
        kernel.processDown (upsampled.getArrayOfReadPointers(), ours.getArrayOfWritePointers(), 2, n);

        if constexpr (std::is_same_v<Kernel, tarvock::HalfBandOversampler>)
            kernel.snapStatesToZero();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (ours.getSample (ch, i), theirs.getSample (ch, i)) << "down, block " << n << ", sample " << i;
    }
}

/** With the eight-lane kernels (where the processor has them) and without. */
class HalfBandKernels : public ::testing::TestWithParam<bool>
{
protected:
    // TearDown turns wide vectors back on, so later tests in the binary are not left on four
    // lanes.
    void SetUp() override    { tarvock::vectormath::setWideVectorsEnabled (GetParam()); }
    void TearDown() override { tarvock::vectormath::setWideVectorsEnabled (true); }
};

TEST_P (HalfBandKernels, PolyphaseIirGivesTheFrameworksSamples)
{
    expectSameSamplesAsTheFramework<tarvock::HalfBandOversampler> (Oversampling::filterHalfBandPolyphaseIIR);
}

TEST_P (HalfBandKernels, EquirippleFirGivesTheFrameworksSamples)
{
    expectSameSamplesAsTheFramework<tarvock::HalfBandFir> (Oversampling::filterHalfBandFIREquiripple);
}

// Bool() yields false and true, so each TEST_P runs twice: once per lane width.
INSTANTIATE_TEST_SUITE_P (LaneWidths, HalfBandKernels, ::testing::Bool());
} // namespace
