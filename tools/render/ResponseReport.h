#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace morvelle
{

// The response of the settings, measured through a hosted instance and written as the
// table or picture that --response names.
namespace ResponseReport
{
    // Sets `instance` up in stereo at --rate with the state and settings, once for each of
    // `pairs` on that pair (one curve each), or once as the settings leave it when `pairs`
    // is empty. Writes the curves to `file` as a CSV table or a PNG picture, chosen by
    // --response's extension, and returns the summary line. Throws Render::Cancelled when
    // `interrupted` is set before a pair is measured. Call on the message thread.
    juce::String write (const RenderOptions& options,
                        juce::AudioPluginInstance& instance,
                        const std::vector<int>& pairs,
                        const juce::File& file,
                        const std::atomic<bool>& interrupted);
}

} // namespace morvelle
