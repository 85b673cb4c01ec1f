// Feeds arbitrary bytes to the state restore: it must never crash (nor allocate much: the
// test command runs it with a small allocation limit), both readers of a block must accept
// and refuse alike, the tree that the restore reads in one pass of expat must be the tree
// that JUCE's reader and tree conversion give, and whatever it accepts must leave a state
// whose block reads back as the tree that was written, with the console group it names.
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace morvelle;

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

    // What the plug-in writes, it reads back as the tree it wrote, and another instance
    // restores the same values from it. (The bytes an instance writes back may differ: the
    // framework keeps a value's text until the parameter changes.)
    // The console group rides on the root beside the parameter set's tree, only when set.
    auto written = StateBlock::readTree (saved.getData(), (int) saved.getSize(), processor.getValueTreeState().state.getType());
    const auto group = processor.getConsoleGroup().getGroup();
    if (group != 0 ? written["group"].toString() != juce::String (group) : written.hasProperty ("group"))
        std::abort();
    written.removeProperty ("group", nullptr);
    if (written.toXmlString() != processor.getValueTreeState().copyState().toXmlString())
        std::abort();

    second.setStateInformation (saved.getData(), (int) saved.getSize());
    if (second.getConsoleGroup().getGroup() != group)
        std::abort();
    for (int i = 0; i < processor.getParameters().size(); ++i)
        if (second.getParameters()[i]->getValue() != processor.getParameters()[i]->getValue())
            std::abort();

    for (auto* parameter : processor.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    return 0;
}
