// morvelle-render: colours audio files with Morvelle Analog Console, loaded from its
// VST3 bundle exactly as a DAW loads it.
#include "CommandLine.h"
#include "ConsoleRender.h"
#include "DemoSignal.h"
#include "InputFile.h"
#include "OutputChecks.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "Render.h"
#include "RenderError.h"
#include "ResponseReport.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace morvelle
{
namespace
{
    // Shared by the signal handler, the render progress, ConsoleRender::run and
    // ResponseReport::write. It is atomic so the handler can set it while the render loop reads
    // it.
    std::atomic<bool> interrupted { false };

    // The first signal stops the render cleanly at the next block; a second one, for
    // whatever might not reach a block boundary, ends the process at once.
    extern "C" void stopRendering (int signalNumber)
    {
        // exchange returns the earlier value. On the first signal that value is false, so the
        // handler only sets the flag. On the second it is true, so the handler restores the
        // default action and raises the signal again, ending the process as it would without a
        // handler.
        if (interrupted.exchange (true))
        {
            std::signal (signalNumber, SIG_DFL);
            std::raise (signalNumber);
        }
    }

    // Takes the options by copy because demo mode prepends settings to them.
    int render (RenderOptions options)
    {
        // Settings are checked first, before any input is opened or plug-in loaded.
        ParameterSettings::checkIds (options.settings);

        const bool demo = options.mode == RenderOptions::Mode::demo;
        OpenedInput opened;
        juce::AudioBuffer<float> demoSignal;
        Render::Source source;
        // These defaults serve demo mode; a file input overwrites all three.
        int numChannels = 2;
        double sampleRate = DemoSignal::sampleRate;
        juce::int64 length = 0;

        if (demo)
        {
            demoSignal = DemoSignal::create();
            length = demoSignal.getNumSamples();
            // Copies each block from the demo buffer at the running position. The lambda reads
            // numChannels and demoSignal by reference, so both must outlive Render::run.
            source = [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                for (int channel = 0; channel < numChannels; ++channel)
                    block.copyFrom (channel, 0, demoSignal, channel, (int) position, block.getNumSamples());
            };

            // A warm setting to hear the console; --set still has the last word.
            options.settings.insert (options.settings.begin(),
                                     { { "drive", "6" }, { "type", "A" }, { "oversample", "4x" }, { "output", "-4" } });
        }
        else
        {
            opened = openInput (options.input);
            numChannels = (int) opened.reader->numChannels;
            sampleRate = opened.reader->sampleRate;
            length = opened.length;
            source = [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                // Reads both channels of a stereo file into the block. A failed read becomes a
                // runtime_error, which main reports with exit code 1.
                if (! opened.reader->read (&block, 0, block.getNumSamples(), position, true, true))
                    throw std::runtime_error ("reading " + options.input.getFullPathName().toStdString()
                                              + " failed at sample " + std::to_string (position));
            };
        }

        // Checked before the plug-in loads, so a wrong name is refused cheaply.
        if (! options.output.hasFileExtension ("wav"))
            throw RenderError ("the output " + options.output.getFullPathName()
                               + " must be a .wav file (WAV is the only output format)");

        std::vector<juce::File> inputs;

        // The demo has no input file, so the list stays empty.
        if (! demo)
            inputs.push_back (options.input);

        OutputChecks::check (options.output, "output", options, inputs);

        if (options.stateToSave.has_value())
        {
            if (*options.stateToSave == options.output)
                throw RenderError ("--save-state and the output name the same file");

            OutputChecks::check (*options.stateToSave, "state file", options, inputs);
        }

        // The plug-in is prepared at the input's own rate, or at 48 kHz for the demo.
        auto plugin = PluginLoader::load (options, sampleRate);
        PluginLoader::configure (*plugin, options, numChannels, sampleRate, options.settings);

        Render::OutputFile audioFile (options.output);
        // The writer fills the temporary file; the output's own name is reached only at the commit
        // below.
        Render::WavWriter writer (audioFile.temporary(), sampleRate, numChannels, options.bitDepth);

        Render::Progress progress;
        // Render::run watches the same flag the signal handler sets.
        progress.cancelled = &interrupted;
        // Progress is given the audio's length in seconds; 312000 demo samples at 48 kHz give 6.5
        // s.
        progress.show = Render::showProgress (options.progress, (double) length / sampleRate);

        // Said once nothing is refused any more, and before a long render starts.
        if (! demo)
            if (const auto note = shortfallNote (options.input, opened); note.isNotEmpty())
                std::fprintf (stderr, "morvelle-render: %s\n", note.toRawUTF8());

        // result supplies the seconds of audio and of rendering, the sample count, and the input
        // and output peaks used in the summary.
        const auto result = Render::run (*plugin, source, numChannels, length, sampleRate, options.blockSize, writer.get(),
                                         progress);
        // finish() runs before any commit, so the file is complete before it takes the output's
        // name.
        writer.finish();

        std::optional<Render::OutputFile> stateFile;

        if (options.stateToSave.has_value())
        {
            stateFile.emplace (*options.stateToSave);
            const auto state = PluginState::save (*plugin);

            // An empty state counts as a failure, just like a failed write.
            if (state.isEmpty() || ! stateFile->temporary().replaceWithData (state.getData(), state.getSize()))
                throw std::runtime_error ("cannot write " + options.stateToSave->getFullPathName().toStdString());
        }

        // The commits come only after the audio and any state file have both been written, so an
        // exception earlier leaves neither committed.
        audioFile.commit (options.force);

        if (stateFile.has_value())
            stateFile->commit (options.force);

        auto summary = (demo ? "Demo written to " : "Wrote ") + options.output.getFullPathName() + ": "
                       + juce::String (result.audioSeconds, 2) + " s, "
                       + Render::describeFormat (numChannels, sampleRate, options.bitDepth);

        if (result.samples > 0)
            summary << ", rendered at " << juce::String (result.audioSeconds / juce::jmax (result.renderSeconds, 1.0e-6), 1)
                    << "x realtime";

        summary << "; peak in " << Render::decibels (result.peakIn) << ", out " << Render::decibels (result.peakOut);

        // Only a 32-bit output is spared the clipping note when the output peak exceeds 1.0.
        if (options.bitDepth != 32 && result.peakOut > 1.0f)
            summary << " (clipped in the " << options.bitDepth << "-bit file)";

        std::printf ("%s\n", summary.toRawUTF8());
        return 0;
    }

    int measureResponse (const RenderOptions& options)
    {
        ParameterSettings::checkIds (options.settings);
        // The list is empty because there is no input file to check against.
        OutputChecks::check (*options.response, "response file", options, {});
        Render::OutputFile file (*options.response);

        // The plug-in runs at the rate chosen for the measurement.
        auto plugin = PluginLoader::load (options, options.responseRate);
        const auto summary = ResponseReport::write (options, *plugin, {}, file.temporary(), interrupted);

        // An interrupted measurement throws Cancelled before the commit, so the response file is
        // not committed and main exits with 130.
        if (interrupted.load())
            throw Render::Cancelled();

        file.commit (options.force);

        std::printf ("%s\n", summary.toRawUTF8());
        return 0;
    }

    int listParameters (const RenderOptions& options)
    {
        // Any rate serves for listing parameters; 48 kHz is used.
        auto plugin = PluginLoader::load (options, 48000.0);
        std::printf ("%s", ParameterSettings::describe (*plugin).toRawUTF8());
        return 0;
    }
}
} // namespace morvelle

