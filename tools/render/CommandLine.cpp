/*
 * Turns morvelle-render's argument list into a RenderOptions, throwing RenderError with a message
 * for the user on anything it cannot accept. The main loop sorts arguments into options, which
 * fill fields or flags, and positionals, which are collected in order. After the loop, conflicting
 * combinations are rejected and one mode is chosen, in this precedence: console, response,
 * list-parameters, demo, then plain render. Console mode is finished by parseConsole, which takes
 * the positionals as stems. usageText holds the matching help text.
 */
#include "CommandLine.h"

#include "RenderError.h"

namespace morvelle
{

namespace
{
    // Relative paths are resolved against the current working directory at parse time, as the
    // header promises.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Accepts only unsigned decimal digits after trimming, so "-5", "+5" and "5.0" all fail. At
    // most 9 digits keeps getIntValue within int; 999999999 is below 2^31. For example, " 512 "
    // gives 512, and "0" fails when lowest is 1. The message quotes the untrimmed text.
    int wholeNumberOption (const juce::String& option, const juce::String& text, int lowest, int highest)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9
            || trimmed.getIntValue() < lowest || trimmed.getIntValue() > highest)
            throw RenderError (option + " takes a whole number from " + juce::String (lowest) + " to "
                               + juce::String (highest) + ", not " + quoted (text));

        return trimmed.getIntValue();
    }
}

namespace
{
    // Takes the options by value and returns the finished copy, with mode set to console and stems
    // filled in. Each check throws before anything is changed.
    RenderOptions parseConsole (RenderOptions options, const juce::StringArray& stems)
    {
        if (! options.outputFolder.has_value())
            throw RenderError ("--console needs --out-dir DIR, the folder for the processed stems");

        if (stems.isEmpty())
            throw RenderError ("--console needs at least one stem (see --help)");

        // One stem takes one pair, so more stems than consolePairs cannot all have a pair of their
        // own; the message gives the channel count as twice that.
        if (stems.size() > consolePairs)
            throw RenderError (juce::String (stems.size()) + " stems given, but a " + juce::String (2 * consolePairs)
                               + "-channel console has " + juce::String (consolePairs) + " pairs: render at most "
                               + juce::String (consolePairs) + " at a time");

        // A channel setting would fight the per-stem pair assignment that starts from
        // --first-pair, so it is refused rather than silently overridden.
        for (const auto& setting : options.settings)
            if (setting.id == "channel")
                throw RenderError ("--set channel= cannot be used with --console: each stem takes its own pair, "
                                   "from --first-pair on");

        if (options.stateToSave.has_value())
            throw RenderError ("--save-state saves one render's state; it cannot be used with --console");

        options.mode = RenderOptions::Mode::console;

        // Order is kept, since stem k's pair is counted from its position.
        for (const auto& stem : stems)
            options.stems.push_back (fileFromArgument (stem));

        return options;
    }
}

