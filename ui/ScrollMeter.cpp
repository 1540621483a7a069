/*
 * Draws the band meter and advances its animation by one step on each paint. The editor hands in a
 * MeterFrame through setFrame; paint then runs updateRange and updateSmoothing, draws either the
 * bypassed text or the labels plus the detail bars or the history lines, trail and glow, and ends
 * with paintFinish. The scale, the smoothed levels, the recent-level rings and recentIndex carry
 * over from one paint to the next. updateSmoothing writes the slot at recentIndex before the bars
 * and the glow read it, and paintFinish moves recentIndex on last. Clicks and keys only send
 * change messages, with takeDoubleClick telling the two apart. The accessibility handler exposes
 * summary as read-only text.
 */
#include "ui/ScrollMeter.h"

#include "plugin/Parameters.h"
#include "ui/ReadOnlyText.h"

#include "assets/Assets.h"

#include <cmath>
#include <utility>

namespace tarvock
{

namespace
{
    // Scale
    constexpr float minimumTop = 2.0f;
    constexpr float minimumBottom = -6.0f;
    // Each band is kept this many dB inside the target top and bottom.
    constexpr float rangeHeadroom = 2.0f;
    // Applied once per band per paint, so a paint with no band pushing moves a target by numBands
    // times this amount.
    constexpr float rangeCreepPerBand = 0.0002f;
    // The drawn scale closes 1 % of its gap to the targets per paint: drawn 2, target 3.5 gives
    // 2.015.
    constexpr float rangeEasing = 0.01f;
    // One-pole smoothing that halves the gap per paint: from 0 toward -4 it goes -2, then -3.
    constexpr float levelSmoothing = 0.5f;

    // Anything the engine could publish fits inside this; it keeps a stray non-finite or absurd
    // value from wrecking the scale for good.
    constexpr float levelLimit = 200.0f;

    // Text
    const juce::Colour textColour { 0x8033FFFFu };
    const juce::Colour hintColour { 0x99996600u };
    constexpr float bypassedFontHeight = 22.0f;
    constexpr float labelFontHeight = 18.0f;
    constexpr float textInset = 7.0f;
    constexpr float rangeLabelRightInset = 6.0f;
    constexpr float rangeLabelBaseline = 15.0f;
    // The gate label centres, as fractions of the width: band i sits at 0.069 + i * 0.0577333, so
    // band 0 at width 600 is centred at x 41.
    constexpr float gateLabelFirstColumn = 0.069f;
    constexpr float gateLabelColumnStep = 0.0577333f;
    // Alpha reaches 1 at 1 / 0.15, about 6.67 dB of gate attenuation; the label's alpha is then
    // scaled by gateLabelMaxAlpha.
    constexpr float gateAlphaPerDb = 0.15f;
    constexpr float gateLabelMaxAlpha = 0.6f;

    // Band columns, shared by the bars, the trail and the glow
    constexpr float columnStepTrim = 0.375f;
    constexpr float columnWidthTrim = 2.75f;
    constexpr float columnLeft = 4.0f;

    // Detail view bars
    constexpr float recentBarHeight = 4.0f;
    constexpr float recentBarAlpha = 0.7f;

    // History lines
    constexpr std::uint8_t historyLineAlpha = 0x26;
    constexpr float historyLineThickness = 4.0f;
    constexpr float historyLineLeft = 5.0f;
    constexpr int firstDrawnEntry = 2;

    // Perspective trail
    constexpr int trailFirstAge = 85;
    constexpr int trailLastAge = historyLength - 1;
    // The trail's position blend runs from 0 at trailFirstAge to 1 at trailFirstAge + 35.
    constexpr float trailSpan = 35.0f;
    constexpr float trailShrink = 0.875f;

    // Glow marker
    constexpr int glowLayers = 5;
    constexpr float glowHeightPerCube = 0.04f;
    constexpr float glowMaxAlpha = 0.6f;

    // Finish
    const juce::Colour glareColour { 0x33FFFFFFu };
    const juce::Colour frameColour { 0xFF000000u };
    const juce::Colour frameShadeLeft { 0xFF4C4C4Cu };
    const juce::Colour frameShadeRight { 0xFFCCCCCCu };
    const juce::Colour frameEdgeTop { 0xB2808080u };
    const juce::Colour frameEdgeBottom { 0x66808080u };
    constexpr float textureAlpha = 0.2f;

