#pragma once

#include "engine/BandConstants.h"
#include "engine/PublishedValues.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvock
{

/** What the editor hands the meter on every tick: where the rings stand, the newest entry of every
    band, the rings themselves and what the gates are doing. */
struct MeterFrame
{
    /** Index 0..historyLength-1 of the newest entry in every ring. */
    std::int32_t historyIndex = 0;
    /** Newest ring entry of each band, dB. */
    std::array<float, numBands> bandLevels {};
    /** The processor's history rings; the meter never owns them. A null entry skips the band. */
    std::array<const std::atomic<float>*, numBands> historyRings {};
    /** Each band's gate attenuation in dB (0 or more); it sets how strongly the label shows. */
    std::array<float, numBands> gateAmounts {};
    /** Whether to name the band's gate as closing under it. */
    std::array<bool, numBands> gateClosing {};
};

/** The large black display: per band, the compression stage's recent history as a scrolling line,
    a perspective trail of the newest values and a glowing marker, on a self-ranging dB scale.

    It has no timer: the editor hands it a MeterFrame on every tick and repaints, so one paint is
    one animation step and every smoothing constant is per paint. A press sends a change message
    (the editor toggles bypass); a double-click marks the message as a double-click first (the
    editor takes the mark and toggles the detail view). With the keyboard focus, Space does what
    a click does and Enter what a double-click does. For assistive technology and its tooltip it
    sums up what it shows. Message thread only. */
class ScrollMeter : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::TooltipClient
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
    bool keyPressed (const juce::KeyPress&) override;

    /** In words: bypassed or processing, which view, and which band the compressor pulls down
        most and by how much (its newest level). */
    juce::String summary() const;
    juce::String getTooltip() override;

    /** The editor's tick: the values the next paint draws. */
    void setFrame (const MeterFrame&) noexcept;
    const MeterFrame& getFrame() const noexcept { return frame; }

    /** Bypassed: only "BYPASSED" over the frame. Detail: recent-level bars instead of the history. */
    void setBypassed (bool) noexcept;
    bool isBypassed() const noexcept { return bypassed; }
    void setDetailMode (bool) noexcept;
    bool isDetailMode() const noexcept { return detailMode; }
    bool isHovering() const noexcept { return hovering; }

    /** True when the pending change message came from a double-click; clears the mark. */
    bool takeDoubleClick() noexcept;

    /** The drawn dB scale and the auto-range targets it eases toward. */
    struct Scale
    {
        float displayTop = 2.0f;
        float displayBottom = -6.0f;
        float targetTop = 2.0f;
        float targetBottom = -6.0f;
    };

    const Scale& getScale() const noexcept { return scale; }
    const std::array<float, numBands>& getSmoothedLevels() const noexcept { return smoothedLevels; }
    /** The ring of the last recentLength smoothed levels of a band, one slot per paint. */
    const std::array<float, recentLength>& getRecentLevels (int band) const noexcept { return recentLevels[(size_t) band]; }
    /** The slot of the recent-level rings the next paint writes. */
    std::int32_t getRecentIndex() const noexcept { return recentIndex; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The texture at the size the context draws it: twice as large when zoomed or on a dense display. */
    const juce::Image& textureFor (juce::Graphics&);

    MeterFrame frame;
    bool bypassed = false;
    bool detailMode = false;
    bool hovering = false;
    bool doubleClicked = false;

    // Animation state, advanced by every paint.
    Scale scale;
    std::array<float, numBands> smoothedLevels {};
    std::array<std::array<float, recentLength>, numBands> recentLevels {};
    std::int32_t recentIndex = 0;
    std::array<juce::Path, numBands> bandPaths;

    juce::Typeface::Ptr monoTypeface;
    juce::Image texture;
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
