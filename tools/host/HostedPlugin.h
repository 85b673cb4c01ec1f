#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the built VST3 bundle through JUCE's VST3 hosting, the way a DAW does.
// Call on the message thread.
namespace HostedPlugin
{
    // The bundle that every Linux host finds: ~/.vst3/Morvelle Analog Console.vst3
    juce::File installedBundle();

    // What the host's scan of `bundle` reports; empty when the bundle holds no plug-in.
    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle);

    // A new instance prepared for `sampleRate` and `blockSize`, or nullptr with `error` set.
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error);
}