    const juce::String rangeLabelSuffix { "dB scale (wet)" };
    const juce::String bypassedText { "BYPASSED" };
    const juce::String hintText { "Double-click for band controls" };
    const juce::String gateText { "Gate" };

    // NaN becomes 0 and both infinities clamp to plus or minus levelLimit, so every level reaching
    // the scale is finite.
    float finiteLevel (float v)
    {
        if (std::isnan (v))
            return 0.0f;
        return juce::jlimit (-levelLimit, levelLimit, v);
    }

    // Also wraps negative indices: -1 with length 12 gives (-1 + 12) % 12 = 11. Length must be
    // positive.
    int wrapIndex (int index, int length)
    {
        return ((index % length) + length) % length;
    }

    float cube (float x) { return x * x * x; }
}

ScrollMeter::ScrollMeter()
    : monoTypeface (assets::createMonoTypeface()),
      texture (assets::decodeImage (assets::meterTexture()))
{
    // Faded once here, so a paint only stretches it.
    if (texture.isValid())
        texture.multiplyAllAlphas (textureAlpha);

    // Focus and a focus outline let Space and Enter in keyPressed reach the meter.
    setTitle ("Band meter");
    setDescription ("What each band's compressor is doing. Space or a click switches bypass; "
                    "Enter or a double-click switches between the overview and the detail view.");
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
}

ScrollMeter::~ScrollMeter() = default;

void ScrollMeter::setFrame (const MeterFrame& newFrame) noexcept
{
    frame = newFrame;
    // Wrapped here so the offsets ringEntry adds stay in range, whatever index was published.
    frame.historyIndex = wrapIndex (frame.historyIndex, historyLength);
}

void ScrollMeter::setBypassed (bool shouldShowBypassed) noexcept { bypassed = shouldShowBypassed; }
void ScrollMeter::setDetailMode (bool shouldShowBars) noexcept { detailMode = shouldShowBars; }

bool ScrollMeter::takeDoubleClick() noexcept
{
    // Returns the mark and clears it in one step, so one double-click is seen only once.
    return std::exchange (doubleClicked, false);
}

const juce::Image& ScrollMeter::textureFor (juce::Graphics& g)
{
    if (! assets::wantsLargePictures (g))
        return texture;

    // Decoded and faded on the first paint that needs it, then kept like the normal one.
    if (! largeTextureLoaded)
    {
        // Set before decoding, so a failed decode is not retried on every paint; the normal
        // texture is used instead.
        largeTextureLoaded = true;
        largeTexture = assets::decodeImage (assets::meterTexture (true));
        if (largeTexture.isValid())
            largeTexture.multiplyAllAlphas (textureAlpha);
    }

    return largeTexture.isValid() ? largeTexture : texture;
}

juce::uint8 ScrollMeter::colourByte (float x)
{
    // The negated comparison sends NaN to 0 as well as values at or below 0.
    if (! (x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 255;
    // nearbyint follows the default rounding mode, round-half-even
    return static_cast<juce::uint8> (std::nearbyint (x * 255.0f));
}

// The hue starts at 0.68 and moves back 1/27 per band, wrapping into 0..1. Times 6, its integer
// part picks one of six colour-wheel sectors and its fraction ramps one channel. Band 0: h6 =
// 4.08, f = 0.08, so the colour is (20, 0, 255). Band 15: h6 is about 0.747, so it is (255, 190,
// 0).
juce::Colour ScrollMeter::bandHue (int band)
{
    const auto h = 0.68f - static_cast<float> (band) / 27.0f;
    const auto h6 = 6.0f * (h - std::floor (h));
    const auto f = h6 - std::floor (h6);
    const auto up = colourByte (f);
    const auto down = colourByte (1.0f - f);

    if (h6 < 1.0f) return juce::Colour (255, up, 0);
    if (h6 < 2.0f) return juce::Colour (down, 255, 0);
    if (h6 < 3.0f) return juce::Colour (0, 255, up);
    if (h6 < 4.0f) return juce::Colour (0, down, 255);
    if (h6 < 5.0f) return juce::Colour (up, 0, 255);
    return juce::Colour (255, 0, down);
}

juce::uint8 ScrollMeter::gateLabelAlpha (float gateAmount)
{
    // Example: 2 dB gives 0.3, times 0.6 is 0.18, which becomes byte 46. A negative amount gives
    // 0.
    const auto a = std::fmin (gateAmount * gateAlphaPerDb, 1.0f);
    return colourByte (a * gateLabelMaxAlpha);
}

// Starts from the previous targets, so the scale only widens in jumps and narrows by creeping. For
// each band, a level plus headroom above the top lifts the top at once; otherwise the top creeps
// down, never below minimumTop. The bottom works the same way mirrored. Example: top 2 and a band
// at 1.5 give a top of 3.5.
void ScrollMeter::updateRange()
{
    auto t = scale.targetTop;
    auto b = scale.targetBottom;

    for (auto level : frame.bandLevels)
    {
        const auto v = finiteLevel (level);

        if (t < v + rangeHeadroom)
            t = v + rangeHeadroom;
        else
            t = std::fmax (t - rangeCreepPerBand, minimumTop);

        if (v - rangeHeadroom < b)
            b = v - rangeHeadroom;
        else
            b = std::fmin (b + rangeCreepPerBand, minimumBottom);
    }

    scale.displayTop += (t - scale.displayTop) * rangeEasing;
    scale.displayBottom += (b - scale.displayBottom) * rangeEasing;
    scale.targetTop = t;
    scale.targetBottom = b;
}

void ScrollMeter::updateSmoothing()
{
    // Wrapped again before use, since the recent-level rings are indexed directly with it.
    recentIndex = wrapIndex (recentIndex, recentLength);

    for (int j = 0; j < numBands; ++j)
    {
        smoothedLevels[(size_t) j] += (finiteLevel (frame.bandLevels[(size_t) j]) - smoothedLevels[(size_t) j]) * levelSmoothing;
        // Written into the slot at recentIndex, which paintFinish only advances after the bars and
        // the glow have read it.
        recentLevels[(size_t) j][(size_t) recentIndex] = smoothedLevels[(size_t) j];
    }
}

// Offsets count from the newest entry: an offset of historyLength reads the newest entry and 1
// reads the oldest. The relaxed load reads each entry alone, with no ordering against the others.
float ScrollMeter::ringEntry (int band, int offset) const
{
    const auto* ring = frame.historyRings[(size_t) band];
    return finiteLevel (ring[wrapIndex (frame.historyIndex + offset, historyLength)].load (std::memory_order_relaxed));
}

// 0 at displayBottom and 1 at displayTop, not clamped: with -6..2, a level of -2 gives 0.5. The
// history lines and the trail clamp the result; the bars and the glow do not.
float ScrollMeter::scalePosition (float level) const
{
    return (level - scale.displayBottom) / (scale.displayTop - scale.displayBottom);
}

void ScrollMeter::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // Both run before any drawing, so a paint draws this frame's scale and levels, and each paint
    // is one animation step.
    updateRange();
    updateSmoothing();

    g.fillAll (juce::Colours::black);

    if (bypassed)
    {
        paintBypassed (g, width, height);
    }
    else
    {
        paintLabels (g, width, height);

        if (detailMode)
        {
            paintRecentBars (g, width, height);
        }
        else
        {
            if (hovering)
            {
                // Drawn in the label font that paintLabels has just set.
                g.setColour (hintColour);
                g.drawSingleLineText (hintText, (int) textInset, (int) (height - textInset), juce::Justification::left);
            }

            paintHistoryLines (g, width, height);
            paintTrail (g, width, height);
            paintGlow (g, width, height);
        }
    }

    paintFinish (g, width, height);
}

void ScrollMeter::paintBypassed (juce::Graphics& g, float, float height)
{
    g.setFont (assets::makeFont (monoTypeface, bypassedFontHeight));
    g.setColour (textColour);
    g.drawSingleLineText (bypassedText, (int) textInset, (int) (height - textInset), juce::Justification::left);
}

void ScrollMeter::paintLabels (juce::Graphics& g, float width, float height)
{
    g.setFont (assets::makeFont (monoTypeface, labelFontHeight));
    g.setColour (textColour);

    // Truncated toward zero: a drawn span from -6 to 2 reads "8dB scale (wet)", and 8.9 would read
    // 8.
    const auto range = static_cast<int> (scale.displayTop - scale.displayBottom);
    g.drawSingleLineText (juce::String (range) + rangeLabelSuffix,
                          (int) (width - rangeLabelRightInset), (int) rangeLabelBaseline,
                          juce::Justification::right);

    const auto baseline = (int) (height - textInset);

    for (int i = 0; i < numBands; ++i)
    {
        // Each band's alpha grows with its gate attenuation; the label is drawn only when
        // gateClosing is set.
        g.setColour (juce::Colour ((juce::uint8) 255, 0, 0, gateLabelAlpha (frame.gateAmounts[(size_t) i])));
        const auto centre = (int) ((gateLabelFirstColumn + (float) i * gateLabelColumnStep) * width);
        if (frame.gateClosing[(size_t) i])
            g.drawSingleLineText (gateText, centre, baseline, juce::Justification::horizontallyCentred);
    }
}

void ScrollMeter::paintRecentBars (juce::Graphics& g, float width, float height)
{
    const auto step = width / (float) numBands - columnStepTrim;
    const auto barWidth = width / (float) numBands - columnWidthTrim;

    // Oldest first, so the newest bar ends up on top.
    for (int age = recentLength - 1; age >= 0; --age)
    {
        // Age 0 (the slot just written) gives c = 1: 4 px high with alpha byte 178. Age 11 gives c
        // of about 0.0006, which is almost invisible.
        const auto c = cube ((float) (recentLength - age) / (float) recentLength);
        const auto barHeight = recentBarHeight * c;
        const auto alpha = colourByte (recentBarAlpha * c);
        const auto slot = wrapIndex (recentIndex - age, recentLength);

        for (int j = 0; j < numBands; ++j)
        {
            const auto v = recentLevels[(size_t) j][(size_t) slot];

            // White at 0 dB, toward red below and toward yellow above, full at scale.displayTop.
            if (v < 0.0f)
            {
                // Example with a top of 2: v = -1 gives 0.5, which is byte 128, a pink bar; from
                // -2 down the bar is pure red.
                const auto gb = colourByte (v / scale.displayTop + 1.0f);
                g.setColour (juce::Colour ((juce::uint8) 255, gb, gb, alpha));
            }
            else
            {
                g.setColour (juce::Colour ((juce::uint8) 255, (juce::uint8) 255, colourByte (1.0f - v / scale.displayTop), alpha));
            }

            const auto y = (1.0f - scalePosition (v)) * height;
            g.fillRect (juce::Rectangle<float> ((float) j * step + columnLeft, y - barHeight / 2.0f, barWidth, barHeight));
        }
    }
}

void ScrollMeter::paintHistoryLines (juce::Graphics& g, float width, float height)
{
    // Spreads historyLength - 1 points from x 5 to about width + 7, so the line runs slightly past
    // the right edge.
    const auto step = (width + 2.0f) / (float) (historyLength - 1);
    const juce::PathStrokeType stroke (historyLineThickness, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded);

    for (int j = 0; j < numBands; ++j)
    {
        if (frame.historyRings[(size_t) j] == nullptr)
            continue;

        // One Path per band is kept as a member and is cleared and refilled on each paint.
        auto& path = bandPaths[(size_t) j];
        path.clear();

        // The oldest entry is the one being overwritten next, so the line starts one later.
        for (int k = firstDrawnEntry; k <= historyLength; ++k)
        {
            // Clamped so an entry outside the drawn scale is pinned to the top or bottom edge.
            const auto n = juce::jlimit (0.0f, 1.0f, scalePosition (ringEntry (j, k)));
            const juce::Point<float> point (historyLineLeft + (float) (k - firstDrawnEntry) * step, height - n * height);

            if (k == firstDrawnEntry)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        g.setColour (bandHue (j).withAlpha (historyLineAlpha));
        g.strokePath (path, stroke);
    }
}

// Ages run toward the newest entry (at the last age, offset age + 1 is historyLength). The alpha
// is (n * 0.4 / 35) * p squared, so the first age gets alpha 0 and is skipped. Later ages are
// drawn taller, wider and more opaque, and move the baseline down by age / 150.
void ScrollMeter::paintTrail (juce::Graphics& g, float width, float height)
{
    const auto step = width / (float) numBands - columnStepTrim;
    const auto barWidth = width / (float) numBands - columnWidthTrim;
    const auto centreShift = width / (float) numBands;

    for (int age = trailFirstAge; age <= trailLastAge; ++age)
    {
        const auto p = (float) age / (float) historyLength;
        const auto n = (float) (age - trailFirstAge);
        const auto alpha = colourByte ((n * 0.4f / trailSpan) * p * p);

        if (alpha == 0)
            continue;

        const auto barHeight = ((float) age / 24.0f) * p * p;
        const auto trailWidth = (trailShrink + n / 280.0f) * barWidth;
        const auto base = (float) age / 150.0f + 0.2f;
        const auto blend = n / trailSpan;

        for (int j = 0; j < numBands; ++j)
        {
            if (frame.historyRings[(size_t) j] == nullptr)
                continue;

            const auto v = juce::jlimit (0.0f, 1.0f, scalePosition (ringEntry (j, age + 1)));
            const auto x1 = (float) j * step + columnLeft;
            // Older entries are pulled toward the middle: x1 scaled about width / 2.
            const auto x0 = trailShrink * x1 + centreShift;
            // At n = 0 the bar sits at x0, and by n = 35 it sits at the column's own x1.
            const auto x = x0 + (x1 - x0) * blend;
            const auto y = (base - v * p) * height;

            g.setColour (bandHue (j).withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (x, y - barHeight / 2.0f, trailWidth, barHeight));
        }
    }
}

void ScrollMeter::paintGlow (juce::Graphics& g, float width, float height)
{
    const auto step = width / (float) numBands - columnStepTrim;
    const auto barWidth = width / (float) numBands - columnWidthTrim;

    // Heights are 0.04 * k cubed (0.04 up to 5 px) and alphas 0.6 * (k / 5) cubed (bytes 1 up to
    // 153), so the tallest and most opaque layer is drawn last.
    for (int k = 1; k <= glowLayers; ++k)
    {
        const auto barHeight = glowHeightPerCube * cube ((float) k);
        const auto alpha = colourByte (glowMaxAlpha * cube ((float) k / (float) glowLayers));

        // Modulus 5 although the ring has twelve slots: the layers sample the first five slots.
        const auto slot = wrapIndex (recentIndex + k, glowLayers);

        for (int j = 0; j < numBands; ++j)
        {
            const auto v = recentLevels[(size_t) j][(size_t) slot];
            const auto y = (1.0f - scalePosition (v)) * height;

            g.setColour (bandHue (j).withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> ((float) j * step + columnLeft, y - barHeight / 2.0f, barWidth, barHeight));
        }
    }
}

void ScrollMeter::paintFinish (juce::Graphics& g, float width, float height)
{
    // Done here, after every reader of the recent rings, so the next paint's updateSmoothing
    // writes a new slot.
    recentIndex = (recentIndex + 1) % recentLength;

    // A glare fading from the top-left corner, sized by the height alone.
    g.setGradientFill (juce::ColourGradient (glareColour, 0.0f, 0.0f,
                                             glareColour.withAlpha ((juce::uint8) 0), 0.2f * height, 0.062f * height,
                                             false));
    g.fillRect (juce::Rectangle<float> (4.0f, 4.0f,
                                        (float) ((int) (0.25f * height) - 8),
                                        (float) ((int) (0.65f * height) - 8)));

    const auto& overlay = textureFor (g);
    if (overlay.isValid())
        g.drawImage (overlay, juce::Rectangle<float> (0.0f, 0.0f, width, height), juce::RectanglePlacement::stretchToFit);

    // A 2 px black outline, then lighter 2 px strips over its left and right sides, then fading
    // top and bottom edge lines inside it.
    g.setColour (frameColour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, width, height), 2.0f);
    g.setColour (frameShadeLeft);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 2.0f, height));
    g.setColour (frameShadeRight);
    g.fillRect (juce::Rectangle<float> (width - 2.0f, 0.0f, 2.0f, height));

