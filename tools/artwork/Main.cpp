#include "Artwork.h"
#include "Painting.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    /** Reads the written files back and saves 1:1 crops of the backgrounds (as the JPEG coder left
        them) and enlarged knob frames and buttons as PNG, for a close look. */
    bool writeInspection (const juce::File& outDir, const juce::File& dir)
    {
        using namespace tarvock::artwork;
        bool ok = true;
        const auto load = [&] (const char* name) { return juce::ImageFileFormat::loadFrom (outDir.getChildFile (name)); };
        const auto crop = [&] (const juce::Image& from, juce::Rectangle<int> area, int zoom, const juce::String& name)
        {
            juce::Image out (juce::Image::ARGB, area.getWidth() * zoom, area.getHeight() * zoom, true);
            juce::Graphics g (out);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (from, 0, 0, out.getWidth(), out.getHeight(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
            ok = writePng (out, dir.getChildFile ("inspect_" + name + ".png")) && ok;
        };

        for (const auto* view : { "detail", "overview" })
        {
            const auto background = load ((juce::String ("background_") + view + ".jpg").toRawUTF8());
            for (int quarter = 0; quarter < 4; ++quarter)
                crop (background, { (quarter % 2) * 980, (quarter / 2) * 410, 980, 409 }, 1, juce::String (view) + "_" + juce::String (quarter));
        }

        const auto knob = load ("knob_strip.png");
        const auto bigKnob = load ("knob_strip_big.png");
        for (const auto frame : { 0, 64, 128 })
        {
            crop (knob, { 0, frame * 65, 65, 65 }, 4, "knob_" + juce::String (frame));
            crop (bigKnob, { 0, frame * 97, 97, 97 }, 4, "bigknob_" + juce::String (frame));
        }
        for (const auto* name : { "button_lit.png", "button_unlit.png", "toggle_lit.png", "toggle_unlit.png" })
        {
            const auto image = load (name);
            crop (image, image.getBounds(), 4, juce::String (name).upToFirstOccurrenceOf (".", false, false));
        }
        return ok;
    }
}

// Regenerates the editor's pictures, each also at twice its size (NAME_2x), into assets/images
// (or the folder given as first argument).
// With --composites <folder> it also writes alignment checks of both backgrounds with the controls
// on them; those are for a person to look at and are not shipped.
int main (int argc, char** argv)
{
    using namespace tarvock::artwork;
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    juce::File compositeDir;
    if (const auto flag = args.indexOf ("--composites"); flag >= 0 && flag + 1 < args.size())
    {
        compositeDir = juce::File::getCurrentWorkingDirectory().getChildFile (args[flag + 1]);
        args.removeRange (flag, 2);
    }

    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (args.isEmpty() ? juce::String (TARVOCK_ARTWORK_DEFAULT_OUT) : args[0]);
    if (! outDir.createDirectory())
    {
        std::cerr << "cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;
    const auto save = [&] (const char* name, const juce::Image& image)
    {
        const auto file = outDir.getChildFile (name);
        const auto written = file.hasFileExtension ("jpg") ? writeJpeg (image, file, 0.9f) : writePng (image, file);
        std::cout << name << " " << image.getWidth() << "x" << image.getHeight() << (written ? "" : " FAILED") << "\n";
        ok = ok && written;
    };

    const ControlPictures controls { makeKnobStrip(), makeBigKnobStrip(), makeButton (true), makeButton (false) };
    save ("knob_strip.png", controls.knob);
    save ("knob_strip_big.png", controls.bigKnob);
    save ("button_lit.png", controls.buttonLit);
    save ("button_unlit.png", controls.buttonUnlit);
    save ("toggle_lit.png", makeToggle (true));
    save ("toggle_unlit.png", makeToggle (false));
    save ("meter_texture.png", makeMeterTexture());

    for (const auto detailView : { true, false })
    {
        const auto background = makeBackground (detailView);
        const auto name = juce::String (detailView ? "detail" : "overview");
        save (("background_" + name + ".jpg").toRawUTF8(), background);

        if (compositeDir != juce::File())
        {
            compositeDir.createDirectory();
            for (const auto outlined : { false, true })
                ok = writePng (makeComposite (background, detailView, controls, outlined),
                               compositeDir.getChildFile ("composite_" + name + (outlined ? "_boxes" : "") + ".png")) && ok;
        }
    }

    // The same pictures at twice the size, which the editor draws whenever it is shown larger
    // than its own size (zoomed, or on a dense display).
    constexpr int large = 2;
    save ("knob_strip_2x.png", makeKnobStrip (large));
    save ("knob_strip_big_2x.png", makeBigKnobStrip (large));
    save ("button_lit_2x.png", makeButton (true, large));
    save ("button_unlit_2x.png", makeButton (false, large));
    save ("toggle_lit_2x.png", makeToggle (true, large));
    save ("toggle_unlit_2x.png", makeToggle (false, large));
    save ("meter_texture_2x.png", makeMeterTexture (large));
    save ("background_detail_2x.jpg", makeBackground (true, large));
    save ("background_overview_2x.jpg", makeBackground (false, large));

    if (compositeDir != juce::File())
        ok = writeInspection (outDir, compositeDir) && ok;

    return ok ? 0 : 1;
}
