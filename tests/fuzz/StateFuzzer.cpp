// Feeds arbitrary bytes to the state restore: it must never crash, and whatever it
// accepts must leave a state that saves and restores again.
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static TalvoriAudioProcessor processor;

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
