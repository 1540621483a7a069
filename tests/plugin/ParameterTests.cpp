/*
 * Pins the processor's parameter layout: the count and creation order of the IDs, their names,
 * ranges and defaults, the text shown at the ends of a range and between steps, and how typed text
 * is read back. Each test builds a fresh processor. Parameters are reached through the tree by ID
 * or through getParameters by index. floatCases holds the expected data for the continuous
 * controls checked.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected float parameter: the range fields as in juce::NormalisableRange, the default in
// plain units, and the text that default shows.
struct FloatCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
};

const FloatCase floatCases[] = {
    { "compA", "Compressor A", 0, 100, 1, 1, 25, "25%" },
    { "compP", "Compressor P", 0, 100, 1, 1, 40, "40%" },
    { "satD", "Saturator D", 0, 100, 1, 1, 10, "10%" },
    { "satP", "Saturator P", 0, 100, 1, 1, 65, "65%" },
    { "release", "Release", 10, 300, 0.2f, 0.6f, 62, "62.0ms" },
    { "floor", "Gating", 0, 6, 0.1f, 1, 1.5f, "1.5dB" },
    { "compmix", "Compressor Mix", 0, 100, 1, 1, 33, "33%" },
    { "satmix", "Saturator Mix", 0, 100, 1, 1, 24, "24%" },
};
} // namespace

TEST (Parameters, CreationOrderNamesAndLabels)
{
    TarvockAudioProcessor processor;
    const auto& params = processor.getParameters();
    // The checks below give sixteen per-band IDs each for compressor (from 0), saturator (from 16)
    // and solo (from 36). With six others that makes 48 + 6 = 54.
    ASSERT_EQ (params.size(), 54);

    const auto ids = tarvock::allParameterIDs();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        // Creation order must match allParameterIDs entry for entry.
        EXPECT_EQ (p->paramID, ids[i]);
        EXPECT_TRUE (p->getLabel().isEmpty()) << p->paramID;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 0);
    }

    auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (params[i])->paramID; };
    EXPECT_EQ (idAt (0), "compA");
    EXPECT_EQ (idAt (16), "satA");
    EXPECT_EQ (idAt (32), "release");
    EXPECT_EQ (idAt (33), "floor");
    EXPECT_EQ (idAt (36), "soloA");
    EXPECT_EQ (idAt (52), "bypass");
    EXPECT_EQ (idAt (53), "detail");
    // Index 51 is the last solo, band P: 36 + 15.
    EXPECT_EQ (params[51]->getName (64), "Solo P");
}

TEST (Parameters, RangesDefaultsAndTexts)
{
    TarvockAudioProcessor processor;

    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameterTree.getParameter (c.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (64), c.name);
        EXPECT_FLOAT_EQ (p->range.start, c.start);
        EXPECT_FLOAT_EQ (p->range.end, c.end);
        EXPECT_FLOAT_EQ (p->range.interval, c.interval);
        EXPECT_FLOAT_EQ (p->range.skew, c.skew);
        EXPECT_FLOAT_EQ (p->get(), c.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText);
    }

    for (int b = 0; b < tarvock::numBands; ++b)
    {
        // Per-band defaults come from the two tables, which covers the bands that floatCases does
        // not name.
        EXPECT_FLOAT_EQ (processor.parameterTree.getRawParameterValue (tarvock::ParamIDs::comp (b))->load(), tarvock::defaultCompAmounts[(size_t) b]);
        EXPECT_FLOAT_EQ (processor.parameterTree.getRawParameterValue (tarvock::ParamIDs::sat (b))->load(), tarvock::defaultSatAmounts[(size_t) b]);
    }
}

TEST (Parameters, ValueTextsAtEdgesAndBetweenSteps)
{
    TarvockAudioProcessor processor;
    auto text = [&] (const char* id, float normalised)
    { return processor.parameterTree.getParameter (id)->getText (normalised, 0); };

    EXPECT_EQ (text ("release", 0.0f), "10.0ms");
    EXPECT_EQ (text ("release", 1.0f), "300.0ms");
    EXPECT_EQ (text ("floor", 0.0f), "0.0dB");
    EXPECT_EQ (text ("compA", 1.0f), "100%");
    EXPECT_EQ (text ("compA", 0.0f), "0%");
    // 0.333 of 0..100 is 33.3, shown rounded to the interval of 1.
    EXPECT_EQ (text ("compmix", 0.333f), "33%");
    // 0.26 of 0..6 is 1.56, which is shown with one decimal.
    EXPECT_EQ (text ("floor", 0.26f), "1.6dB");
    EXPECT_EQ (text ("soloA", 1.0f), "On");
    EXPECT_EQ (text ("bypass", 0.0f), "Off");

    // The skewed release gives the short times more travel.
    auto* release = processor.parameterTree.getParameter ("release");
    // The 62 ms default sits at about 0.357 of the travel rather than the linear (62 - 10) / 290 =
    // 0.179, because skew 0.6 gives 0.179^0.6 ≈ 0.357.
    EXPECT_NEAR (release->getValue(), 0.357f, 0.002f);
    // Halfway maps to 10 + 290 × 0.5^(1/0.6) ≈ 10 + 91.4 = 101.4 ms.
    EXPECT_NEAR (release->convertFrom0to1 (0.5f), 101.4f, 0.2f);
}

TEST (Parameters, TextToValueClampsAndIgnoresUnits)
{
    TarvockAudioProcessor processor;
    auto plain = [&] (const char* id, const char* text)
    {
        auto* p = processor.parameterTree.getParameter (id);
        return p->convertFrom0to1 (p->getValueForText (text));
    };

    // Text beyond the range is clamped to its end, so 150 becomes 100.
    EXPECT_FLOAT_EQ (plain ("satmix", "150"), 100.0f);
    // 5 lies below the 10 ms start, so it clamps to 10. The unit suffix does not stop the number
    // being read.
    EXPECT_FLOAT_EQ (plain ("release", "5ms"), 10.0f);
    EXPECT_FLOAT_EQ (plain ("compA", "45%"), 45.0f);
    EXPECT_FLOAT_EQ (plain ("release", "80ms"), 80.0f);
    // Switch parameters take ON as on even though their own text is "On", and take no as off.
    EXPECT_FLOAT_EQ (plain ("bypass", "ON"), 1.0f);
    EXPECT_FLOAT_EQ (plain ("bypass", "no"), 0.0f);
}
