#pragma once

#include "CommandLine.h"
#include "Render.h"

#include <memory>
#include <vector>

namespace morvelle
{

// The stems of a console render: what each one is, checked before anything is written.
namespace ConsoleRender
{
    struct Stem
    {
        juce::File input, output;
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0;
        int pair = 0;
        juce::String pairText;
        juce::String note; // said once nothing is refused any more
        std::unique_ptr<Render::OutputFile> file; // moved into place when everything is done
        Render::Result result;
    };

    // Opens every stem once to refuse what cannot be rendered; the readers are closed
    // again so that memory does not grow with the number of stems.
    std::vector<Stem> inspectStems (const RenderOptions& options);

    // Refuses outputs, a mix or a response file that cannot be written where they are asked for.
    void checkOutputs (const RenderOptions& options, const std::vector<Stem>& stems);

    // The settings a stem renders with: the common ones and its own pair.
    std::vector<RenderOptions::Setting> settingsFor (const RenderOptions& options, const Stem& stem);
}

} // namespace morvelle
