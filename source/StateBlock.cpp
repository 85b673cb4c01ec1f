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
        // Every multi-byte sequence complete and well formed. JUCE's UTF-8 reader steps
        // over a sequence by its lead byte alone, so a cut-off sequence would make the
        // XML reader run past the end of the text.
        bool isWellFormedUtf8 (const char* text, size_t length)
        {
            size_t i = 0;

            while (i < length)
            {
                const auto lead = (unsigned char) text[i];
                const size_t extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 4;

                if (extra == 4 || i + extra >= length)
                    return false;

                for (size_t k = 1; k <= extra; ++k)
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
