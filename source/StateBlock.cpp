#include "StateBlock.h"

#include "StrictXml.h"

#include <cmath>
#include <cstring>
#include <optional>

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

    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes < 9)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != magic)
            return {};

        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (declaredLength <= 0)
            return {};

        // A length beyond the block is cut to what is there; a zero byte ends the text early.
        const auto available = (size_t) std::min (declaredLength, sizeInBytes - 8);
        const auto* textStart = bytes + 8;
        const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, available));
        const auto textLength = zero != nullptr ? (size_t) (zero - textStart) : available;

        if (! StrictXml::isAcceptable (textStart, textLength))
            return {};

        // The text is decoded from a zero-terminated copy, never from the host's bytes in place.
        juce::MemoryBlock terminated (textLength + 1, true);
        terminated.copyFrom (textStart, 0, textLength);

        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (terminated.getData()), (int) textLength));
    }

    juce::ValueTree readTree (const void* data, int sizeInBytes, const juce::Identifier& rootType)
    {
        const auto xml = read (data, sizeInBytes);

        if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }

    namespace
    {
        // The leading number of a value text as the framework's reader takes it (white
        // space, a sign, digits with at most one point, then an exponent), when its exponent
        // has more digits than any double needs: the reader would overflow an int on it, so
        // the value it stands for is given instead: zero for a zero mantissa or a negative
        // exponent, else infinity, with the text's sign. Otherwise, a text that is no such
        // number among them, nothing.
        std::optional<double> valueOfAbsurdExponent (const juce::String& text)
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

            if (exponentDigits <= 6)
                return {};

            const auto magnitude = negativeExponent || mantissaIsZero ? 0.0 : std::numeric_limits<double>::infinity();
            return negative ? -magnitude : magnitude;
        }
    }

    void repair (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier idProperty { "id" }, valueProperty { "value" }, paramType { "PARAM" };

        juce::StringArray ids;
        for (auto* parameter : parameters.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                ids.add (withId->paramID);

        for (auto child : tree)
        {
            const auto* value = child.getPropertyPointer (valueProperty);
            if (value == nullptr || ! ids.contains (child[idProperty].toString()))
                continue;

            if (const auto limit = valueOfAbsurdExponent (value->toString()))
                child.setProperty (valueProperty, *limit, nullptr);

            // "nan" would otherwise pass the range clamp and reach the audio path.
            if (std::isnan ((double) *child.getPropertyPointer (valueProperty)))
                child.setProperty (valueProperty, 0.0, nullptr);
        }

        ids.sort (false); // the order the parameter set appends missing children in

        for (const auto& id : ids)
        {
            if (tree.getChildWithProperty (idProperty, id).isValid())
                continue;

            juce::ValueTree child (paramType);
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, (double) parameters.getRawParameterValue (id)->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}
