// Loads a build of the plug-in through JUCE's VST3 hosting, restores each block of a
// folder into it and prints what it gives, one line per block (RestoreOutcome). Run by
// scripts/state-compat-expectations.sh on a build of an earlier release.
#include "HostedPlugin.h"
#include "RestoreOutcome.h"

#include <iostream>

namespace
{
    // JUCE's VST3 host frames the component's state as base64 inside a document of its own.
    juce::MemoryBlock hostStateFor (const juce::MemoryBlock& component)
    {
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock framed;
        juce::AudioProcessor::copyXmlToBinary (hostState, framed);
        return framed;
    }

    juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState, component;
        instance.getStateInformation (hostState);
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }
}

int main (int argc, char** argv)
{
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
        const auto framed = hostStateFor (block);
        instance->setStateInformation (framed.getData(), (int) framed.getSize());
    };
    const RestoreOutcome::Save save = [&] { return componentStateOf (*instance); };

    for (const auto& file : blocks)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        std::cout << file.getFileNameWithoutExtension() << "\t"
                  << RestoreOutcome::describe (block, restore, save, instance->getParameters()) << "\n";
    }
    return 0;
}
