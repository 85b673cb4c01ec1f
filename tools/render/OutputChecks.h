#pragma once

#include "CommandLine.h"

#include <vector>

namespace morvelle
{

namespace OutputChecks
{
    // The same file, also through a link.
    bool sameFile (const juce::File& a, const juce::File& b);

    // Throws RenderError when `destination` (called `what` in the message) must not be
    // written: it is one of `inputs` or the state file to load (never overwritten), a
    // directory, or an existing file without --force.
    void check (const juce::File& destination,
                const juce::String& what,
                const RenderOptions& options,
                const std::vector<juce::File>& inputs);
}

} // namespace morvelle