// Exit codes: 0 on success, 2 for a RenderError, 1 for any other exception, 130 for an interrupted
// run.
int main (int argc, char* argv[])
{
    using namespace morvelle;

    juce::StringArray arguments;

    // argv[0], the program name, is skipped; the rest are read as UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseCommandLine (arguments);

        // Help and version return before JUCE is initialised and before the signal handlers are
        // installed.
        if (options.mode == RenderOptions::Mode::help)
        {
            std::printf ("%s", usageText (PluginLoader::defaultBundleDescription()).toRawUTF8());
            return 0;
        }

        if (options.mode == RenderOptions::Mode::version)
        {
            std::printf ("morvelle-render %s\n", MORVELLE_RENDER_VERSION);
            return 0;
        }

        // This thread becomes JUCE's message thread, where a host creates and drives plug-ins.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;

        // An interrupted render stops at the next block and removes its partial file.
        for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
            std::signal (signalNumber, stopRendering);

        // The inner try catches Cancelled before the outer handlers, so an interruption gets its
        // own message and code; 130 is 128 plus SIGINT's number, 2.
        try
        {
            switch (options.mode)
            {
                case RenderOptions::Mode::listParameters: return listParameters (options);
                case RenderOptions::Mode::console: return ConsoleRender::run (options, interrupted);
                case RenderOptions::Mode::response: return measureResponse (options);
                // Every other mode, the demo and a file render alike, goes through render.
                default: return render (options);
            }
        }
        catch (const Render::Cancelled&)
        {
            std::fprintf (stderr, "morvelle-render: interrupted; nothing was written\n");
            return 130;
        }
    }
    catch (const RenderError& error)
    {
        std::fprintf (stderr, "morvelle-render: %s\n", error.what());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "morvelle-render: %s\n", error.what());
        return 1;
    }
}
