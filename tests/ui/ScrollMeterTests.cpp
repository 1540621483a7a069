/*
 * Tests the scrolling band meter. Its pure colour and alpha helpers are checked against
 * hand-worked values, and its auto-ranging scale is driven by updateRange. Other tests cover
 * non-finite levels, the ring of recent smoothed levels that advances once per paint in every
 * view, the mouse handlers that broadcast changes and mark double-clicks, and the text summary.
 * Frames are passed in with setFrame and take effect on the next updateRange call or paint, and
 * paintOnce renders the whole component into an off-screen image.
 */
#include "ui/ScrollMeter.h"

#include <gtest/gtest.h>

#include <cmath>

using tarvock::MeterFrame;
using tarvock::ScrollMeter;

namespace
{
// The size at which the paint-driven tests paint the meter.
constexpr int meterWidth = 957;
constexpr int meterHeight = 224;

void paintOnce (ScrollMeter& meter)
{
    // paintEntireComponent runs the meter's full paint, and that paint is what moves the meter's
    // state on.
    juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Graphics g (image);
    meter.paintEntireComponent (g, true);
}

// Builds a synthetic event at (10, 10) on the component, from the main mouse source and with the
// given click count, so the handlers can be called without a real window.
juce::MouseEvent mouseEventOn (juce::Component& c, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, { 10.0f, 10.0f }, now, clicks, false };
}

// Change broadcasts arrive asynchronously, so the tests flush them with dispatchPendingMessages
// before reading the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ScrollMeter, BandHueFollowsTheHueWheelFromBlueToOrange)
{
    // Worked by hand from h = 0.68 - j / 27 and the byte rule.
    struct Case { int band; juce::uint8 r, g, b; };
    // For example, band 4 gives h = 0.68 - 4/27 ≈ 0.532 and h6 ≈ 3.191. That lies between 3 and 4,
    // so green is 1 - 0.191 = 0.809, which becomes the byte 206.
    const Case cases[] = {
        { 0, 20, 0, 255 },    // A: h6 = 4.08
        { 4, 0, 206, 255 },   // E: h6 = 3.191
        { 8, 0, 255, 77 },    // I: h6 = 2.302
        { 12, 150, 255, 0 },  // M: h6 = 1.413
        { 15, 255, 190, 0 },  // P: h6 = 0.744
    };

    for (const auto& c : cases)
    {
        const auto colour = ScrollMeter::bandHue (c.band);
        EXPECT_EQ (colour.getRed(), c.r) << "band " << c.band;
        EXPECT_EQ (colour.getGreen(), c.g) << "band " << c.band;
        EXPECT_EQ (colour.getBlue(), c.b) << "band " << c.band;
        EXPECT_EQ (colour.getAlpha(), 255) << "band " << c.band;
    }
}

