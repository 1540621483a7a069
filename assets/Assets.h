#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarvock::assets
{

/** One embedded file. data is null and size 0 when the asset is missing from the build. */
struct Blob
{
    const void* data = nullptr;
    int size = 0;
};

Blob monoFont();            // Noto Sans Mono Bold
Blob textFont();            // Inter Bold

// Each picture also exists at twice its size (large = true), for drawing on more device pixels
// than its own: a zoomed window, a host's scale factor or a dense display.
Blob knobStrip (bool large = false);           // 65 x 8385, 129 frames
Blob bigKnobStrip (bool large = false);        // 97 x 12513, 129 frames
Blob buttonLit (bool large = false);           // 69 x 50
Blob buttonUnlit (bool large = false);         // 69 x 50
Blob toggleLit (bool large = false);           // 86 x 30
Blob toggleUnlit (bool large = false);         // 87 x 31
Blob meterTexture (bool large = false);        // 341 x 341
Blob detailBackground (bool large = false);    // 1960 x 819 JPEG
Blob overviewBackground (bool large = false);  // 1960 x 819 JPEG

/** Whether pictures drawn through this context should come from the large set: true when one
    logical pixel covers more than one device pixel (the product of the editor's zoom, the host's
    scale factor and the display's density, as the context's transform holds it). */
bool wantsLargePictures (juce::Graphics&);

juce::Typeface::Ptr createMonoTypeface();
juce::Typeface::Ptr createTextTypeface();

/** A font of the given typeface and height. The one place that knows how fonts are built, so a
    framework upgrade (FontOptions) changes only this function. */
juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

/** Decodes an image without the image cache (for images an owner keeps). */
juce::Image decodeImage (Blob blob);

/** Looks an image up in the framework's image cache, keyed by the embedded data's address. */
juce::Image cachedImage (Blob blob);

} // namespace tarvock::assets
