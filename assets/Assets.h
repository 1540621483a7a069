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
Blob knobStrip();           // 65 x 8385, 129 frames
Blob bigKnobStrip();        // 97 x 12513, 129 frames
Blob buttonLit();           // 69 x 50
Blob buttonUnlit();         // 69 x 50
Blob toggleLit();           // 86 x 30
Blob toggleUnlit();         // 87 x 31
Blob meterTexture();        // 341 x 341
Blob detailBackground();    // 1960 x 819 JPEG
Blob overviewBackground();  // 1960 x 819 JPEG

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