    g.setGradientFill (juce::ColourGradient (frameEdgeTop, 0.0f, 0.0f,
                                             frameEdgeTop.withAlpha ((juce::uint8) 0), width, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (4.0f, 2.0f, width - 8.0f, 2.0f));

    g.setGradientFill (juce::ColourGradient (frameEdgeBottom.withAlpha ((juce::uint8) 0), 0.0f, 0.0f,
                                             frameEdgeBottom, width, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (4.0f, height - 2.0f, width - 6.0f, 2.0f));
}

void ScrollMeter::resized()
{
    // Every coordinate is derived from the size during paint.
}

void ScrollMeter::mouseMove (const juce::MouseEvent&)
{
    // No repaint: the next editor tick shows the hint.
    hovering = true;
}

void ScrollMeter::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
}

void ScrollMeter::mouseDown (const juce::MouseEvent&)
{
    // Asynchronous: the listener cannot tell a press from a double-click except through
    // takeDoubleClick.
    sendChangeMessage();
}

void ScrollMeter::mouseDoubleClick (const juce::MouseEvent&)
{
    // Set before sending, so the listener's takeDoubleClick sees it.
    doubleClicked = true;
    sendChangeMessage();
}

bool ScrollMeter::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Any modifier passes the key on, so shortcuts still reach other handlers.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isShiftDown())
        return false;

    // Synchronous, so two quick presses are two switches (queued messages would merge).
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        sendSynchronousChangeMessage();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        doubleClicked = true;
        sendSynchronousChangeMessage();
        return true;
    }

    return false;
}

