/*
 * Checks the embedded artwork and the custom look and feel. Every image blob must decode at its
 * normal size and at double size, and the two embedded typefaces must differ. The knob and button
 * geometry helpers must match hand-worked numbers, and the font getters must return the expected
 * faces and heights. Painted knobs, buttons and the readout are saved as PNG snapshots beside the
 * build tree so they can be inspected. The assertions rely on pixel counts and a few fixed pixels,
 * never on comparisons with stored files.
 */
#include "assets/Assets.h"
#include "ui/DigiDisplay.h"
#include "ui/KelLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvock;

namespace
{
// Each knob filmstrip holds this many square frames, so a strip's height is its width times 129;
// for example, 65 × 129 = 8385.
constexpr int knobFrames = 129;

// One row per embedded picture: the getter, which takes a flag for the doubled set, and the
// picture's size in the normal set.
struct AssetCase
{
    const char* name;
    assets::Blob (*blob) (bool large);
    int width, height;
    bool filmstrip;
};

const AssetCase assetCases[] = {
    { "knob strip", assets::knobStrip, 65, 8385, true },
    { "big knob strip", assets::bigKnobStrip, 97, 12513, true },
    { "button lit", assets::buttonLit, 69, 50, false },
    { "button unlit", assets::buttonUnlit, 69, 50, false },
    { "toggle lit", assets::toggleLit, 86, 30, false },
    { "toggle unlit", assets::toggleUnlit, 87, 31, false },
    { "meter texture", assets::meterTexture, 341, 341, false },
    { "detail background", assets::detailBackground, 1960, 819, false },
    { "overview background", assets::overviewBackground, 1960, 819, false },
};

// Goes up two levels from the test executable's file, then into the snapshots folder, which is
// created on the first save.
juce::File snapshotFolder()
{
    // bin/tarvock_tests -> <build tree>/snapshots
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory().getChildFile ("snapshots");
}

void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = snapshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // The old file is deleted first because a JUCE FileOutputStream appends to a file that already
    // exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Calls the predicate on every pixel through getPixelAt and counts the pixels it accepts.
template <typename Predicate>
int countPixels (const juce::Image& image, Predicate&& predicate)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

// Only a's size bounds the loops, so b must be at least as large as a.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

// Red must exceed 150 and lead both other channels by more than 60, so white or grey pixels, whose
// channels are close together, are not counted.
bool isBrightRed (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; }
// A pixel counts as cyan when green and blue are both above 120 and red is more than 80 below
// green.
bool isCyan (juce::Colour c) { return c.getGreen() > 120 && c.getBlue() > 120 && c.getRed() + 80 < c.getGreen(); }

// The look and feel is reset before the local button is destroyed, so the button keeps no
// reference to laf.
juce::Image paintButton (juce::LookAndFeel& laf, int width, int height, bool on)
{
    juce::TextButton button ("S");
    button.setLookAndFeel (&laf);
    button.setSize (width, height);
    button.setToggleState (on, juce::dontSendNotification);
    auto image = button.createComponentSnapshot (button.getLocalBounds(), false);
    button.setLookAndFeel (nullptr);
    return image;
}

// drawRotarySlider is called directly with a throwaway slider, so the image holds only the look
// and feel's drawing for the given position, which runs from 0 to 1.
juce::Image paintKnob (juce::LookAndFeel& laf, int side, float position)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    juce::Slider slider;
    laf.drawRotarySlider (g, 0, 0, side, side, position, 0.0f, 1.0f, slider);
    return image;
}
} // namespace

// At both scales, a filmstrip must also hold exactly knobFrames square frames; for example, the
// big strip at normal size is 97 × 129 = 12513.
TEST (Artwork, EveryEmbeddedPictureDecodesAtItsSizeAndAtTwiceItsSize)
{
    for (const auto& c : assetCases)
    {
        for (const auto large : { false, true })
        {
            SCOPED_TRACE (large ? "large set" : "normal set");
            // The large set is the doubled artwork, so every expected size is multiplied by two.
            const auto factor = large ? 2 : 1;
            const auto blob = c.blob (large);
            ASSERT_NE (blob.data, nullptr) << c.name;
            const auto image = assets::decodeImage (blob);
            ASSERT_TRUE (image.isValid()) << c.name;
            EXPECT_EQ (image.getWidth(), c.width * factor) << c.name;
            EXPECT_EQ (image.getHeight(), c.height * factor) << c.name;
            if (c.filmstrip)
            {
                EXPECT_EQ (image.getHeight(), knobFrames * image.getWidth()) << c.name << ": frames must stay square";
            }
        }
    }
}

