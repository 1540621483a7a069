/*
 * Implements the generator's per-pixel toolkit: straight-alpha colour arithmetic, hashed noise,
 * two loops that fill ARGB images from a shading callback, the embedded fonts and the PNG and JPEG
 * writers. The noise functions are built on hash01, so the same arguments always give the same
 * values. The renderers keep no state of their own and call the callback once per sample.
 */
#include "Painting.h"

#include "TarvockBinaryData.h"

#include <cmath>

namespace tarvock::artwork
{

Shade mix (Shade a, Shade b, float t)
{
    // t is not clamped, so values outside 0..1 extrapolate past a or b.
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
}

Shade over (Shade dst, Shade src)
{
    // Straight-alpha over: the result alpha first, then each channel as an alpha-weighted sum
    // divided back by it. When both alphas are zero the result is fully transparent black.
    const auto outA = src.a + dst.a * (1.0f - src.a);
    if (outA <= 0.0f)
        return {};

    auto channel = [&] (float s, float d) { return (s * src.a + d * dst.a * (1.0f - src.a)) / outA; };
    return { channel (src.r, dst.r), channel (src.g, dst.g), channel (src.b, dst.b), outA };
}

float clamp01 (float x)
{
    return juce::jlimit (0.0f, 1.0f, x);
}

float smoothStep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float hash01 (int x, int y, int seed)
{
    auto h = (uint32_t) x * 0x8da6b343u ^ (uint32_t) y * 0xd8163841u ^ (uint32_t) seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    // Keeps the top 24 bits of the mixed hash and divides by 2^24, so every result is exactly
    // representable in float and at most 1 - 2^-24.
    return (float) (h >> 8) / 16777216.0f;
}

namespace
{
    float fade (float t) { return t * t * (3.0f - 2.0f * t); }
}

float valueNoise (float x, float y, int seed)
{
    const auto x0 = (int) std::floor (x);
    const auto y0 = (int) std::floor (y);
    const auto fx = fade (x - (float) x0);
    const auto fy = fade (y - (float) y0);
    // Bilinear blend of the four surrounding lattice hashes with eased weights, so at integer
    // coordinates the noise equals the hash of that point.
    const auto top = juce::jmap (fx, hash01 (x0, y0, seed), hash01 (x0 + 1, y0, seed));
    const auto bottom = juce::jmap (fx, hash01 (x0, y0 + 1, seed), hash01 (x0 + 1, y0 + 1, seed));
    return juce::jmap (fy, top, bottom);
}

float ringNoise (float along, int period, int row, int seed)
{
    const auto i0 = (int) std::floor (along);
    const auto f = fade (along - (float) i0);
    // The double modulo keeps negative indices in range. With period 8, -1 maps to 7, so the last
    // cell blends into cell 0.
    const auto wrap = [period] (int i) { return ((i % period) + period) % period; };
    return juce::jmap (f, hash01 (wrap (i0), row, seed), hash01 (wrap (i0 + 1), row, seed));
}

juce::Image renderSupersampled (int width, int height, int ss, const std::function<Shade (float, float)>& shade)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const auto samples = (float) (ss * ss);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy)
            {
                for (int sx = 0; sx < ss; ++sx)
                {
                    // Sub-sample offsets are (s + 0.5) / ss, so ss = 2 samples each pixel at 0.25
                    // and 0.75 on both axes.
                    const auto s = shade ((float) x + ((float) sx + 0.5f) / (float) ss,
                                          (float) y + ((float) sy + 0.5f) / (float) ss);
                    const auto sa = clamp01 (s.a);
                    // Colour is accumulated weighted by its alpha, so transparent samples
                    // contribute no colour.
                    r += clamp01 (s.r) * sa;
                    g += clamp01 (s.g) * sa;
                    b += clamp01 (s.b) * sa;
                    a += sa;
                }
            }

            // Colour is divided by the total alpha and alpha by the sample count. A pixel whose
            // samples are all transparent keeps the cleared image's transparent black.
            if (a > 0.0f)
                pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (r / a, g / a, b / a, a / samples));
        }
    }

    return image;
}

juce::Image renderPerPixel (int width, int height, const std::function<Shade (int, int)>& shade)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto s = shade (x, y);
            // Each channel is clamped, but unlike renderSupersampled the colour is stored even
            // where alpha is zero.
            pixels.setPixelColour (x, y, juce::Colour::fromFloatRGBA (clamp01 (s.r), clamp01 (s.g), clamp01 (s.b), clamp01 (s.a)));
        }
    }

    return image;
}

namespace
{
    juce::Typeface::Ptr embedded (const char* name)
    {
        int size = 0;
        const auto* data = TarvockBinaryData::getNamedResource (name, size);
        // A missing resource is caught only by this debug assertion.
        jassert (data != nullptr);
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    juce::Font fontOf (juce::Typeface::Ptr face, float height, float tracking)
    {
        juce::Font font (face);
        font.setHeight (height);
        font.setExtraKerningFactor (tracking);
        return font;
    }
}

juce::Typeface::Ptr textTypeface()
{
    // The function-local static loads the typeface once, on the first call; later calls return the
    // same pointer.
    static auto face = embedded ("TextFont_otf");
    return face;
}

juce::Typeface::Ptr monoTypeface()
{
    static auto face = embedded ("MonoFont_ttf");
    return face;
}

juce::Font textFont (float height, float tracking) { return fontOf (textTypeface(), height, tracking); }
juce::Font monoFont (float height, float tracking) { return fontOf (monoTypeface(), height, tracking); }

namespace
{
    bool writeWith (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
    {
        // juce::FileOutputStream appends to an existing file, so the old file is deleted first and
        // the picture is not written after stale bytes.
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && format.writeImageToStream (image, out);
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The PNG writer stores RGBA only for images that carry alpha.
    jassert (image.hasAlphaChannel());
    juce::PNGImageFormat png;
    return writeWith (png, image, file);
}

bool writeJpeg (const juce::Image& image, const juce::File& file, float quality)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    // The JPEG is written from an RGB copy, so any alpha is dropped.
    return writeWith (jpeg, image.convertedToFormat (juce::Image::RGB), file);
}

float pointerAngle (int frame, int frameCount)
{
    const auto position = (float) frame / (float) (frameCount - 1);
    // Spreads frames evenly over knobTravelRadians centred on zero. With 129 frames, frame 0 gives
    // -150 degrees, frame 64 gives 0 and frame 128 gives +150.
    return (position - 0.5f) * knobTravelRadians;
}

} // namespace tarvock::artwork
