// Mends the LV2 bundle's Turtle files once JUCE's helper has written them (see DspTurtle.h).
#include "DspTurtle.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

namespace morvelle
{
namespace
{
    using Mender = std::function<DspTurtle::Mend (const std::string&)>;

    // Applies `menders` to the file in turn; rewrites it only when it changed.
    bool mendFile (const std::filesystem::path& path, const std::vector<Mender>& menders)
    {
        std::stringstream original;
        {
            std::ifstream input (path, std::ios::binary);
            if (! input)
            {
                std::cerr << "morvelle-lv2-turtle: cannot read " << path << '\n';
                return false;
            }
            original << input.rdbuf();
        }

        auto turtle = original.str();
        for (const auto& mender : menders)
        {
            // Each mender gets the text the previous one returned, so the list's order is the
            // order the rewrites apply in.
            auto mend = mender (turtle);
            // The first error stops the chain before anything is written, so the file on disk
            // stays exactly as it was read.
            if (! mend.error.empty())
            {
                std::cerr << "morvelle-lv2-turtle: " << path << ": " << mend.error << '\n';
                return false;
            }
            turtle = std::move (mend.turtle);
        }

        // When no mender changed anything, the file is never opened for writing.
        if (turtle == original.str())
            return true;

        std::ofstream output (path, std::ios::binary | std::ios::trunc);
        output << turtle;
        // Closing first flushes the buffered text, so a failed write shows in the stream state
        // checked next.
        output.close();
        if (! output)
        {
            std::cerr << "morvelle-lv2-turtle: cannot write " << path << '\n';
            return false;
        }
        return true;
    }
}
} // namespace morvelle

int main (int argc, char* argv[])
{
    using namespace morvelle;

    // Exit code 2 marks a usage error; 1 marks a file that could not be read, mended or written.
    if (argc != 2)
    {
        std::cerr << "usage: morvelle-lv2-turtle BUNDLE_FOLDER\n";
        return 2;
    }
    const std::filesystem::path bundle = argv[1];

    const std::vector<Mender> dsp {
        [] (const std::string& turtle)
        {
            // Only the text and the error are passed on; the count of fixed parameters is dropped.
            auto result = DspTurtle::scalePointsInParameterUnits (turtle);
            return DspTurtle::Mend { std::move (result.turtle), std::move (result.error) };
        },
        [] (const std::string& turtle) { return DspTurtle::Mend { DspTurtle::mailboxAsMailto (turtle), {} }; },
        DspTurtle::pluginAsProject,
        DspTurtle::noEnumerationOnParameters,
    };

    // Because of the short-circuit, manifest.ttl is only mended once dsp.ttl has succeeded.
    auto ok = mendFile (bundle / "dsp.ttl", dsp) && mendFile (bundle / "manifest.ttl", { DspTurtle::noUnnamedProgramPreset });
    // A plug-in without an editor has no ui.ttl.
    if (ok && std::filesystem::exists (bundle / "ui.ttl"))
        ok = mendFile (bundle / "ui.ttl", { DspTurtle::uiFeaturesInTheirLists });

    return ok ? 0 : 1;
}
