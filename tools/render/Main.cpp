// morvelle-render: colours audio files with Morvelle Analog Console, loaded from its
// VST3 bundle exactly as a DAW loads it.
#include "CommandLine.h"
#include "DemoSignal.h"
#include "HostedPlugin.h"
#include "ParameterSettings.h"
#include "PluginState.h"
#include "Render.h"
#include "RenderError.h"
#include "Response.h"
#include "ResponsePlot.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;
    constexpr double longFileSeconds = 10.0; // files this long get a progress bar on a terminal

    std::atomic<bool> interrupted { false };

    extern "C" void stopRendering (int) { interrupted = true; }

    const juce::File builtBundle { MORVELLE_RENDER_DEFAULT_BUNDLE };

    juce::String defaultBundleDescription()
    {
        return "  " + builtBundle.getFullPathName() + " (as built)\n  "
               + HostedPlugin::installedBundle().getFullPathName() + " (installed)\n";
    }

    juce::File findBundle (const RenderOptions& options)
    {
        if (options.plugin.has_value())
        {
            if (! options.plugin->isDirectory())
                throw RenderError ("no plug-in bundle at " + options.plugin->getFullPathName());

            return *options.plugin;
        }

        // A build that failed half-way can leave a bundle without its module.
        auto holdsModule = [] (const juce::File& bundle)
        {
            return ! bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so").isEmpty();
        };

        for (const auto& candidate : { builtBundle, HostedPlugin::installedBundle() })
            if (holdsModule (candidate))
                return candidate;

        throw RenderError ("no plug-in bundle found: looked for " + builtBundle.getFullPathName() + " and "
                           + HostedPlugin::installedBundle().getFullPathName()
                           + " (install it with scripts/install.sh or give --plugin PATH)");
    }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const RenderOptions& options,
                                                           double sampleRate,
                                                           int numChannels)
    {
        const auto bundle = findBundle (options);
        juce::String error;
        auto instance = HostedPlugin::load (bundle, sampleRate, options.blockSize, error);

        if (instance == nullptr)
            throw RenderError ("cannot load the plug-in: " + error);

        if (instance->getName() != "Morvelle Analog Console")
            throw RenderError ("the bundle " + bundle.getFullPathName() + " holds " + quoted (instance->getName())
                               + ", not Morvelle Analog Console");

        ParameterSettings::checkInstanceHasAll (*instance, bundle);

        if (numChannels == 1)
        {
            // Buses can only change while the plug-in is not prepared.
            instance->releaseResources();

            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());

            if (! instance->setBusesLayout (mono))
                throw RenderError ("the plug-in in " + bundle.getFullPathName() + " refuses mono input and output");

            instance->prepareToPlay (sampleRate, options.blockSize);
        }

        return instance;
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        std::error_code error;
        return a == b || std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                      b.getFullPathName().toStdString(), error);
    }

    // An output may replace an existing file only with --force, and never the input.
    void checkDestination (const juce::File& destination, const juce::String& what, const RenderOptions& options)
    {
        if (options.mode == RenderOptions::Mode::render && sameFile (destination, options.input))
            throw RenderError ("the " + what + " " + destination.getFullPathName()
                               + " is the input file; it is never overwritten");

        if (options.stateToLoad.has_value() && sameFile (destination, *options.stateToLoad))
            throw RenderError ("the " + what + " " + destination.getFullPathName()
                               + " is the state file to load; choose another name");

        if (destination.isDirectory())
            throw RenderError ("the " + what + " " + destination.getFullPathName() + " is a directory");

        if (destination.exists() && ! options.force)
            throw RenderError (destination.getFullPathName() + " exists already (use --force to replace it)");
    }

    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input)
    {
        const auto name = input.getFullPathName();

        if (! input.exists())
            throw RenderError ("cannot read " + name + ": no such file");

        if (input.isDirectory())
            throw RenderError ("cannot read " + name + ": it is a directory");

        if (juce::FileInputStream stream (input); ! stream.openedOk())
            throw RenderError ("cannot read " + name + ": " + stream.getStatus().getErrorMessage());

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

        if (reader == nullptr)
            throw RenderError (name + " is not in a supported format (WAV, AIFF or FLAC)");

        if (reader->numChannels < 1 || reader->numChannels > 2)
            throw RenderError (name + " has " + juce::String (reader->numChannels)
                               + " channels; only mono and stereo files can be rendered");

        if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
            throw RenderError (name + " has a sample rate of " + juce::String (reader->sampleRate)
                               + " Hz; the plug-in runs at 8000 to 768000 Hz");

        return reader;
    }

    juce::String describeFormat (int numChannels, double sampleRate, int bitDepth)
    {
        return juce::String (numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (juce::roundToInt (sampleRate))
               + " Hz, " + (bitDepth == 32 ? juce::String ("32-bit float") : juce::String (bitDepth) + "-bit");
    }

    int render (RenderOptions options)
    {
        ParameterSettings::checkIds (options.settings);

        const bool demo = options.mode == RenderOptions::Mode::demo;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> demoSignal;
        Render::Source source;
        int numChannels = 2;
        double sampleRate = DemoSignal::sampleRate;
        juce::int64 length = 0;

        if (demo)
        {
            demoSignal = DemoSignal::create();
            length = demoSignal.getNumSamples();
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
            reader = openInput (options.input);
            numChannels = (int) reader->numChannels;
            sampleRate = reader->sampleRate;
            length = reader->lengthInSamples;
            source = [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                if (! reader->read (&block, 0, block.getNumSamples(), position, true, true))
                    throw std::runtime_error ("reading " + options.input.getFullPathName().toStdString()
                                              + " failed at sample " + std::to_string (position));
            };
        }

        if (! options.output.hasFileExtension ("wav"))
            throw RenderError ("the output " + options.output.getFullPathName()
                               + " must be a .wav file (WAV is the only output format)");

        checkDestination (options.output, "output", options);

        if (options.stateToSave.has_value())
        {
            if (*options.stateToSave == options.output)
                throw RenderError ("--save-state and the output name the same file");

            checkDestination (*options.stateToSave, "state file", options);
        }

        auto plugin = loadPlugin (options, sampleRate, numChannels);

        if (options.stateToLoad.has_value())
            PluginState::load (*plugin, *options.stateToLoad);

        ParameterSettings::apply (*plugin, options.settings);

        Render::OutputFile audioFile (options.output);
        auto writer = Render::createWavWriter (audioFile.temporary(), sampleRate, numChannels, options.bitDepth);

        Render::Progress progress;
        progress.cancelled = &interrupted;
        progress.show = options.progress == RenderOptions::Progress::always
                        || (options.progress == RenderOptions::Progress::automatic && ::isatty (STDERR_FILENO) != 0
                            && (double) length >= longFileSeconds * sampleRate);

        const auto result = Render::run (*plugin, source, numChannels, length, sampleRate, options.blockSize, *writer,
                                         progress);
        writer.reset(); // completes the header

        std::optional<Render::OutputFile> stateFile;

        if (options.stateToSave.has_value())
        {
            stateFile.emplace (*options.stateToSave);
            const auto state = PluginState::save (*plugin);

            if (state.isEmpty() || ! stateFile->temporary().replaceWithData (state.getData(), state.getSize()))
                throw std::runtime_error ("cannot write " + options.stateToSave->getFullPathName().toStdString());
        }

        audioFile.commit (options.force);

        if (stateFile.has_value())
            stateFile->commit (options.force);

        auto summary = (demo ? "Demo written to " : "Wrote ") + options.output.getFullPathName() + ": "
                       + juce::String (result.audioSeconds, 2) + " s, "
                       + describeFormat (numChannels, sampleRate, options.bitDepth);

        if (result.samples > 0)
            summary << ", rendered at " << juce::String (result.audioSeconds / juce::jmax (result.renderSeconds, 1.0e-6), 1)
                    << "x realtime";

        summary << "; peak in " << Render::decibels (result.peakIn) << ", out " << Render::decibels (result.peakOut);

        if (options.bitDepth != 32 && result.peakOut > 1.0f)
            summary << " (clipped in the " << options.bitDepth << "-bit file)";

        std::printf ("%s\n", summary.toRawUTF8());
        return 0;
    }

    int measureResponse (const RenderOptions& options)
    {
        ParameterSettings::checkIds (options.settings);
        checkDestination (options.output, "response file", options);
        Render::OutputFile file (options.output);

        const auto rate = options.responseRate;
        auto plugin = loadPlugin (options, rate, 2);

        if (options.stateToLoad.has_value())
            PluginState::load (*plugin, *options.stateToLoad);

        ParameterSettings::apply (*plugin, options.settings);

        const auto frequencies = Response::frequencies (rate);
        const std::vector curves { Response::measure (*plugin, rate, options.blockSize, frequencies) };
        const auto settings = Response::describeSettings (*plugin);

        if (options.output.hasFileExtension ("png"))
            ResponsePlot::writePng (file.temporary(), { settings, Response::describeConditions (*plugin, rate) }, rate,
                                    frequencies, curves);
        else
            Response::writeCsv (file.temporary(), frequencies, curves);

        file.commit (options.force);

        const auto summary = "Wrote the response of " + settings + " to " + options.output.getFullPathName() + ": "
                             + Response::describeCurve (frequencies, curves.front(), rate) + "; measured at "
                             + juce::String (juce::roundToInt (rate)) + " Hz with noise 0";
        std::printf ("%s\n", summary.toRawUTF8());
        return 0;
    }

    int listParameters (const RenderOptions& options)
    {
        auto plugin = loadPlugin (options, 48000.0, 2);
        std::printf ("%s", ParameterSettings::describe (*plugin).toRawUTF8());
        return 0;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseCommandLine (arguments);

        if (options.mode == RenderOptions::Mode::help)
        {
            std::printf ("%s", usageText (defaultBundleDescription()).toRawUTF8());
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

        try
        {
            if (options.mode == RenderOptions::Mode::response)
                return measureResponse (options);

            return options.mode == RenderOptions::Mode::listParameters ? listParameters (options) : render (options);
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
