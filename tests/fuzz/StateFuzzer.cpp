// Feeds arbitrary bytes to the state restore: it must never crash (nor allocate much: the
// test command runs it with a small allocation limit), both readers of a block must accept
// and refuse alike, the tree that the restore reads in one pass of expat must be the tree
// that JUCE's reader and tree conversion give, and whatever it accepts must leave a state
// whose block restores to itself.
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: libFuzzer ends with exit(), and JUCE's shutdown must not run from
    // static destructors in whatever order they come.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new TalvoriAudioProcessor();
    static auto& second = *new TalvoriAudioProcessor();
    juce::ignoreUnused (juceInitialiser);

    const auto* block = static_cast<const void*> (data);
    const auto restored = StateBlock::readTree (block, (int) size, processor.getValueTreeState().state.getType());
    const auto xml = StateBlock::read (block, (int) size);
    const auto expected = xml != nullptr && xml->getTagName().equalsIgnoreCase (processor.getValueTreeState().state.getType().toString())
                              ? juce::ValueTree::fromXml (*xml)
                              : juce::ValueTree();
    // Compared as the XML they write (type, properties and children, in order); JUCE's own
    // comparison of two empty binary properties passes null pointers to memcmp.
    if (restored.isValid() != expected.isValid() || restored.toXmlString() != expected.toXmlString())
        std::abort();

    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (StateBlock::read (saved.getData(), (int) saved.getSize()) == nullptr)
        std::abort();

    // What the plug-in writes, it reads back as it was.
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    second.getStateInformation (savedAgain);
    if (savedAgain != saved)
        std::abort();

    for (auto* parameter : processor.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    return 0;
}