juce::String ScrollMeter::summary() const
{
    // Example: "Processing, overview. Most compressed: band ..., at -4.3 dB." When bypassed,
    // trimEnd drops the trailing space.
    juce::String text = bypassed ? "Bypassed" : "Processing";
    text << ", " << (detailMode ? "detail view" : "overview") << ". ";

    if (bypassed)
        return text.trimEnd();

    // The meter draws each band's newest level: make-up gain less what the compressor and the
    // gate take away, so the lowest line is the band held down most.
    int lowest = -1;
    // Non-finite levels are skipped; on equal levels the lower band index is kept.
    for (int b = 0; b < numBands; ++b)
        if (std::isfinite (frame.bandLevels[(size_t) b]) && (lowest < 0 || frame.bandLevels[(size_t) b] < frame.bandLevels[(size_t) lowest]))
            lowest = b;

    if (lowest < 0)
        return text + "No level yet.";

    // Seeded with the lowest finite level, so a non-finite one never becomes the highest.
    auto highest = frame.bandLevels[(size_t) lowest];
    for (const auto level : frame.bandLevels)
        if (std::isfinite (level))
            highest = juce::jmax (highest, level);

    // Silence, or material the compressors leave alone: no band is held down more than another.
    if (highest - frame.bandLevels[(size_t) lowest] < 0.1f)
        return text + "No band is compressed more than the others.";

    return text + "Most compressed: band " + bandLetter (lowest) + " (" + bandRangeText (lowest) + "), at "
           + juce::String (frame.bandLevels[(size_t) lowest], 1) + " dB.";
}

juce::String ScrollMeter::getTooltip()
{
    // Three lines: title, current summary, then the fixed description.
    return getTitle() + "\n" + summary() + "\n" + getDescription();
}

namespace
{
    // Role button; its press action goes through keyPressed with Space, so assistive technology
    // switches bypass the same synchronous way. The value interface reads summary each time it is
    // asked, and the help text is the tooltip.
    class MeterAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit MeterAccessibilityHandler (ScrollMeter& m)
            : AccessibilityHandler (m, juce::AccessibilityRole::button,
                                    juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                            [&m] { m.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); }),
                                    Interfaces { std::make_unique<ReadOnlyText> ([&m] { return m.summary(); }) }),
              meter (m)
        {
        }

        juce::String getHelp() const override { return meter.getTooltip(); }

    private:
        ScrollMeter& meter;
    };
}

std::unique_ptr<juce::AccessibilityHandler> ScrollMeter::createAccessibilityHandler()
{
    return std::make_unique<MeterAccessibilityHandler> (*this);
}

} // namespace tarvock
