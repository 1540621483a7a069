#pragma once

#include <juce_graphics/juce_graphics.h>

/** The nine pictures of the editor, each drawn from nothing but code and the embedded faces.
    Every maker takes a scale: 1 gives the pictures at their own size, 2 the same pictures at
    twice the size for sharp drawing on dense displays and zoomed windows. The scale-1 pictures
    are computed with exactly the arithmetic they always had, so they stay the same to the byte. */
namespace tarvock::artwork
{

/** 65 x 8385: 129 frames of the dark knob with a silver ring and a white pointer line. */
juce::Image makeKnobStrip (int scale = 1);

/** 97 x 12513: 129 frames of the brushed-metal knob with a knurled skirt and a white pointer. */
juce::Image makeBigKnobStrip (int scale = 1);

/** 69 x 50 square button; the LED is lit or dark. */
juce::Image makeButton (bool lit, int scale = 1);

/** Grille panel with its LED at the right: 86 x 30 lit, 87 x 31 dark. */
juce::Image makeToggle (bool lit, int scale = 1);

/** 341 x 341 soft pastel texture (pink, yellow, violet) with fine grain. */
juce::Image makeMeterTexture (int scale = 1);

/** 1960 x 819 editor background, twice the window's resolution, for the detail view or the overview. */
juce::Image makeBackground (bool detailView, int scale = 1);

/** The pictures every composite needs. */
struct ControlPictures
{
    juce::Image knob, bigKnob, buttonLit, buttonUnlit;
};

/** A 980 x 409 check of alignment: the background scaled to the window with the controls drawn at
    their window bounds, and (when outlined) the bare layout rectangles on top. Not shipped. */
juce::Image makeComposite (const juce::Image& background, bool detailView, const ControlPictures& pictures, bool outlined);

} // namespace tarvock::artwork
