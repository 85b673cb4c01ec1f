#pragma once

// Running the built morvelle-render as a user does, in a fresh folder per test. Needs only
// juce_core, so tests that link either copy of JUCE (the host's or the plug-in's) can use it.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>

namespace morvelle
{

namespace RenderToolSupport
{
    extern const juce::File tool, bundle;

    struct ToolRun
    {
        int exitCode = -1;
        juce::String out, err;
    };

    // Runs the tool in `folder` with stdout and stderr kept apart, stdin empty and
    // stderr not a terminal. The built bundle is passed first, so an argument can
    // still name another one.
    ToolRun runTool (const juce::File& folder, const juce::StringArray& arguments);

    // Runs the tool with stdout and stderr on a pseudo-terminal, as in an interactive shell.
    ToolRun runOnTerminal (const juce::File& folder, const juce::StringArray& arguments);

    // Every file in a folder with its size and content hash.
    juce::StringArray snapshot (const juce::File& folder);

    // Runs the tool in `folder` and expects a refusal: exit status 2, nothing on stdout,
    // one line on stderr holding every one of `messageParts`, and every file as it was.
    void expectRefused (const juce::File& folder, const juce::StringArray& arguments, const juce::StringArray& messageParts);

    // A fresh folder for each test, removed afterwards.
    class RenderTool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("morvelle-render-test", "", false);
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        ToolRun run (const juce::StringArray& arguments) const { return runTool (folder, arguments); }

        juce::File folder;
    };

    // While it lives, a file that this process or the tool writes may grow to `bytes` only.
    // Past that the system stops the tool (SIGXFSZ), so a tool that renders on past the end
    // of its input cannot write for hours; or, with `asFullDisk`, its writes fail as on a
    // full disk.
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes, bool asFullDisk = false)
        {
            getrlimit (RLIMIT_FSIZE, &saved);
            const rlimit limited { juce::jmin (bytes, saved.rlim_max), saved.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limited);
            savedAction = std::signal (SIGXFSZ, asFullDisk ? SIG_IGN : SIG_DFL);
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, savedAction);
        }

    private:
        rlimit saved {};
        void (*savedAction) (int) = SIG_DFL;
    };

}

} // namespace morvelle
