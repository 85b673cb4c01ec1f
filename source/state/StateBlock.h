#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

    // The tree of a block whose root is `rootType` (in any case), or an invalid tree.
    juce::ValueTree readTree (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    // A parameter set as restoring needs it: the set, and its parameters' IDs in the order
    // it appends children for parameters that a tree does not name (ascending).
    struct Parameters
    {
        explicit Parameters (const juce::AudioProcessorValueTreeState& parameterSet);

        const juce::AudioProcessorValueTreeState& set;
        const juce::StringArray ids;
    };

    // Makes a restored tree safe to hand to the parameter set, which reads every child
    // whose "id" names one of its parameters, whatever the child's type:
    //  - in those children, a value that the framework's number reader gets wrong (an
    //    exponent too long for it, a zero mantissa with a large one) becomes the infinity
    //    or zero it stands for, and "nan" becomes 0;
    //  - a parameter that no child names gets a child with its current value, so that it
    //    keeps that value (the parameter set would reset it to its default);
    //  - every other child stays exactly as it came.
    void repair (juce::ValueTree& tree, const Parameters& parameters);
}
