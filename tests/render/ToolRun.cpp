/*
 * Runs the render tool as a child process inside a given folder and hands back its exit code and
 * output. runTool goes through the shell with stdout and stderr sent to temporary files.
 * runOnTerminal forks onto a pseudo-terminal, so both streams arrive together in out.
 * expectRefused combines runTool with two folder snapshots to check that a refusal writes nothing.
 */
#include "ToolRun.h"

#include <cstdlib>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvelle
{

namespace RenderToolSupport
{
    const juce::File tool { MORVELLE_RENDER_TOOL };
    const juce::File bundle { juce::File (MORVELLE_VST3_BUNDLE).getLinkedTarget() };

    namespace
    {
        // Each embedded quote closes the quoted run, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        juce::String shellQuoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

        // The words that start the tool: in a cross build, the emulator's first (it has
        // no blanks in its words), then the tool, then the built bundle, so an argument can
        // still name another one.
        juce::StringArray commandLine (const juce::StringArray& arguments)
        {
            // Splitting on blanks and dropping empty words means an empty emulator setting adds no
            // words at all.
            auto all = juce::StringArray::fromTokens (MORVELLE_RENDER_TOOL_EMULATOR, " ", "");
            all.removeEmptyStrings();
            all.addArray ({ tool.getFullPathName(), "--plugin", bundle.getFullPathName() });
            all.addArray (arguments);
            return all;
        }
    }

    ToolRun runTool (const juce::File& folder, const juce::StringArray& arguments)
    {
        juce::TemporaryFile out, err;
        // Changing into the folder first makes relative file names in the arguments resolve there.
        auto command = "cd " + shellQuoted (folder.getFullPathName()) + " &&";

        for (const auto& word : commandLine (arguments))
            command << " " << shellQuoted (word);

        // Standard input comes from /dev/null so the tool cannot wait on input. Output goes to the
        // temporary files, which are read back after the command ends.
        command << " </dev/null >" << shellQuoted (out.getFile().getFullPathName()) << " 2>"
                << shellQuoted (err.getFile().getFullPathName());

        const auto status = std::system (command.toRawUTF8());

        ToolRun run;
        // A run ended by a signal, not an exit, reports -1.
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.out = out.getFile().loadFileAsString();
        run.err = err.getFile().loadFileAsString();
        return run;
    }

    ToolRun runOnTerminal (const juce::File& folder, const juce::StringArray& arguments)
    {
        std::vector<std::string> strings;
        for (const auto& word : commandLine (arguments))
            strings.push_back (word.toStdString());

        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        const auto directory = folder.getFullPathName().toStdString();
        int terminal = -1;
        // The child gets the terminal as its standard streams, so stdout and stderr are merged
        // into out and err stays empty.
        const auto child = forkpty (&terminal, nullptr, nullptr, nullptr);

        if (child == 0)
        {
            // If chdir fails, exec is skipped and the child exits with 127.
            if (chdir (directory.c_str()) == 0)
                execvp (argv[0], argv.data()); // the emulator is found on PATH
            _exit (127);
        }

        ToolRun run;
        // A failed fork returns a default ToolRun.
        if (child < 0)
            return run;

        juce::MemoryOutputStream captured;
        char chunk[4096];
        // Reading stops when read returns zero or an error.
        for (ssize_t n; (n = read (terminal, chunk, sizeof (chunk))) > 0;)
            captured.write (chunk, (size_t) n);
        close (terminal);

        int status = 0;
        // Waiting only after the terminal is drained keeps a child with much output from blocking
        // on a full terminal.
        waitpid (child, &status, 0);
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        run.out = captured.toString();
        return run;
    }

    juce::StringArray snapshot (const juce::File& folder)
    {
        juce::StringArray entries;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();
            // A file's line carries its size and a hash of its contents, so a rewritten file shows
            // up as a changed line.
            entries.add (file.getRelativePathFrom (folder) + " "
                         + (file.isDirectory() ? juce::String ("dir")
                                               : juce::String (file.getSize()) + " "
                                                     + juce::String (file.loadFileAsString().hashCode64())));
        }

        // Sorting makes the comparison independent of the order the directory is walked in.
        entries.sort (false);
        return entries;
    }

    void expectRefused (const juce::File& folder, const juce::StringArray& arguments, const juce::StringArray& messageParts)
    {
        const auto before = snapshot (folder);
        const auto result = runTool (folder, arguments);

        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_TRUE (result.err.startsWith ("morvelle-render: ")) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << "not one line: " << result.err;
        for (const auto& part : messageParts)
            EXPECT_TRUE (result.err.contains (part)) << result.err << "lacks: " << part;
        EXPECT_EQ (snapshot (folder), before);
    }
}

} // namespace morvelle