TEST (ScrollMeter, ColourByteClampsAndRounds)
{
    struct Case { float x; int expected; };
    // 0.5 scales to 127.5 and must become 128. For a layer alpha, 0.6 × 0.216 = 0.1296, and × 255
    // ≈ 33.05 gives 0x21.
    const Case cases[] = {
        { -1.0f, 0 }, { 0.0f, 0 }, { NAN, 0 }, { 1.0f, 255 }, { 7.0f, 255 }, { INFINITY, 255 },
        { 0.5f, 128 },                                         // 127.5: ties to even
        // the glow marker's layer alphas, 0.6 (k / 5) cubed
        { 0.6f * 0.008f, 0x01 }, { 0.6f * 0.064f, 0x0A }, { 0.6f * 0.216f, 0x21 }, { 0.6f * 0.512f, 0x4E }, { 0.6f, 0x99 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ScrollMeter::colourByte (c.x), c.expected) << c.x;
}

TEST (ScrollMeter, GateLabelAlphaSaturatesAtSixPointSixSevenDb)
{
    struct Case { float gateDb; int alpha; };
    // Alpha rises by about 153 / 6.67 ≈ 23 per dB, so 1 dB gives 0x17. It stays at 0x99 from 6.67
    // dB upward, and no gate attenuation gives 0.
    const Case cases[] = { { 0.0f, 0 }, { -3.0f, 0 }, { 1.0f, 0x17 }, { 6.67f, 0x99 }, { 40.0f, 0x99 } };

    for (const auto& c : cases)
        EXPECT_EQ (ScrollMeter::gateLabelAlpha (c.gateDb), c.alpha) << c.gateDb;
}

TEST (ScrollMeter, AutoRangeWidensAtOnceAndEasesOnePercentPerPaint)
{
    // The highest band, so no later band creeps the target back within the same paint.
    ScrollMeter meter;
    MeterFrame frame;
    // A 5 dB peak puts the target top 2 dB above it, at 7. The shown top moves only 1 % of the way
    // from 2 toward 7 on the first update, reaching 2.05.
    frame.bandLevels[15] = 5.0f;
    meter.setFrame (frame);

    meter.updateRange();
    EXPECT_FLOAT_EQ (meter.getScale().targetTop, 7.0f);
    EXPECT_FLOAT_EQ (meter.getScale().targetBottom, -6.0f);
    EXPECT_NEAR (meter.getScale().displayTop, 2.05f, 1e-5f);

    // 7 - 5 * 0.99^n crosses 6.5 between n = 229 and n = 230.
    for (int n = 2; n <= 229; ++n)
        meter.updateRange();
    EXPECT_LT (meter.getScale().displayTop, 6.5f);
    // Two more updates take n past 230, where 7 - 5 × 0.99^n first reaches 6.5.
    meter.updateRange();
    meter.updateRange();
    EXPECT_GE (meter.getScale().displayTop, 6.5f);

    // With no further peak the target creeps back 0.0002 dB per band.
    frame.bandLevels.fill (0.0f);
    meter.setFrame (frame);
    meter.updateRange();
    EXPECT_NEAR (meter.getScale().targetTop, 7.0f - 16 * 0.0002f, 1e-5f);
    EXPECT_FLOAT_EQ (meter.getScale().targetBottom, -6.0f);

    frame.bandLevels[15] = -10.0f;
    meter.setFrame (frame);
    meter.updateRange();
    // A level of -10 widens the bottom target at once to -12, which is 2 below the level.
    EXPECT_FLOAT_EQ (meter.getScale().targetBottom, -12.0f);
}

TEST (ScrollMeter, AutoRangeNeverShrinksInsideTheMinimumScale)
{
    ScrollMeter meter;
    MeterFrame frame;
    // This runs long enough for the creeping target to reach the minimum scale of 2 to -6 and stay
    // pressed against it.
    for (int n = 0; n < 2000; ++n)
    {
        frame.bandLevels.fill (n < 10 ? 1.0f : 0.5f);
        meter.setFrame (frame);
        meter.updateRange();
        EXPECT_GE (meter.getScale().targetTop, 2.0f);
        EXPECT_LE (meter.getScale().targetBottom, -6.0f);
        EXPECT_GE (meter.getScale().displayTop - meter.getScale().displayBottom, 8.0f - 1e-4f);
    }
}

TEST (ScrollMeter, NonFiniteLevelsLeaveTheScaleUsable)
{
    ScrollMeter meter;
    meter.setSize (meterWidth, meterHeight);
    MeterFrame frame;
    frame.bandLevels[0] = NAN;
    frame.bandLevels[1] = INFINITY;
    frame.bandLevels[2] = -INFINITY;
    meter.setFrame (frame);
    // A single paint is enough to run smoothing and range updates with NaN and both infinities
    // present.
    paintOnce (meter);

    EXPECT_TRUE (std::isfinite (meter.getScale().displayTop));
    EXPECT_TRUE (std::isfinite (meter.getScale().displayBottom));
    for (auto v : meter.getSmoothedLevels())
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ScrollMeter, RecentIndexAdvancesOncePerPaintInEveryView)
{
    // The rings are filled with a sine, so neighbouring history slots hold different values.
    std::array<std::array<std::atomic<float>, tarvock::historyLength>, tarvock::numBands> rings;
    for (auto& ring : rings)
        for (size_t k = 0; k < ring.size(); ++k)
            ring[k].store (std::sin ((float) k * 0.2f) * 4.0f);

    struct View { const char* name; int bypassed, detail, hovering; bool rings; };
    const View views[] = {
        { "overview", 0, 0, 0, true },
        { "overview hovering", 0, 0, 1, true },
        { "overview without rings", 0, 0, 0, false },
        { "detail", 0, 1, 0, true },
        { "bypassed", 1, 0, 1, true },
        { "bypassed over detail", 1, 1, 0, true },
    };

    for (const auto& view : views)
    {
        ScrollMeter meter;
        meter.setSize (meterWidth, meterHeight);
        meter.setBypassed (view.bypassed != 0);
        meter.setDetailMode (view.detail != 0);
        // Hovering is entered through mouseMove, as a real pointer would enter it.
        if (view.hovering != 0)
            meter.mouseMove (mouseEventOn (meter, 0));

        MeterFrame frame;
        // historyIndex stays fixed, so only the meter's own recent index changes from one paint to
        // the next.
        frame.historyIndex = 57;
        for (int j = 0; j < tarvock::numBands; ++j)
            frame.historyRings[(size_t) j] = view.rings ? rings[(size_t) j].data() : nullptr;

        for (int n = 1; n <= 30; ++n)
        {
            frame.bandLevels.fill ((float) n);
            meter.setFrame (frame);
            paintOnce (meter);
            // The recent ring holds 12 slots, so after paint n the index must be n mod 12 in every
            // view.
            ASSERT_EQ (meter.getRecentIndex(), n % 12) << view.name;
        }

        // The smoothed newest level lands in the slot written by the last paint.
        EXPECT_FLOAT_EQ (meter.getRecentLevels (0)[(size_t) ((30 - 1) % 12)], meter.getSmoothedLevels()[0]) << view.name;
        // The range keeps moving while bypassed too.
        EXPECT_GT (meter.getScale().displayTop, 2.0f) << view.name;
    }
}

TEST (ScrollMeter, PressSendsChangeAndDoubleClickFlagsItFirst)
{
    ScrollMeter meter;
    ChangeCounter counter;
    meter.addChangeListener (&counter);

    // Each press or double-click must send exactly one change message, which
    // dispatchPendingMessages delivers.
    meter.mouseDown (mouseEventOn (meter, 1));
    meter.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_FALSE (meter.takeDoubleClick());

    meter.mouseDoubleClick (mouseEventOn (meter, 2));
    meter.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 2);
    // The mark is taken once.
    EXPECT_TRUE (meter.takeDoubleClick());
    EXPECT_FALSE (meter.takeDoubleClick());

    meter.mouseMove (mouseEventOn (meter, 0));
    EXPECT_TRUE (meter.isHovering());
    meter.mouseExit (mouseEventOn (meter, 0));
    EXPECT_FALSE (meter.isHovering());

    meter.removeChangeListener (&counter);
}

TEST (ScrollMeter, SummaryNamesStateViewAndTheBandHeldDownMost)
{
    tarvock::ScrollMeter meter;
    tarvock::MeterFrame frame;

    meter.setFrame (frame);
    // With every level equal, no band stands out, so the summary names none.
    EXPECT_EQ (meter.summary(), "Processing, overview. No band is compressed more than the others.");

    frame.bandLevels.fill (1.0f);
    frame.bandLevels[2] = -3.24f;
    frame.bandLevels[9] = NAN; // a damaged value is passed over
    meter.setFrame (frame);
    meter.setDetailMode (true);
    // Band C is index 2. Its -3.24 dB is shown with one decimal, and the NaN in band 9 is skipped.
    EXPECT_EQ (meter.summary(), "Processing, detail view. Most compressed: band C (100 to 150 Hz), at -3.2 dB.");

    meter.setBypassed (true);
    // When bypassed, the summary drops the band part but still names the view.
    EXPECT_EQ (meter.summary(), "Bypassed, detail view.");
}
