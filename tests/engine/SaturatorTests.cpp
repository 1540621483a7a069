#include "engine/Saturator.h"
#include "engine/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvock
{
namespace
{
    std::vector<float> makeSine (int length, double frequency, double sampleRate, float amplitude)
    {
        std::vector<float> s ((size_t) length);

        for (int n = 0; n < length; ++n)
            s[(size_t) n] = amplitude * (float) std::sin (twoPi * frequency * n / sampleRate);

        return s;
    }

    double rms (const std::vector<float>& x, int start, int length)
    {
        double sum = 0.0;

        for (int n = start; n < start + length; ++n)
            sum += (double) x[(size_t) n] * x[(size_t) n];

        return std::sqrt (sum / length);
    }

    /** Amplitude of the k-th multiple of a frequency that fits a whole number of periods into the
        window [start, start + length). */
    double harmonicAmplitude (const std::vector<float>& x, int start, int length, int periodsInWindow, int harmonic)
    {
        double re = 0.0, im = 0.0;

        for (int n = 0; n < length; ++n)
        {
            const auto phase = twoPi * harmonic * periodsInWindow * n / length;
            re += x[(size_t) (start + n)] * std::cos (phase);
            im += x[(size_t) (start + n)] * std::sin (phase);
        }

        return 2.0 * std::sqrt (re * re + im * im) / length;
    }

    double thd (const std::vector<float>& x, int start, int length, int periodsInWindow)
    {
        double harmonics = 0.0;

        for (int h = 2; h <= 9; ++h)
            harmonics += std::pow (harmonicAmplitude (x, start, length, periodsInWindow, h), 2.0);

        return std::sqrt (harmonics) / harmonicAmplitude (x, start, length, periodsInWindow, 1);
    }

    /** The saturation threshold the band maps a saturation percentage to. */
    float thresholdFor (float percent) { return std::clamp (0.28f * percent - 40.0f, -40.0f, -12.0f); }
}

//==============================================================================
// The saturator alone, at a 2× rate of 88.2 kHz: a 441 Hz sine has 200-sample periods.
TEST (Saturator, AmountZeroIsNearlyLinearAndFullAmountClearlySaturates)
{
    constexpr double rate = 88200.0;
    constexpr int settle = 88200, window = 8800, periods = 44;

    std::vector<float> thdAt;

    for (const auto percent : { 0.0f, 100.0f })
    {
        Saturator s;
        s.prepare (1);
        s.setRate (rate);
        auto x = makeSine (settle + window, 441.0, rate, 0.5f);
        s.process (0, x.data(), (int) x.size(), thresholdFor (percent), true);
        thdAt.push_back ((float) thd (x, settle, window, periods));
    }

    // The envelope settles on the sine's peak (-6 dB) and the drive puts it at the threshold:
    // -40 dB gives a peak drive y of 0.01, whose cubic term (y - y³/3) makes a third harmonic of
    // y² / 12 ≈ 1e-5. -80 dB leaves a tenfold margin. At -12 dB the peak drive is 0.25: about 0.5 %.
    EXPECT_LT (thdAt[0], 1.0e-4f);
    EXPECT_GT (thdAt[1], 2.0e-3f);
    EXPECT_GT (thdAt[1], 100.0f * thdAt[0]);
}

TEST (Saturator, EnvelopeNormalisationKeepsTheLevelAtAnyInputLevel)
{
    constexpr double rate = 88200.0;
    constexpr int settle = 88200, window = 8800;

    for (const auto percent : { 0.0f, 50.0f, 100.0f })
    {
        for (const auto amplitude : { 0.001f, 0.1f, 1.0f, 4.0f })
        {
            Saturator s;
            s.prepare (1);
            s.setRate (rate);
            const auto input = makeSine (settle + window, 441.0, rate, amplitude);
            auto x = input;
            s.process (0, x.data(), (int) x.size(), thresholdFor (percent), true);

            const auto change = 20.0 * std::log10 (rms (x, settle, window) / rms (input, settle, window));
            EXPECT_LT (std::abs (change), 1.0) << percent << " % at amplitude " << amplitude;
        }
    }
}

} // namespace tarvock
