#include "ui/DigiDisplay.h"

#include "assets/Assets.h"

namespace tarvock
{

namespace
{
    constexpr float textHeight = 15.0f;
    const juce::Colour panelColour (0xff000000);
    const juce::Colour textColour (0xe633ffff);
    const juce::Colour glassHighlight (0x4cffffff);
    const juce::Colour leftEdgeColour (0xff595959);
    const juce::Colour rightEdgeColour (0xffffffff);
}

// Each readout holds its own face, so its lifetime is simply the readout's.
DigiDisplay::DigiDisplay()
    : monoTypeface (assets::createMonoTypeface())
{
}

void DigiDisplay::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (panelColour);
    g.fillRect (0, 0, w, h);

    g.setFont (assets::makeFont (monoTypeface, textHeight));
    g.setColour (textColour);
    // A minimum scale of 0 lets the framework squeeze over-long text in its default way.
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.0f);

    // The glass catches light only in the square at the left end, whatever the width.
    const auto half = (float) h * 0.5f;
    g.setGradientFill (juce::ColourGradient (glassHighlight, 0.0f, 0.0f, glassHighlight.withAlpha ((juce::uint8) 0), half, half, false));
    g.fillRect (2, 1, h - 2, h - 2);

    g.setColour (leftEdgeColour);
    g.fillRect (0, 0, 1, h);
    g.setColour (rightEdgeColour);
    g.fillRect (w - 1, 0, 1, h);
}

void DigiDisplay::resized()
{
}

} // namespace tarvock
