/*
 * Runs a whole console render in a fixed order: it checks the settings, stems, outputs and
 * plug-in, creates a temporary for every output, renders the stems on worker threads, writes the
 * mix and the response, and only then moves the files into place and prints one line per file.
 * Refused input throws RenderError before anything is written, and an interruption throws
 * Render::Cancelled before anything is committed. The stems vector carries each stem's pair,
 * temporary file and result from one step to the next.
 */
#include "ConsoleRender.h"

#include "ConsoleMixer.h"
#include "ConsoleScheduler.h"
#include "ConsoleStems.h"
#include "OutputFolder.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "Render.h"
#include "RenderError.h"
#include "ResponseReport.h"

#include <cstdio>
#include <optional>

namespace morvelle
{

// The order of a console render: everything is checked, the stems are rendered, the mix
// and the response are written, and only then does anything move into place.
namespace ConsoleRender
{
    int run (const RenderOptions& options, const std::atomic<bool>& interrupted)
    {
        ParameterSettings::checkIds (options.settings);

        // Declared first, so that it goes last, after the temporary files inside it.
        OutputFolder outputFolder;

        auto stems = inspectStems (options);
        checkOutputs (options, stems);

        const auto sampleRate = stems.front().sampleRate;
        // No more workers than stems; a --jobs of 0 or less means every available core. For 3
        // stems on 8 cores with --jobs 0, that is 3 workers.
        const auto workers = (size_t) juce::jmin ((int) stems.size(), options.jobs > 0 ? options.jobs : availableCores());
        // One instance per worker; the first one now, to check the bundle before anything
        // is written.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances (workers);
        // The other entries stay null until the scheduler loads them as their workers are first
        // used.
        instances.front() = PluginLoader::load (options, sampleRate);

        int firstPair = 0;

        if (options.firstPair.has_value())
        {
            try
            {
                // The --first-pair text is converted exactly as a channel setting would be; a
                // failure is re-raised with a message naming the option.
                firstPair = (int) ParameterSettings::plainValue (*instances.front(), "channel", *options.firstPair);
            }
            catch (const RenderError& error)
            {
                throw RenderError (juce::String ("--first-pair takes what --set channel= takes; ") + error.what());
            }
        }

        for (size_t i = 0; i < stems.size(); ++i)
        {
            // Consecutive stems get consecutive pairs, wrapping modulo consolePairs.
            stems[i].pair = pairOf (firstPair, (int) i);
            stems[i].pairText = ParameterSettings::valueText (*instances.front(), "channel", stems[i].pair);
        }

        // The settings and the state, as the first stem will use them, are checked before
        // anything is written.
        PluginLoader::configure (*instances.front(), options, stems.front().numChannels, sampleRate,
                                 settingsFor (options, stems.front()));

        // The folder is created only after every check above has passed.
        outputFolder.create (*options.outputFolder);

        // Every output starts as a temporary file beside its name, so nothing is in place
        // before everything has been rendered.
        for (auto& stem : stems)
            stem.file = std::make_unique<Render::OutputFile> (stem.output);

        std::optional<Render::OutputFile> mixFile, responseFile;

        if (options.mix.has_value())
            mixFile.emplace (*options.mix);

        if (options.response.has_value())
            responseFile.emplace (*options.response);

        // `total` counts every stem's samples, plus the longest stem once more when a mix is
        // written, since the mix also counts its samples into `done`.
        juce::int64 total = 0, longest = 0;

        for (const auto& stem : stems)
        {
            total += stem.length;
            longest = juce::jmax (longest, stem.length);
        }

        if (mixFile.has_value())
            total += longest;

        for (const auto& stem : stems)
            if (stem.note.isNotEmpty())
                std::fprintf (stderr, "morvelle-render: %s\n", stem.note.toRawUTF8());

        std::atomic<juce::int64> done { 0 };
        Render::ProgressBar bar (Render::showProgress (options.progress, (double) total / sampleRate), total, sampleRate);

        renderStems (stems, instances, options, interrupted, bar, done);
        // The other instances are destroyed once the stems are done; the first one stays for the
        // response.
        instances.resize (1); // the first one measures the response

        std::optional<float> mixPeak;
        juce::int64 mixLength = 0;

        if (mixFile.has_value())
        {
            const auto mix = writeMix (stems, mixFile->temporary(), options, (int) workers, interrupted, bar, done);
            mixLength = mix.length;
            mixPeak = mix.peak;
        }

        // Forces the bar to 100 %, since the samples actually rendered can fall short of the
        // planned lengths.
        bar.update (total);
        bar.finish();

        // One curve for each pair the stems used.
        juce::String responseSummary;

        if (responseFile.has_value())
        {
            std::vector<int> pairs;

            for (const auto& stem : stems)
                pairs.push_back (stem.pair);

            responseSummary = ResponseReport::write (options, *instances.front(), pairs, responseFile->temporary(),
                                                     interrupted);
        }

        // Every instance is released before any file is committed.
        instances.clear();

        // Also covers an interruption during the mix or the response.
        if (interrupted.load())
            throw Render::Cancelled();

        // Nothing moves into place unless everything can.
        for (const auto& stem : stems)
            stem.file->checkCanCommit (options.force);

        // Every file is checked before any is moved, so a refused destination leaves all of them
        // as temporaries.
        for (const auto* file : { &mixFile, &responseFile })
            if (file->has_value())
                (*file)->checkCanCommit (options.force);

        for (auto& stem : stems)
            stem.file->commit (options.force);

        for (auto* file : { &mixFile, &responseFile })
            if (file->has_value())
                (*file)->commit (options.force);

        for (const auto& stem : stems)
        {
            auto line = "Wrote " + stem.output.getFullPathName() + ": " + juce::String (stem.result.audioSeconds, 2)
                        + " s, " + Render::describeFormat (stem.numChannels, sampleRate, options.bitDepth) + ", pair "
                        + quoted (stem.pairText) + "; peak in " + Render::decibels (stem.result.peakIn) + ", out "
                        + Render::decibels (stem.result.peakOut);

            // Peaks above 1 survive only in 32-bit float files; integer files hold them clipped.
            if (options.bitDepth != 32 && stem.result.peakOut > 1.0f)
                line << " (clipped in the " << options.bitDepth << "-bit file)";

            std::printf ("%s\n", line.toRawUTF8());
        }

        if (mixPeak.has_value())
        {
            auto line = "Mix written to " + options.mix->getFullPathName() + ": "
                        + juce::String ((double) mixLength / sampleRate, 2) + " s, "
                        + Render::describeFormat (2, sampleRate, options.bitDepth) + ", " + juce::String (stems.size())
                        + (stems.size() == 1 ? " stem" : " stems") + "; peak " + Render::decibels (*mixPeak);

            if (*mixPeak > 1.0f)
                line << (options.bitDepth == 32 ? juce::String ("; warning: above 0 dBFS, it clips when played")
                                                 : "; warning: above 0 dBFS, clipped in the "
                                                       + juce::String (options.bitDepth) + "-bit file")
                     << " (lower --set output=)";

            std::printf ("%s\n", line.toRawUTF8());
        }

        // Reached only once every file is committed; any exception before it skips this call.
        outputFolder.keep();

        if (responseSummary.isNotEmpty())
            std::printf ("%s\n", responseSummary.toRawUTF8());

        return 0;
    }
}

} // namespace morvelle
