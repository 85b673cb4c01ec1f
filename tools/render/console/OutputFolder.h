#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace morvelle
{

namespace ConsoleRender
{
    // The output folder, created with any missing parents, and removed again (only
    // what this run created, and only while empty) unless the run succeeds.
    class OutputFolder
    {
    public:
        OutputFolder() = default;
        OutputFolder (const OutputFolder&) = delete;
        OutputFolder& operator= (const OutputFolder&) = delete;
        ~OutputFolder();

        // Throws RenderError when the folder cannot be made.
        void create (const juce::File& folder);
        void keep() { kept = true; }

    private:
        std::vector<juce::File> created;
        bool kept = false;
    };
}

} // namespace morvelle
