#pragma once

#include "ConsoleStems.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace morvelle
{

// Renders the stems of a console on worker threads, one plug-in instance per worker.
namespace ConsoleRender
{
    // The cores this process may run on, which is what a user who limits them means.
    int availableCores();

    // Renders every stem into its temporary file. `instances` holds one slot per worker, the
    // first one already loaded. Throws what the first failing stem threw (a RenderError
    // becomes a failure while rendering), or Render::Cancelled once `interrupted` is set.
    void renderStems (std::vector<Stem>& stems,
                      std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances,
                      const RenderOptions& options,
                      const std::atomic<bool>& interrupted,
                      Render::ProgressBar& bar,
                      std::atomic<juce::int64>& done);
}

} // namespace morvelle
