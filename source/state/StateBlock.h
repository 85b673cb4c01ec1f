#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <span>

namespace morvelle
{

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

    // A parameter as restoring sees it: its ID and its current value.
    struct ParameterValue
    {
        juce::String id;
        float value;
    };

    // Makes a restored tree safe to hand to the parameter set, which reads every child
    // whose "id" names one of its parameters, whatever the child's type:
    //  - in those children, a value that the framework's number reader gets wrong (an
    //    exponent too long for it, a zero mantissa with a large one) becomes the infinity
    //    or zero it stands for, and "nan" becomes 0;
    //  - a parameter that no child names gets a child with its current value, so that it
    //    keeps that value (the parameter set would reset it to its default);
    //  - every other child stays exactly as it came.
    // `parameters` holds every parameter of the set in ascending order of ID, the order in
    // which the children for those that no child names are appended.
    void repair (juce::ValueTree& tree, std::span<const ParameterValue> parameters);

    // The console group rides on the root of the saved tree as an attribute, written only for
    // an instance in a group: an instance in no group writes what earlier releases wrote, and
    // earlier releases keep the attribute as it is and load the parameters beside it as always.
    void writeGroup (juce::ValueTree& root, int group);

    // The group a restored tree names, taken off the tree: 0 unless it is written as
    // writeGroup writes it and lies within 1 to numberOfGroups.
    int takeGroup (juce::ValueTree& root, int numberOfGroups);

    // The aligned mix rides on the root the same way, written only when it is on.
    void writeAlignedMix (juce::ValueTree& root, bool on);

    // Whether a restored tree has the aligned mix on (written as writeAlignedMix writes
    // it), taken off the tree.
    bool takeAlignedMix (juce::ValueTree& root);
}

} // namespace morvelle
