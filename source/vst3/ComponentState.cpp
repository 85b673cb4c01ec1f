#include "ComponentState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <string_view>

namespace morvelle
{

namespace ComponentState
{
    namespace
    {
        constexpr std::string_view identifier = "JUCEPrivateData";
        constexpr size_t sizeField = 8, zeroBytes = 8;

        // The private block as the wrapper writes it for a plug-in without a bypass
        // parameter of its own: a tree holding the bypass value and nothing else.
        juce::MemoryBlock privateBlock (bool bypassed)
        {
            juce::ValueTree tree { juce::Identifier (identifier.data()) };
            tree.setProperty ("Bypass", juce::var (bypassed), nullptr);
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            return out.getMemoryBlock();
        }

        bool isPrivateBlock (const char* data, size_t size)
        {
            static const juce::MemoryBlock blocks[] { privateBlock (false), privateBlock (true) };
            for (const auto& block : blocks)
                if (block.getSize() == size && std::memcmp (block.getData(), data, size) == 0)
                    return true;
            return false;
        }
    }

    bool mayReachFramework (const char* data, size_t size)
    {
        // The wrapper looks for its trailer only in a block this long.
        if (size < identifier.size() + sizeField
            || std::string_view (data + size - identifier.size(), identifier.size()) != identifier)
            return true;

        auto end = size - identifier.size() - sizeField; // where the private block ends
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, data + end, sizeField);
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

        // Compared without adding to the untrusted size, which may be anything.
        if (privateSize > end || end - privateSize < zeroBytes + 1)
            return false;
        const auto privateStart = end - (size_t) privateSize;
        const auto blockEnd = privateStart - zeroBytes;

        static constexpr char zeros[zeroBytes] {};
        return std::memcmp (data + blockEnd, zeros, zeroBytes) == 0
               && isPrivateBlock (data + privateStart, (size_t) privateSize);
    }
}

} // namespace morvelle
