// Feeds arbitrary bytes to the state restore: it must never crash, and whatever it
// accepts must leave a state that saves and restores again.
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
    juce::ignoreUnused (juceInitialiser);

    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (StateBlock::read (saved.getData(), (int) saved.getSize()) == nullptr)
        std::abort();

    for (auto* parameter : processor.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    return 0;
}
