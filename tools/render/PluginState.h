#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvelle
{

// State files hold what a VST3 host stores for the plug-in's component: the plug-in's
// own block followed by the wrapper's trailer. Call on the message thread.
namespace PluginState
{
    // The component state of `instance`, as a DAW would store it.
    juce::MemoryBlock save (juce::AudioPluginInstance& instance);

    // Reads `file` and restores it into `instance`. Also takes the framed form that JUCE
    // hosts keep. Throws RenderError for an unreadable file or one that holds no state of
    // this plug-in, leaving the instance as it was.
    void load (juce::AudioPluginInstance& instance, const juce::File& file);

    // Turns the aligned mix on or off through the state, the only way a host reaches it.
    // Throws RenderError when the instance's state cannot be read.
    void setAlignedMix (juce::AudioPluginInstance& instance, bool on);

    // Whether the instance's state has the aligned mix on.
    bool isAlignedMix (juce::AudioPluginInstance& instance);
}

} // namespace morvelle
