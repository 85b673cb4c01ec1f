#include "StateBlock.h"

#include "StrictXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace morvelle
{

namespace StateBlock
{
    void write (const juce::XmlElement& xml, juce::MemoryBlock& destination)
    {
        destination.reset();

        {
            juce::MemoryOutputStream out (destination, false);
            out.writeInt ((int) magic);
            out.writeInt (0); // length, filled in below once the text is written
            xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
            out.writeByte (0);
        }

        const auto textLength = (juce::uint32) destination.getSize() - 9;
        const auto littleEndianLength = juce::ByteOrder::swapIfBigEndian (textLength);
        std::memcpy (static_cast<char*> (destination.getData()) + 4, &littleEndianLength, sizeof (littleEndianLength));
    }

    namespace
    {
        struct Text
        {
            const char* start = nullptr;
            size_t length = 0;
        };

        // The XML text of a block: the magic and a positive length, the text cut to what
        // the block holds, and ended early by a zero byte. Nothing when the frame is wrong.
        std::optional<Text> textOf (const void* data, int sizeInBytes)
        {
            if (data == nullptr || sizeInBytes < 9)
                return {};

            const auto* bytes = static_cast<const char*> (data);

            if (juce::ByteOrder::littleEndianInt (bytes) != magic)
                return {};

            const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

            if (declaredLength <= 0)
                return {};

            const auto available = (size_t) std::min (declaredLength, sizeInBytes - 8);
            const auto* start = bytes + 8;
            const auto* zero = static_cast<const char*> (std::memchr (start, 0, available));
            return Text { start, zero != nullptr ? (size_t) (zero - start) : available };
        }

        // JUCE's reader, on a text that has passed the strict check. The text is decoded
        // from a zero-terminated copy, never from the host's bytes in place.
        std::unique_ptr<juce::XmlElement> frameworkRead (const Text& text)
        {
            juce::MemoryBlock terminated (text.length + 1, true);
            terminated.copyFrom (text.start, 0, text.length);
            return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (terminated.getData()), (int) text.length));
        }
    }

    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
    {
        const auto text = textOf (data, sizeInBytes);

        if (! text || ! StrictXml::isAcceptable (text->start, text->length))
            return {};

        return frameworkRead (*text);
    }

    juce::ValueTree readTree (const void* data, int sizeInBytes, const juce::Identifier& rootType)
    {
        const auto text = textOf (data, sizeInBytes);
        if (! text)
            return {};

        // One pass of expat both checks the text and builds its tree.
        juce::ValueTree tree;
        switch (StrictXml::readTree (text->start, text->length, tree))
        {
            case StrictXml::Tree::refused:
                return {};
            case StrictXml::Tree::leftToTheFramework:
                if (const auto xml = frameworkRead (*text))
                    tree = juce::ValueTree::fromXml (*xml);
                break;
            case StrictXml::Tree::built:
                break;
        }

        // The tag is compared as JUCE compares an element's tag name: ignoring case.
        if (! tree.isValid() || ! tree.getType().toString().equalsIgnoreCase (rootType.toString()))
            return {};

        return tree;
    }

    namespace
    {
        // The leading number of a value text as the framework's reader takes it (white
        // space, a sign, digits with at most one point, then an exponent), when the reader
        // would get it wrong: a zero mantissa is zero at any exponent (the reader makes it
        // infinite past 1e309), and an exponent with more digits than any double needs would
        // overflow an int on the way, so it stands for zero when negative, else infinity.
        // The value keeps the text's sign. Otherwise, a text that is no such number among
        // them, nothing, and the reader reads it right.
        std::optional<double> valueOfExtremeExponent (const juce::String& text)
        {
            auto p = text.getCharPointer().findEndOfWhitespace();
            const bool negative = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;

            int mantissaDigits = 0;
            bool mantissaIsZero = true;
            const auto takeDigits = [&]
            {
                for (; p.isDigit(); ++p, ++mantissaDigits)
                    mantissaIsZero = mantissaIsZero && *p == '0';
            };
            takeDigits();
            if (*p == '.')
            {
                ++p;
                takeDigits();
            }

            if (mantissaDigits == 0 || (*p != 'e' && *p != 'E'))
                return {};
            ++p;

            const bool negativeExponent = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;

            while (*p == '0')
                ++p;

            int exponentDigits = 0;
            for (; p.isDigit(); ++p)
                ++exponentDigits;

            if (exponentDigits <= 6 && ! mantissaIsZero)
                return {};

            const auto magnitude = negativeExponent || mantissaIsZero ? 0.0 : std::numeric_limits<double>::infinity();
            return negative ? -magnitude : magnitude;
        }

        // Whether the framework's reader takes a text as NaN: after white space and a sign,
        // the letters "nan" in any case (its only way to a NaN).
        bool readsAsNan (const juce::String& text)
        {
            auto p = text.getCharPointer().findEndOfWhitespace();
            if (*p == '-' || *p == '+')
                ++p;

            const auto is = [&] (int offset, char lower) { return juce::CharacterFunctions::toLowerCase (p[offset]) == (juce::juce_wchar) lower; };
            return is (0, 'n') && is (1, 'a') && is (2, 'n');
        }
    }

    void repair (juce::ValueTree& tree, std::span<const ParameterValue> parameters)
    {
        static const juce::Identifier idProperty { "id" }, valueProperty { "value" }, paramType { "PARAM" };

        std::vector<bool> named (parameters.size(), false);

        for (auto child : tree)
        {
            const auto id = child[idProperty].toString();
            const auto parameter = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& p) { return p.id == id; });
            if (parameter == parameters.end())
                continue;

            named[(size_t) (parameter - parameters.begin())] = true;

            if (const auto* value = child.getPropertyPointer (valueProperty))
            {
                const auto text = value->toString();
                if (const auto limit = valueOfExtremeExponent (text))
                    child.setProperty (valueProperty, *limit, nullptr);
                else if (readsAsNan (text)) // it would pass the range clamp and reach the audio path
                    child.setProperty (valueProperty, 0.0, nullptr);
            }
        }

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            if (named[i])
                continue;

            juce::ValueTree child (paramType);
            child.setProperty (idProperty, parameters[i].id, nullptr);
            child.setProperty (valueProperty, (double) parameters[i].value, nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    namespace
    {
        const juce::Identifier groupProperty { "group" }, alignedMixProperty { "alignedMix" };
    }

    void writeGroup (juce::ValueTree& root, int group)
    {
        if (group != 0)
            root.setProperty (groupProperty, group, nullptr);
    }

    int takeGroup (juce::ValueTree& root, int numberOfGroups)
    {
        const auto text = root[groupProperty].toString();
        root.removeProperty (groupProperty, nullptr);

        const auto number = text.getIntValue();
        return text == juce::String (number) && juce::isPositiveAndNotGreaterThan (number, numberOfGroups) ? number : 0;
    }

    void writeAlignedMix (juce::ValueTree& root, bool on)
    {
        if (on)
            root.setProperty (alignedMixProperty, 1, nullptr);
    }

    bool takeAlignedMix (juce::ValueTree& root)
    {
        const auto on = root[alignedMixProperty].toString() == "1";
        root.removeProperty (alignedMixProperty, nullptr);
        return on;
    }
}

} // namespace morvelle
