#include "StateBlock.h"

#include "XmlWellFormedness.h"

#include <cstring>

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
        // Strictly valid UTF-8: complete sequences, no overlong forms, no surrogates, nothing
        // beyond U+10FFFF. JUCE's UTF-8 reader steps over a sequence by its lead byte alone,
        // so a cut-off sequence would make the XML reader run past the end of the text, and
        // an overlong one would be written back out as a broken byte.
        bool isWellFormedUtf8 (const char* text, size_t length)
        {
            size_t i = 0;

            while (i < length)
            {
                const auto lead = (unsigned char) text[i];

                if (lead < 0x80)
                {
                    ++i;
                    continue;
                }

                size_t extra = 0;
                unsigned char secondLow = 0x80, secondHigh = 0xbf;

                if (lead >= 0xc2 && lead <= 0xdf)
                    extra = 1;
                else if (lead >= 0xe0 && lead <= 0xef)
                {
                    extra = 2;
                    if (lead == 0xe0)
                        secondLow = 0xa0;
                    else if (lead == 0xed)
                        secondHigh = 0x9f;
                }
                else if (lead >= 0xf0 && lead <= 0xf4)
                {
                    extra = 3;
                    if (lead == 0xf0)
                        secondLow = 0x90;
                    else if (lead == 0xf4)
                        secondHigh = 0x8f;
                }
                else
                    return false;

                if (i + extra >= length)
                    return false;

                const auto second = (unsigned char) text[i + 1];
                if (second < secondLow || second > secondHigh)
                    return false;

                for (size_t k = 2; k <= extra; ++k)
                    if (((unsigned char) text[i + k] & 0xc0) != 0x80)
                        return false;

                i += extra + 1;
            }

            return true;
        }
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

        if (! isWellFormedUtf8 (textStart, textLength) || ! XmlWellFormedness::isWellFormedDocument (textStart, textLength))
            return {};

        // The text is decoded from a zero-terminated copy, never from the host's bytes in place.
        juce::MemoryBlock terminated (textLength + 1, true);
        terminated.copyFrom (textStart, 0, textLength);

        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (terminated.getData()), (int) textLength));
    }
}