RenderOptions parseCommandLine (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    bool demo = false, listParameters = false, console = false, optionsEnded = false;
    // Only the first is kept, so that when --console is missing the error names the option the
    // user wrote first.
    juce::String consoleOption; // the first option that only --console takes
    std::optional<juce::File> response;
    // Needed because responseRate has a default value, so the field alone cannot show whether
    // --rate was given.
    bool rateGiven = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // After "--", anything counts as positional, even text starting with "-". A lone "-" is
        // positional too, while "-f" and "-h" are options and any other "-x" is rejected as
        // unknown.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--option=value" and "--option value" mean the same.
        std::optional<juce::String> attachedValue;

        // Only long options are split, at the first '='. For example, "--set=drive=6" becomes
        // argument "--set" with value "drive=6", which --set splits again into ID "drive" and
        // value "6".
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            attachedValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }

        // Consumes the next argument by advancing i, so the loop does not see it again. That
        // argument is taken as-is even if it starts with "-": "--out-dir --mix" sets the output
        // folder to a path named "--mix".
        auto value = [&]() -> juce::String
        {
            if (attachedValue.has_value())
                return *attachedValue;

            if (i + 1 >= arguments.size())
                throw RenderError (argument + " needs a value");

            return arguments[++i];
        };

        // Flags refuse an attached value, so "--force=1" is an error rather than being ignored.
        auto noValue = [&]
        {
            if (attachedValue.has_value())
                throw RenderError (argument + " takes no value");
        };

        if (argument == "--set")
        {
            // Settings are appended in order; the header notes that a later one for the same ID
            // wins.
            const auto setting = value();

            if (! setting.containsChar ('='))
                throw RenderError ("--set takes ID=VALUE, not " + quoted (setting));

            // The value keeps everything after the first '=', so a value may itself contain '='.
            options.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false),
                                          setting.fromFirstOccurrenceOf ("=", false, false) });
        }
        else if (argument == "--state")
            options.stateToLoad = fileFromArgument (value());
        else if (argument == "--save-state")
            options.stateToSave = fileFromArgument (value());
        else if (argument == "--plugin")
            options.plugin = fileFromArgument (value());
        else if (argument == "--block")
            options.blockSize = wholeNumberOption ("--block", value(), 1, maximumBlockSize);
        else if (argument == "--bits")
        {
            const auto bits = value();

            // Compared as exact text, without trimming, so "24" is accepted and "024" is not. Here
            // 32 means 32-bit float.
            if (bits != "16" && bits != "24" && bits != "32")
                throw RenderError ("--bits takes 16, 24 or 32 (32-bit float), not " + quoted (bits));

            options.bitDepth = bits.getIntValue();
        }
        else if (argument == "--force" || argument == "-f")
        {
            noValue();
            options.force = true;
        }
        else if (argument == "--aligned-mix")
        {
            noValue();
            options.alignedMix = true;
        }
        else if (argument == "--progress")
        {
            noValue();
            options.progress = RenderOptions::Progress::always;
        }
        else if (argument == "--no-progress")
        {
            noValue();
            options.progress = RenderOptions::Progress::never;
        }
        else if (argument == "--console")
        {
            noValue();
            console = true;
        }
        else if (argument == "--out-dir" || argument == "--mix" || argument == "--first-pair" || argument == "--jobs")
        {
            // All four options are allowed to parse here, and the check that --console was given
            // comes after the loop.
            if (consoleOption.isEmpty())
                consoleOption = argument;

            if (argument == "--out-dir")
                options.outputFolder = fileFromArgument (value());
            else if (argument == "--mix")
                options.mix = fileFromArgument (value());
            else if (argument == "--first-pair")
                options.firstPair = value();
            else
                options.jobs = wholeNumberOption (argument, value(), 1, maximumJobs);
        }
        else if (argument == "--response")
            options.response = fileFromArgument (value());
        else if (argument == "--rate")
        {
            // Stored in the double responseRate; rateGiven lets the later check require
            // --response.
            options.responseRate = wholeNumberOption ("--rate", value(), 8000, 768000);
            rateGiven = true;
        }
        else if (argument == "--demo")
        {
            noValue();
            demo = true;
        }
        else if (argument == "--list-parameters")
        {
            noValue();
            listParameters = true;
        }
        else if (argument == "--help" || argument == "-h")
        {
            // Help and version return at once, ignoring later arguments. Earlier ones have already
            // been checked, so "--bogus --help" still fails while "--help --bogus" shows help.
            options.mode = RenderOptions::Mode::help;
            return options;
        }
        else if (argument == "--version")
        {
            options.mode = RenderOptions::Mode::version;
            return options;
        }
        else
            throw RenderError ("unknown option " + argument + " (see --help)");
    }

    // These checks run after the loop, so conflicts are reported whatever order the options came
    // in.
    if (demo && listParameters)
        throw RenderError ("--demo and --list-parameters cannot be combined");

    if (rateGiven && ! options.response.has_value())
        throw RenderError ("--rate applies only to --response (a render runs at its input's rate)");

    // JUCE takes a semicolon-separated list of extensions here, so either .csv or .png passes.
    if (options.response.has_value() && ! options.response->hasFileExtension ("csv;png"))
        throw RenderError ("the response file " + options.response->getFullPathName()
                           + " must end in .csv (a table) or .png (a picture)");

    if (console)
    {
        if (demo || listParameters)
            throw RenderError (juce::String (demo ? "--demo" : "--list-parameters") + " cannot be combined with --console");

        // In console mode, every positional is a stem.
        return parseConsole (std::move (options), positional);
    }

    // Reached only without --console, so any console-only option seen here is an error.
    if (consoleOption.isNotEmpty())
        throw RenderError (consoleOption + " is an option of --console (see --help)");

    // Response mode measures the settings rather than processing files, so positionals and
    // --save-state have nothing to act on.
    if (options.response.has_value())
    {
        if (demo || listParameters)
            throw RenderError ((demo ? "--demo" : "--list-parameters") + juce::String (" cannot be combined with --response"));

        if (! positional.isEmpty())
            throw RenderError ("--response takes no INPUT or OUTPUT files, but was given " + positional.joinIntoString (" "));

        if (options.stateToSave.has_value())
            throw RenderError ("--save-state cannot be combined with --response");

        options.mode = RenderOptions::Mode::response;
        return options;
    }

    if (listParameters)
    {
        if (! positional.isEmpty())
            throw RenderError ("--list-parameters takes no files");

        options.mode = RenderOptions::Mode::listParameters;
        return options;
    }

    if (demo)
    {
        if (positional.size() > 1)
            throw RenderError ("--demo takes at most one file, the output");

        options.mode = RenderOptions::Mode::demo;
        // With no file given, the output is morvelle-demo.wav in the current directory.
        options.output = fileFromArgument (positional.isEmpty() ? juce::String ("morvelle-demo.wav") : positional[0]);
        return options;
    }

    // A plain render needs exactly INPUT and OUTPUT. Zero, one and three or more files each get
    // their own message.
    if (positional.size() != 2)
        throw RenderError (positional.isEmpty() ? "no input or output file given (see --help)"
                           : positional.size() == 1 ? "no output file given (see --help)"
                                                    : "too many files given: " + positional.joinIntoString (" "));

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}

