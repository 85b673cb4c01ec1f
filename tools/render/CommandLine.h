#pragma once

#include "Parameters.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace morvelle
{

// What the user asked morvelle-render to do.
struct RenderOptions
{
    enum class Mode
    {
        render,
        console,
        demo,
        response,
        listParameters,
        help,
        version
    };

    enum class Progress
    {
        automatic, // shown for long renders when stderr is a terminal
        always,
        never
    };

    struct Setting
    {
        juce::String id, value;
    };

    Mode mode = Mode::render;
    juce::File input, output;
    std::optional<juce::File> response;       // the table or picture of the response
    double responseRate = 48000.0;
    std::vector<juce::File> stems;            // console: in the order given
    std::optional<juce::File> outputFolder;   // console: where the processed stems go
    std::optional<juce::File> mix;            // console: the sum of the processed stems
    std::optional<juce::String> firstPair;    // console: as --set channel= takes it
    int jobs = 0;                             // console: parallel renders; 0 is one per core
    std::vector<Setting> settings; // in the order given; a later one wins
    std::optional<juce::File> stateToLoad, stateToSave;
    std::optional<juce::File> plugin;
    int bitDepth = 32; // 32 is float, 16 and 24 are integer
    int blockSize = 512;
    bool force = false;
    bool alignedMix = false; // turned on through the state, after --state and --set
    Progress progress = Progress::automatic;
};

// Throws RenderError for anything it cannot make sense of. Relative paths are taken
// from the current directory.
RenderOptions parseCommandLine (const juce::StringArray& arguments);

juce::String usageText (const juce::String& defaultBundleDescription);

constexpr int maximumBlockSize = 65536;
constexpr int consolePairs = numberOfChannelPairs; // one stem a pair
constexpr int maximumJobs = 64;

} // namespace morvelle
