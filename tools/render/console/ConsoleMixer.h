#pragma once

#include "ConsoleStems.h"

#include <atomic>

namespace morvelle
{

namespace ConsoleRender
{
    // The sum of the written stems, read back block by block and added in the stems'
    // order, so that the mix is exactly the sum of the files beside it whatever the
    // order in which they were rendered. A mono stem goes to both sides at full level.
    struct Mix
    {
        juce::int64 length = 0;
        float peak = 0.0f;
    };

    // Writes the mix of the rendered stems to `file`, `threads` adding blocks up while this
    // thread writes them in order. Throws Render::Cancelled once `interrupted` is set.
    Mix writeMix (const std::vector<Stem>& stems,
                  const juce::File& file,
                  const RenderOptions& options,
                  int threads,
                  const std::atomic<bool>& interrupted,
                  Render::ProgressBar& bar,
                  std::atomic<juce::int64>& done);
}

} // namespace morvelle
