#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvelle
{

// The state JUCE's VST3 host keeps for an instance: the component's state as base64 inside a
// framed document of its own.
namespace HostState
{
    // The host state that hands `component` to the plug-in on restore.
    inline juce::MemoryBlock forComponent (const juce::MemoryBlock& component)
    {
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::MemoryBlock framed;
        juce::AudioProcessor::copyXmlToBinary (hostState, framed);
        return framed;
    }

    // The component's state in what the host saved of `instance`: the plug-in's own block
    // followed by the wrapper's trailer.
    inline juce::MemoryBlock componentOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState, component;
        instance.getStateInformation (hostState);
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());
        return component;
    }
}

} // namespace morvelle
