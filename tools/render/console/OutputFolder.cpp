/*
 * Creates the output folder with any missing parents and records each one it made. Unless keep()
 * is called, the destructor removes them deepest first, and deleteFile only removes an empty
 * directory.
 */
#include "OutputFolder.h"

#include "RenderError.h"

namespace morvelle
{

namespace ConsoleRender
{
    OutputFolder::~OutputFolder()
    {
        if (! kept)
            for (const auto& folder : created) // deepest first
                if (folder.isDirectory())
                    folder.deleteFile();
    }

    void OutputFolder::create (const juce::File& folder)
    {
        // The walk climbs from the folder to its first existing ancestor or the root, whose parent
        // is itself, so `created` lists the deepest folder first. The entries are recorded before
        // createDirectory, so a failure partway still lets the destructor remove what was made.
        for (auto missing = folder; ! missing.exists() && missing != missing.getParentDirectory();
             missing = missing.getParentDirectory())
            created.push_back (missing);

        if (const auto result = folder.createDirectory(); result.failed() || ! folder.isDirectory())
            throw RenderError ("cannot create the folder " + folder.getFullPathName() + ": "
                               + (result.failed() ? result.getErrorMessage() : juce::String ("unknown error")));
    }
}

} // namespace morvelle
