/*
 * Turns resources embedded in the binary, looked up by name, into Blobs, and Blobs into typefaces,
 * fonts and images. Each picture accessor chooses between a normal and a doubled-size resource
 * name, and wantsLargePictures tells a drawing context which set it needs. A resource missing from
 * the build gives an empty Blob, and each converter here answers it with an empty typeface or
 * image instead of reading null data.
 */
#include "assets/Assets.h"

#include "TarvockBinaryData.h"

namespace tarvock::assets
{

namespace
{
    Blob named (const char* resourceName)
    {
        int size = 0;
        // The call fills size; a name not in the build gives null data, which the next line turns
        // into the empty Blob.
        const auto* data = TarvockBinaryData::getNamedResource (resourceName, size);
        return data != nullptr ? Blob { data, size } : Blob {};
    }

    juce::Typeface::Ptr typefaceFrom (Blob blob)
    {
        // An empty Blob gives a null typeface, which makeFont turns into the default typeface.
        if (blob.data == nullptr)
            return {};
        return juce::Typeface::createSystemTypefaceFor (blob.data, (size_t) blob.size);
    }
}

Blob monoFont()                     { return named ("MonoFont_ttf"); }
Blob textFont()                     { return named ("TextFont_otf"); }
Blob knobStrip (bool large)          { return named (large ? "knob_strip_2x_png" : "knob_strip_png"); }
Blob bigKnobStrip (bool large)       { return named (large ? "knob_strip_big_2x_png" : "knob_strip_big_png"); }
Blob buttonLit (bool large)          { return named (large ? "button_lit_2x_png" : "button_lit_png"); }
Blob buttonUnlit (bool large)        { return named (large ? "button_unlit_2x_png" : "button_unlit_png"); }
Blob toggleLit (bool large)          { return named (large ? "toggle_lit_2x_png" : "toggle_lit_png"); }
Blob toggleUnlit (bool large)        { return named (large ? "toggle_unlit_2x_png" : "toggle_unlit_png"); }
Blob meterTexture (bool large)       { return named (large ? "meter_texture_2x_png" : "meter_texture_png"); }
Blob detailBackground (bool large)   { return named (large ? "background_detail_2x_jpg" : "background_detail_jpg"); }
Blob overviewBackground (bool large) { return named (large ? "background_overview_2x_jpg" : "background_overview_jpg"); }

bool wantsLargePictures (juce::Graphics& g)
{
    // A factor of exactly 1.0 keeps the normal set; anything above, such as 1.25, picks the
    // doubled set.
    return g.getInternalContext().getPhysicalPixelScaleFactor() > 1.0f;
}

juce::Typeface::Ptr createMonoTypeface() { return typefaceFrom (monoFont()); }
juce::Typeface::Ptr createTextTypeface() { return typefaceFrom (textFont()); }

juce::Font makeFont (juce::Typeface::Ptr typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    // Without a typeface the font uses the framework's default typeface at the requested height,
    // the same outcome on either framework version.
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height));
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    if (typeface == nullptr)
        return juce::Font (height);
    return juce::Font (typeface).withHeight (height);
#endif
}

juce::Image decodeImage (Blob blob)
{
    if (blob.data == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.size);
}

juce::Image cachedImage (Blob blob)
{
    if (blob.data == nullptr)
        return {};
    // Repeated calls with the same Blob hit the cache entry for that address rather than decoding
    // again.
    return juce::ImageCache::getFromMemory (blob.data, blob.size);
}

} // namespace tarvock::assets
