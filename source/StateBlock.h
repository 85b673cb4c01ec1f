#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The block a host stores with its project: the magic "VC2!", a 32-bit length,
// the XML text on one line and a closing zero byte. Hosts keep these blocks in
// project files, so the layout never changes.
namespace StateBlock
{
    constexpr juce::uint32 magic = 0x21324356; // the bytes "VC2!" in little-endian order

    // Replaces the content of `destination` with the block for `xml`.
    void write (const juce::XmlElement& xml, juce::MemoryBlock& destination);

    // The document element of a block, or nullptr when the block is not a well-formed
    // state block. Never reads outside [data, data + sizeInBytes).
    std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);
}
