#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tarvock
{

/** Reads a block in the framework's binary XML format (as AudioProcessor::copyXmlToBinary writes
    it). Returns null for anything that is not a plausible saved state: wrong magic, a length that
    does not fit, oversized or malformed UTF-8 text, or anything beyond plain elements with
    attributes (no text, comments or entities other than the standard ones), nested at most 32 deep. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

/** A saved value as a number, read as the framework's lenient reader would (leading space and
    '+' skipped, the longest number at the start taken, no number at all read as 0), but without
    that reader, whose exponent overflows on hostile text such as "1e394000015258789". Nothing
    when the number is not finite or beyond the range of a double. */
std::optional<double> readSavedNumber (const juce::var& saved);

/** The tree a parameter tree should adopt for a restored state element. The framework resets
    every parameter a state leaves out to its default and would take "nan" at face value, so
    parameters the state does not hold (or holds as a non-finite value) are given their current
    values: restoring a partial or damaged state changes only what it validly holds. */
juce::ValueTree completeParameterState (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters);

/** The editor's zoom travels in the state as an attribute of its top element, not as a
    parameter. Writing leaves 100 % out, so such a state is the same as one from before the zoom
    existed; reading removes the attribute and answers 100 % when it is missing, and a stored
    value that is not a number or out of range is brought into 75..200 %. */
void storeEditorZoom (juce::XmlElement& state, float zoom);
float takeEditorZoom (juce::XmlElement& state);

/** Whether the editor shows tooltips travels the same way: only "off" is written (as 0), and
    reading removes the attribute and answers on unless it holds exactly 0. */
void storeEditorTooltips (juce::XmlElement& state, bool shown);
bool takeEditorTooltips (juce::XmlElement& state);

} // namespace tarvock
