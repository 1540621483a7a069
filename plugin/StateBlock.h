#pragma once

#include <juce_core/juce_core.h>

namespace tarvock
{

/** Reads a block in the framework's binary XML format (as AudioProcessor::copyXmlToBinary writes it). Returns null for anything that is not a plausible
    saved state: wrong magic, a length that does not fit, oversized text or element nesting deep
    enough to exhaust the parser's stack. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

} // namespace tarvock
