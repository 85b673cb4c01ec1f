/*
 * Guards a render's destination before anything is written. check throws RenderError when the path
 * names an input or the state file to load, when it is a directory, or when it exists and force is
 * off. The tests run in that order, so an input or the state file is refused even with --force.
 * sameFile compares the paths first and then asks the file system.
 */
#include "OutputChecks.h"

#include "RenderError.h"

#include <filesystem>

namespace morvelle
{

namespace OutputChecks
{
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        // The error_code overload of std::filesystem::equivalent reports failure through `error`
        // instead of throwing, and then yields false.
        std::error_code error;
        return a == b || std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                      b.getFullPathName().toStdString(), error);
    }

    void check (const juce::File& destination,
                const juce::String& what,
                const RenderOptions& options,
                const std::vector<juce::File>& inputs)
    {
        for (const auto& input : inputs)
            if (sameFile (destination, input))
                throw RenderError ("the " + what + " " + destination.getFullPathName() + " is "
                                   + (inputs.size() == 1 ? "the input file" : "one of the input files")
                                   + "; it is never overwritten");

        if (options.stateToLoad.has_value() && sameFile (destination, *options.stateToLoad))
            throw RenderError ("the " + what + " " + destination.getFullPathName()
                               + " is the state file to load; choose another name");

        if (destination.isDirectory())
            throw RenderError ("the " + what + " " + destination.getFullPathName() + " is a directory");

        if (destination.exists() && ! options.force)
            throw RenderError (destination.getFullPathName() + " exists already (use --force to replace it)");
    }
}

} // namespace morvelle
