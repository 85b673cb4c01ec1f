#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace morvelle
{

// Finding, loading and setting up the plug-in the way a DAW does. Call on the message thread.
namespace PluginLoader
{
    // The bundles tried without --plugin, one a line.
    juce::String defaultBundleDescription();

    // A new instance from --plugin or the default bundle, checked to be Morvelle Analog
    // Console, stereo and prepared for `sampleRate` and --block. Throws RenderError.
    std::unique_ptr<juce::AudioPluginInstance> load (const RenderOptions& options, double sampleRate);

    // Sets an instance up for one render, as a host does before playback: the bus layout
    // for `numChannels`, the --state file, `settings` on top, then preparation. An instance
    // that rendered before starts again from scratch, so it renders what a fresh one would.
    void configure (juce::AudioPluginInstance& instance,
                    const RenderOptions& options,
                    int numChannels,
                    double sampleRate,
                    const std::vector<RenderOptions::Setting>& settings);
}

} // namespace morvelle
