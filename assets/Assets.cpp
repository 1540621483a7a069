#include "assets/Assets.h"

#include "TarvockBinaryData.h"

namespace tarvock::assets
{

namespace
{
    Blob named (const char* resourceName)
    {
        int size = 0;
        const auto* data = TarvockBinaryData::getNamedResource (resourceName, size);
        return data != nullptr ? Blob { data, size } : Blob {};
    }

    juce::Typeface::Ptr typefaceFrom (Blob blob)
    {
        if (blob.data == nullptr)
            return {};
        return juce::Typeface::createSystemTypefaceFor (blob.data, (size_t) blob.size);
    }
}

Blob monoFont()           { return named ("MonoFont_ttf"); }
Blob textFont()           { return named ("TextFont_otf"); }
Blob knobStrip()          { return named ("knob_strip_png"); }
Blob bigKnobStrip()       { return named ("knob_strip_big_png"); }
Blob buttonLit()          { return named ("button_lit_png"); }
Blob buttonUnlit()        { return named ("button_unlit_png"); }
Blob toggleLit()          { return named ("toggle_lit_png"); }
Blob toggleUnlit()        { return named ("toggle_unlit_png"); }
Blob meterTexture()       { return named ("meter_texture_png"); }
Blob detailBackground()   { return named ("background_detail_jpg"); }
Blob overviewBackground() { return named ("background_overview_jpg"); }

juce::Typeface::Ptr createMonoTypeface() { return typefaceFrom (monoFont()); }
juce::Typeface::Ptr createTextTypeface() { return typefaceFrom (textFont()); }

juce::Font makeFont (juce::Typeface::Ptr typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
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
    return juce::ImageCache::getFromMemory (blob.data, blob.size);
}

} // namespace tarvock::assets
