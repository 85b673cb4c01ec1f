// Loads a build of the plug-in through JUCE's VST3 hosting, restores each block of a
// folder into it and prints what it gives, one line per block (RestoreOutcome). Run by
// scripts/state-compat-expectations.sh on a build of an earlier release.
#include "HostState.h"
#include "HostedPlugin.h"
#include "RestoreOutcome.h"

#include <iostream>

int main (int argc, char** argv)
{
    using namespace morvelle;

    if (argc != 3)
    {
        std::cerr << "usage: morvelle_state_probe BUNDLE.vst3 BLOCK_FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    const auto instance = HostedPlugin::load (juce::File (argv[1]), 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }

    auto blocks = juce::File (argv[2]).findChildFiles (juce::File::findFiles, false, "*.state");
    blocks.sort();

    const RestoreOutcome::Restore restore = [&] (const juce::MemoryBlock& block)
    {
        const auto framed = HostState::forComponent (block);
        instance->setStateInformation (framed.getData(), (int) framed.getSize());
    };
    const RestoreOutcome::Save save = [&] { return HostState::componentOf (*instance); };

    for (const auto& file : blocks)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        std::cout << file.getFileNameWithoutExtension() << "\t"
                  << RestoreOutcome::describe (block, restore, save, instance->getParameters()) << "\n";
    }
    return 0;
}
