#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace morvelle
{

// Loads the built bundles through JUCE's VST3 and LV2 hosting, the way a DAW does.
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

    // The LV2 plug-in `uri` as JUCE's LV2 hosting finds it in `lv2Folder`, prepared for
    // `sampleRate` and `blockSize`, or nullptr with `error` set. (JUCE's LV2 hosting also
    // reads ~/.lv2 and the system's LV2 folders.)
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::String& uri,
                                                        const juce::File& lv2Folder,
                                                        double sampleRate,
                                                        int blockSize,
                                                        juce::String& error);
}

} // namespace morvelle
