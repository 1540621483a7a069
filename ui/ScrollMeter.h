#pragma once

#include "engine/BandConstants.h"
#include "engine/PublishedValues.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvock
{

/** The large black display: per band, the compression stage's recent history as a scrolling line,
    a perspective trail of the newest values and a glowing marker, on a self-ranging dB scale.

    It has no timer: the editor writes the public input fields on every tick and repaints, so one
    paint is one animation step and every smoothing constant is per paint. A press sends a change
    message (the editor toggles bypass); a double-click sets doubleClicked before sending (the
    editor toggles the detail view). Message thread only. */
class ScrollMeter : public juce::Component,
                    public juce::ChangeBroadcaster
{
public:
    static constexpr int recentLength = 12;

    ScrollMeter();
    ~ScrollMeter() override;

    /** 0..1 to an 8-bit channel value: 0 at or below 0, 255 at or above 1, else x * 255 rounded
        to nearest with ties to even. */
    static juce::uint8 colourByte (float x);

    /** Fully saturated colour of band j, blue for band A through to orange for band P. */
    static juce::Colour bandHue (int band);

    /** Alpha of a band's gate label for a gate attenuation in dB: full label alpha from 6.67 dB. */
    static juce::uint8 gateLabelAlpha (float gateAmount);

    /** Paint step one: widens the targets at once to keep every band 2 dB inside, lets them creep
        back toward 2 / -6 dB, and eases the drawn scale 1 % toward them. */
    void updateRange();

    void paint (juce::Graphics&) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // Written by the editor (timer and button handling) and by paint; read during paint.
    std::int32_t showBypassed = 0;
    std::array<float, numBands> bandLevels {};
    std::array<float, numBands> smoothedLevels {};
    std::array<float, numBands> gateAmounts {};
    float displayTop = 2.0f;
    float displayBottom = -6.0f;
    float targetTop = 2.0f;
    float targetBottom = -6.0f;
    std::array<juce::String, numBands> gateLabels;
    std::int32_t doubleClicked = 0;
    std::int32_t detailMode = 0;
    /** The processor's history rings; the meter never owns them. A null entry skips the band. */
    std::array<const std::atomic<float>*, numBands> historyRings {};
    std::int32_t historyIndex = 0;
    std::int32_t hovering = 0;
    std::array<std::array<float, recentLength>, numBands> recentLevels {};
    std::array<juce::Path, numBands> bandPaths;
    std::int32_t recentIndex = 0;
    juce::Typeface::Ptr monoTypeface;
    juce::Image texture;

private:
    /** The texture at the size the context draws it: twice as large when zoomed or on a dense display. */
    const juce::Image& textureFor (juce::Graphics&);

    juce::Image largeTexture;
    bool largeTextureLoaded = false;

    void updateSmoothing();
    void paintBypassed (juce::Graphics&, float width, float height);
    void paintLabels (juce::Graphics&, float width, float height);
    void paintRecentBars (juce::Graphics&, float width, float height);
    void paintHistoryLines (juce::Graphics&, float width, float height);
    void paintTrail (juce::Graphics&, float width, float height);
    void paintGlow (juce::Graphics&, float width, float height);
    void paintFinish (juce::Graphics&, float width, float height);

    float ringEntry (int band, int offset) const;
    float scalePosition (float level) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollMeter)
};

} // namespace tarvock
