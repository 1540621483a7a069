#include "plugin/StateBlock.h"

#include "plugin/EditorZoom.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace tarvock
{

namespace
{
    // A real state is a few kilobytes of flat XML; these limits leave ample room for growth.
    constexpr int maxTextBytes = 1 << 20;
    constexpr int maxNestingDepth = 32;

    /** A strict reader for the only XML a saved state holds: an optional declaration, then
        elements with attributes and nothing but white space between them. Anything else is
        refused. It reads each byte once, so a hostile block costs time in proportion to its
        size, unlike the framework's lenient general-purpose parser, which can spin for
        minutes on some damaged inputs. */
    /** True when the bytes are UTF-8 as the standard defines it: no overlong forms, no
        surrogates, nothing above U+10FFFF, no sequence cut short. */
    bool isWellFormedUtf8 (const char* text, size_t length)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* const end = p + length;

        while (p < end)
        {
            const auto lead = *p++;
            if (lead < 0x80)
                continue;

            int following = 0;
            unsigned char low = 0x80, high = 0xbf;   // the range of the byte after the lead

            if (lead >= 0xc2 && lead <= 0xdf)       following = 1;
            else if (lead == 0xe0)                  { following = 2; low = 0xa0; }
            else if (lead == 0xed)                  { following = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef)  following = 2;
            else if (lead == 0xf0)                  { following = 3; low = 0x90; }
            else if (lead == 0xf4)                  { following = 3; high = 0x8f; }
            else if (lead >= 0xf1 && lead <= 0xf3)  following = 3;
            else                                    return false;

            if (end - p < following || *p < low || *p > high)
                return false;

            for (int i = 1; i < following; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += following;
        }

        return true;
    }

    class StrictXmlReader
    {
    public:
        StrictXmlReader (const char* textToRead, size_t length) : text (textToRead), end (textToRead + length) {}

        std::unique_ptr<juce::XmlElement> readDocument()
        {
            skipSpace();
            if (startsWith ("<?xml"))
            {
                const auto* close = find ("?>");
                if (close == nullptr)
                    return {};
                text = close + 2;
            }

            skipSpace();
            auto root = readElement (0);
            skipSpace();
            return text == end ? std::move (root) : nullptr;
        }

    private:
        const char* text;
        const char* const end;

        bool startsWith (const char* literal) const
        {
            const auto n = std::strlen (literal);
            return (size_t) (end - text) >= n && std::memcmp (text, literal, n) == 0;
        }

        const char* find (const char* literal) const
        {
            const auto n = std::strlen (literal);
            for (const char* p = text; (size_t) (end - p) >= n; ++p)
                if (std::memcmp (p, literal, n) == 0)
                    return p;
            return nullptr;
        }

        void skipSpace()
        {
            while (text < end && (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n'))
                ++text;
        }

        static bool isNameStart (char c) { return std::isalpha ((unsigned char) c) || c == '_' || c == ':'; }
        static bool isNameChar (char c) { return isNameStart (c) || std::isdigit ((unsigned char) c) || c == '-' || c == '.'; }

        juce::String readName()
        {
            const char* start = text;
            if (text == end || ! isNameStart (*text))
                return {};
            while (text < end && isNameChar (*text))
                ++text;
            return juce::String (start, (size_t) (text - start));
        }

        bool readAttributeValue (juce::String& value)
        {
            if (text == end || (*text != '"' && *text != '\''))
                return false;

            const char quote = *text++;
            juce::MemoryOutputStream decoded;

            while (text < end && *text != quote)
            {
                if (*text == '<')
                    return false;

                if (*text != '&')
                {
                    decoded.writeByte (*text++);
                    continue;
                }

                const char* semicolon = static_cast<const char*> (std::memchr (text, ';', (size_t) juce::jmin<std::ptrdiff_t> (end - text, 12)));
                if (semicolon == nullptr)
                    return false;

                const std::string entity (text + 1, semicolon);
                text = semicolon + 1;

                if (entity == "amp") decoded.writeByte ('&');
                else if (entity == "lt") decoded.writeByte ('<');
                else if (entity == "gt") decoded.writeByte ('>');
                else if (entity == "quot") decoded.writeByte ('"');
                else if (entity == "apos") decoded.writeByte ('\'');
                else if (entity.size() > 1 && entity[0] == '#')
                {
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const auto digits = entity.substr (hex ? 2 : 1);
                    if (digits.empty() || digits.size() > 6)
                        return false;
                    char* digitsEnd = nullptr;
                    const auto code = std::strtoul (digits.c_str(), &digitsEnd, hex ? 16 : 10);
                    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
                    if (*digitsEnd != 0 || ! std::isxdigit ((unsigned char) digits[0]) || code == 0 || code > 0x10ffff || surrogate)
                        return false;
                    decoded << juce::String::charToString ((juce::juce_wchar) code);
                }
                else
                    return false;
            }

            if (text == end)
                return false;

            ++text;
            value = decoded.toUTF8();
            return true;
        }

        std::unique_ptr<juce::XmlElement> readElement (int depth)
        {
            if (depth > maxNestingDepth || text == end || *text != '<')
                return {};

            ++text;
            const auto name = readName();
            if (name.isEmpty())
                return {};

            auto element = std::make_unique<juce::XmlElement> (name);

            for (;;)
            {
                const char* beforeSpace = text;
                skipSpace();

                if (startsWith ("/>"))
                {
                    text += 2;
                    return element;
                }

                if (text < end && *text == '>')
                {
                    ++text;
                    break;
                }

                // Attributes must be separated from the name and each other by white space.
                if (text == beforeSpace)
                    return {};

                const auto attributeName = readName();
                skipSpace();
                if (attributeName.isEmpty() || text == end || *text != '=')
                    return {};
                ++text;
                skipSpace();

                juce::String value;
                if (! readAttributeValue (value) || element->hasAttribute (attributeName))
                    return {};
                element->setAttribute (attributeName, value);
            }

            for (;;)
            {
                skipSpace();

                if (startsWith ("</"))
                {
                    text += 2;
                    if (readName() != name)
                        return {};
                    skipSpace();
                    if (text == end || *text != '>')
                        return {};
                    ++text;
                    return element;
                }

                auto child = readElement (depth + 1);
                if (child == nullptr)
                    return {};
                element->addChildElement (child.release());
            }
        }
    };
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
    // makes the XML parser step over the terminator and read past the text. Its own check lets
    // overlong forms through, which read as one number now and another once written back.
    if (! isWellFormedUtf8 (text, textLength))
        return {};

    return StrictXmlReader (text, textLength).readDocument();
}

std::optional<double> readSavedNumber (const juce::var& saved)
{
    if (! saved.isString())
    {
        const auto number = (double) saved;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto text = saved.toString().trimStart().toStdString();
    const char* begin = text.c_str();
    const char* const end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;

    const bool startsAsNumber = begin != end && (std::isdigit ((unsigned char) *begin) || *begin == '.' || *begin == '-');
    if (! startsAsNumber)
        return 0.0;

    double number = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, number, std::chars_format::general);
    juce::ignoreUnused (stop);

    if (error == std::errc::invalid_argument)
        return 0.0;
    if (error != std::errc() || ! std::isfinite (number))
        return std::nullopt;
    return number;
}

juce::ValueTree completeParameterState (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    // The framework's names for one parameter's entry in its state.
    static const juce::Identifier childType { "PARAM" }, idKey { "id" }, valueKey { "value" };

    auto state = juce::ValueTree::fromXml (xml);
    const auto currentValueOf = [&parameters] (const juce::String& id)
    { return (double) parameters.getRawParameterValue (id)->load(); };

    // The framework applies every entry that names a parameter, the last one winning, so each
    // such entry gets its value as a number: nothing downstream parses the saved text again.
    std::set<juce::String> present;
    for (auto child : state)
    {
        const auto id = child.getProperty (idKey).toString();
        if (parameters.getParameter (id) == nullptr)
            continue;

        const auto value = child.hasProperty (valueKey) ? readSavedNumber (child.getProperty (valueKey)) : std::nullopt;
        child.setProperty (valueKey, value.has_value() ? *value : currentValueOf (id), nullptr);
        present.insert (id);
    }

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || present.count (ranged->paramID) > 0)
            continue;

        juce::ValueTree child (childType);
        child.setProperty (idKey, ranged->paramID, nullptr);
        child.setProperty (valueKey, currentValueOf (ranged->paramID), nullptr);
        state.appendChild (child, nullptr);
    }

    return state;
}

namespace
{
    const juce::Identifier editorZoomAttribute { "editorZoom" };
    const juce::Identifier editorTooltipsAttribute { "editorTooltips" };
}

void storeEditorZoom (juce::XmlElement& state, float zoom)
{
    const auto z = sanitiseZoom (zoom);
    if (z != 1.0f)
        state.setAttribute (editorZoomAttribute, (double) z);
}

float takeEditorZoom (juce::XmlElement& state)
{
    if (! state.hasAttribute (editorZoomAttribute))
        return 1.0f;

    const auto text = state.getStringAttribute (editorZoomAttribute).trim();
    state.removeAttribute (editorZoomAttribute);

    // A lenient reading of "abc" as 0 would silently mean the smallest zoom.
    const auto value = text.containsOnly ("0123456789.eE+-") && text.isNotEmpty() ? readSavedNumber (text) : std::nullopt;
    return value.has_value() ? sanitiseZoom ((float) *value) : 1.0f;
}

void storeEditorTooltips (juce::XmlElement& state, bool shown)
{
    if (! shown)
        state.setAttribute (editorTooltipsAttribute, 0);
}

bool takeEditorTooltips (juce::XmlElement& state)
{
    if (! state.hasAttribute (editorTooltipsAttribute))
        return true;

    const auto text = state.getStringAttribute (editorTooltipsAttribute).trim();
    state.removeAttribute (editorTooltipsAttribute);

    // Help stays on unless the state clearly turned it off.
    return text != "0";
}

} // namespace tarvock
