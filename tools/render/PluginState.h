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
}

} // namespace morvelle
