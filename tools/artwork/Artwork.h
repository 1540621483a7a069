#pragma once

#include <juce_graphics/juce_graphics.h>

/** The nine pictures of the editor, each drawn from nothing but code and the embedded faces. */
namespace tarvock::artwork
{

/** 65 x 8385: 129 frames of the dark knob with a silver ring and a white pointer line. */
juce::Image makeKnobStrip();

/** 97 x 12513: 129 frames of the brushed-metal knob with a knurled skirt and a white pointer. */
juce::Image makeBigKnobStrip();

/** 69 x 50 square button; the LED is lit or dark. */
juce::Image makeButton (bool lit);

/** Grille panel with its LED at the right: 86 x 30 lit, 87 x 31 dark. */
juce::Image makeToggle (bool lit);

/** 341 x 341 soft pastel texture (pink, yellow, violet) with fine grain. */
juce::Image makeMeterTexture();

/** 1960 x 819 editor background, twice the window's resolution, for the detail view or the overview. */
juce::Image makeBackground (bool detailView);

/** The pictures every composite needs. */
struct ControlPictures
{
    juce::Image knob, bigKnob, buttonLit, buttonUnlit;
};

/** A 980 x 409 check of alignment: the background scaled to the window with the controls drawn at
    their window bounds, and (when outlined) the bare layout rectangles on top. Not shipped. */
juce::Image makeComposite (const juce::Image& background, bool detailView, const ControlPictures& pictures, bool outlined);

} // namespace tarvock::artwork