// The text between the fixed parts is whatever the caller passes, placed under the line that
// introduces the bundles tried without --plugin.
juce::String usageText (const juce::String& defaultBundleDescription)
{
    // The usage lines in the GNU form, which help2man makes the manual page's synopsis of.
    return "Usage: morvelle-render [options] INPUT OUTPUT\n"
           "  or:  morvelle-render --console --out-dir DIR [--mix FILE] [options] STEM...\n"
           "  or:  morvelle-render --demo [options] [OUTPUT]\n"
           "  or:  morvelle-render --response FILE.csv|FILE.png [--rate HZ] [options]\n"
           "  or:  morvelle-render --list-parameters [--plugin PATH]\n"
           "\n"
           "Colours INPUT (WAV, AIFF or FLAC, mono or stereo) with Morvelle Analog Console and\n"
           "writes OUTPUT as a WAV file at the input's sample rate and length; AIFF-C is read\n"
           "as AIFF, named .aifc, .aiff or .aif. --demo renders a built-in demo signal instead\n"
           "(default OUTPUT: morvelle-demo.wav). --response measures the settings' magnitude\n"
           "response, output over input in dB for both sides of the pair from 20 Hz to 20 kHz\n"
           "(noise off while measuring), as a CSV table or a PNG picture.\n"
           "\n"
           "--console runs each STEM through its own channel pair of one console, as on a\n"
           "72-channel desk: stem k on pair (N + k) mod 36, N from --first-pair (default 0,\n"
           "given like --set channel=). Each is written to DIR under its own name with .wav;\n"
           "--mix also writes their sum (stereo, as long as the longest stem, not normalised).\n"
           "Stems are rendered in parallel, --jobs N at a time (default: one per core); the\n"
           "files do not depend on --jobs. At most 36 stems, all at one sample rate. With\n"
           "--response, the response file has a curve for each pair the stems used, measured\n"
           "at --rate (default 48000 Hz, whatever the stems' rate).\n"
           "\n"
           "Options:\n"
           "  --set ID=VALUE     set a parameter, as a number in its own units or as one of\n"
           "                     its value texts; repeatable (--set drive=6 --set type=A)\n"
           "  --state FILE       start from a saved plug-in state (--set applies on top)\n"
           "  --save-state FILE  save the plug-in's state after the render\n"
           "  --aligned-mix      turn the aligned mix on: the dry copy is made as late as the\n"
           "                     oversampled wet one, so that a blend does not comb\n"
           "  --bits 16|24|32    output samples: 16- or 24-bit integer, or 32-bit float (default)\n"
           "  --block N          host block size in samples (default 512)\n"
           "  --rate HZ          sample rate of --response, 8000 to 768000 (default 48000);\n"
           "                     the curve stops below half the rate\n"
           "  --plugin PATH      the plug-in bundle to load\n"
           "  --force            replace existing output files (OUTPUT, --mix, --response,\n"
           "                     --save-state, the stems' outputs in DIR)\n"
           "  --progress         always show the progress bar; --no-progress never does\n"
           "                     (by default it shows for files of 10 s or more on a terminal)\n"
           "  --list-parameters  list the parameter IDs, their values and defaults\n"
           "  -h, --help         this text; --version prints the version\n"
           "\n"
           "Without --plugin, the first of these that holds a plug-in is loaded:\n"
           + defaultBundleDescription
           + "\n"
             "Exit status: 0 done, 2 bad arguments or unusable input (nothing written), 1 failure\n"
             "while rendering, 130 interrupted (nothing written).\n";
}

} // namespace morvelle
