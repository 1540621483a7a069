#include "plugin/StateBlock.h"

#include <cmath>

namespace tarvock
{

namespace
{
    // A real state is a few kilobytes of flat XML; these limits leave ample room for growth.
    constexpr int maxTextBytes = 1 << 20;
    constexpr int maxNestingDepth = 32;

    bool nestingIsShallow (const char* text, size_t length)
    {
        int depth = 0;

        for (size_t i = 0; i + 1 < length; ++i)
        {
            if (text[i] == '<')
            {
                const char next = text[i + 1];

                if (next == '/')
                    --depth;
                else if (next != '?' && next != '!')
                    if (++depth > maxNestingDepth)
                        return false;
            }
            else if (text[i] == '/' && text[i + 1] == '>')
            {
                --depth;
            }
        }

        return true;
    }
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};

    const auto declared = juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto available = static_cast<juce::uint32> (sizeInBytes - 8);
    // A block shorter than its header says was cut off; the framework's lenient XML parser would
    // still accept much of it, so refuse it here.
    if (declared > available)
        return {};

    const auto length = declared;

    if (length == 0 || length > (juce::uint32) maxTextBytes)
        return {};

    const char* text = bytes + 8;
    size_t textLength = 0;
    while (textLength < length && text[textLength] != 0)
        ++textLength;

    // The framework's UTF-8 reader trusts lead bytes: a malformed sequence just before the end
    // makes the XML parser step over the terminator and read past the text.
    if (! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return {};

    if (! nestingIsShallow (text, textLength))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) textLength));
}

juce::ValueTree completeParameterState (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    // The framework's names for one parameter's entry in its state.
    static const juce::Identifier childType { "PARAM" }, idKey { "id" }, valueKey { "value" };

    auto state = juce::ValueTree::fromXml (xml);

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto current = parameters.getRawParameterValue (ranged->paramID)->load();
        auto child = state.getChildWithProperty (idKey, ranged->paramID);

        if (! child.isValid())
        {
            child = juce::ValueTree (childType);
            child.setProperty (idKey, ranged->paramID, nullptr);
            state.appendChild (child, nullptr);
        }

        if (! child.hasProperty (valueKey) || ! std::isfinite ((double) child.getProperty (valueKey)))
            child.setProperty (valueKey, current, nullptr);
    }

    return state;
}

} // namespace tarvock