TEST (Artwork, EmbeddedFacesLoadAsTwoDifferentFaces)
{
    const auto mono = assets::createMonoTypeface();
    const auto text = assets::createTextTypeface();
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (text, nullptr);
    // Different names show that the two blobs decoded to two separate faces.
    EXPECT_NE (mono->getName(), text->getName());
}

TEST (LookAndFeelGeometry, KnobFrameForPosition)
{
    struct Case
    {
        double position;
        int frame;
    };
    // The expected frames match rounding p × 128 up: 0.001 gives 0.128, which rounds up to frame
    // 1; 0.5 gives frame 64; and 1.0 gives frame 128.
    const Case cases[] = {
        { 0.0, 0 }, { 0.001, 1 }, { 0.5, 64 }, { 1.0, 128 },
        // Out-of-range positions clamp to the ends of the strip instead of reading past it.
        { -0.25, 0 }, { 1.5, 128 }, { std::nan (""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KelLookAndFeel::knobFrame (knobFrames, c.position), c.frame) << "position " << c.position;
}

TEST (LookAndFeelGeometry, KnobDestination)
{
    struct Case
    {
        juce::Rectangle<int> bounds, expected;
    };
    // Every expected rectangle is a square, and a one-pixel bound must give an empty rectangle.
    const Case cases[] = {
        { { 0, 0, 60, 40 }, { 9, 0, 38, 38 } },      // r 19.5, d 38
        { { 25, 55, 49, 49 }, { 24, 54, 48, 48 } },  // the release knob: r 24, left trunc (24.5)
        { { 12, 116, 64, 64 }, { 11, 115, 62, 62 } }, // band A compression: r 31.5
        { { 0, 0, 1, 1 }, { 0, 0, 0, 0 } },           // too small to show a frame
    };
    for (const auto& c : cases)
        EXPECT_EQ (KelLookAndFeel::knobDestination (c.bounds.getX(), c.bounds.getY(), c.bounds.getWidth(), c.bounds.getHeight()), c.expected)
            << c.bounds.toString();
}

TEST (LookAndFeelGeometry, ButtonTextPlacementOfBothLooks)
{
    // A 30 x 20 button connected on neither side: corner 10, indents 6 and 6, top indent 4.
    const auto standard = KelLookAndFeel::buttonText (KelStyle::standard, 30, 20);
    // The expected area starts at x = -1, so the text area is allowed to begin left of the
    // button's edge.
    EXPECT_EQ (standard.area, juce::Rectangle<int> (-1, 2, 18, 12));
    EXPECT_EQ (standard.maxLines, 2);

    // The big style expects an area of the same size, moved by 2 in both x and y, and a single
    // line of text.
    const auto big = KelLookAndFeel::buttonText (KelStyle::big, 30, 20);
    EXPECT_EQ (big.area, juce::Rectangle<int> (1, 4, 18, 12));
    EXPECT_EQ (big.maxLines, 1);

    // Connected on the left, the corner there counts a quarter: left indent min (6, 2 + 10 / 4) = 4.
    EXPECT_EQ (KelLookAndFeel::buttonText (KelStyle::standard, 30, 20, true, false).area, juce::Rectangle<int> (-3, 2, 20, 12));
}

TEST (LookAndFeelFonts, LabelsUseTheMonoFaceAtFourteenWhateverTheirOwnFont)
{
    const auto monoName = assets::createMonoTypeface()->getName();
    KelLookAndFeel standard;
    KelLookAndFeel big { KelStyle::big };

    // Each style gets a label whose own font is 30-point italic Serif, and both must still return
    // the mono face at height 14.
    for (auto* laf : std::initializer_list<juce::LookAndFeel*> { &standard, &big })
    {
        juce::Label label;
        label.setFont (juce::Font ("Serif", 30.0f, juce::Font::italic));
        const auto font = laf->getLabelFont (label);
        EXPECT_EQ (font.getTypefacePtr()->getName(), monoName);
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }
}

TEST (LookAndFeelFonts, TextGettersUseTheTextFace)
{
    const auto textName = assets::createTextTypeface()->getName();
    KelLookAndFeel laf;
    juce::TextButton button;
    juce::Slider slider;
    juce::ComboBox box;

    struct Case
    {
        const char* what;
        juce::Font font;
        float height;
    };
    // At a button height of 40, button text is expected at height 10, while every other getter is
    // expected at 14.
    const Case cases[] = {
        { "text button", laf.getTextButtonFont (button, 40), 10.0f },
        { "alert message", laf.getAlertWindowMessageFont(), 14.0f },
        { "popup menu", laf.getPopupMenuFont(), 14.0f },
        { "combo box", laf.getComboBoxFont (box), 14.0f },
        { "slider popup", laf.getSliderPopupFont (slider), 14.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), textName) << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
    }
    // A default-constructed font must also resolve to the text face.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font())->getName(), textName);
}

TEST (LookAndFeelSnapshots, KnobsButtonsAndReadoutDrawWhatTheyShould)
{
    KelLookAndFeel standard;
    KelLookAndFeel big { KelStyle::big };

    // Knobs: each position shows its own frame, in both looks.
    for (auto [laf, name] : { std::pair<juce::LookAndFeel*, const char*> { &standard, "knob" }, { &big, "knob_big" } })
    {
        const auto atMin = paintKnob (*laf, 64, 0.0f);
        const auto atMid = paintKnob (*laf, 64, 0.5f);
        const auto atMax = paintKnob (*laf, 64, 1.0f);
        saveSnapshot (atMin, juce::String (name) + "_0");
        saveSnapshot (atMid, juce::String (name) + "_50");
        saveSnapshot (atMax, juce::String (name) + "_100");

        EXPECT_GT (countPixels (atMid, [] (juce::Colour c) { return c.getAlpha() == 255; }), 64 * 64 / 2) << name;
        EXPECT_GT (differingPixels (atMin, atMid), 20) << name;
        EXPECT_GT (differingPixels (atMid, atMax), 20) << name;
        EXPECT_GT (differingPixels (atMin, atMax), 20) << name;
    }

    // Buttons: the lit state shows a red LED, the unlit one none.
    struct ButtonCase
    {
        juce::LookAndFeel* laf;
        const char* name;
        int width, height;
    };
    // The standard style is painted as a small button, and the big style at the toggle artwork's
    // size of 86 × 30.
    for (const auto& c : { ButtonCase { &standard, "button", 39, 22 }, ButtonCase { &big, "toggle", 86, 30 } })
    {
        const auto lit = paintButton (*c.laf, c.width, c.height, true);
        const auto unlit = paintButton (*c.laf, c.width, c.height, false);
        saveSnapshot (lit, juce::String (c.name) + "_lit");
        saveSnapshot (unlit, juce::String (c.name) + "_unlit");

        EXPECT_GT (countPixels (lit, isBrightRed), 4) << c.name;
        // The unlit state may not contain a single bright red pixel.
        EXPECT_EQ (countPixels (unlit, isBrightRed), 0) << c.name;
    }

    // Readout: cyan text on black, a grey left edge and a white right edge.
    DigiDisplay readout;
    // The fixed-pixel checks below read x = 0, 40 and 46 of this 47 × 16 readout, so they depend
    // on this size.
    readout.setSize (47, 16);
    readout.text = "-14.2";
    const auto shown = readout.createComponentSnapshot (readout.getLocalBounds(), false);
    saveSnapshot (shown, "readout");
    EXPECT_GT (countPixels (shown, isCyan), 10);
    EXPECT_EQ (shown.getPixelAt (0, 8), juce::Colour (0xff595959));
    EXPECT_EQ (shown.getPixelAt (46, 8), juce::Colour (0xffffffff));
    EXPECT_EQ (shown.getPixelAt (40, 15), juce::Colour (0xff000000)) << "the glass highlight stays in the left square";

    // Clearing the text must leave no cyan pixel, so none of the earlier text may remain after
    // repainting.
    readout.text = {};
    const auto empty = readout.createComponentSnapshot (readout.getLocalBounds(), false);
    EXPECT_EQ (countPixels (empty, isCyan), 0);
}
