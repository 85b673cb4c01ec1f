/*
 * Checks a console render's stems and destinations before anything is written. inspectStems opens
 * each input once to record its channels, rate and length, and gives it a .wav output in the
 * output folder. It refuses mixed sample rates, or two inputs that map to one output. checkOutputs
 * then checks those outputs, together with any mix or response file. settingsFor adds a stem's own
 * pair to the shared settings.
 */
#include "ConsoleStems.h"

#include "InputFile.h"
#include "OutputChecks.h"
#include "RenderError.h"

namespace morvelle
{

namespace ConsoleRender
{
    std::vector<Stem> inspectStems (const RenderOptions& options)
    {
        std::vector<Stem> stems;

        for (const auto& input : options.stems)
        {
            const auto opened = openInput (input);

            Stem stem;
            stem.input = input;
            stem.note = shortfallNote (input, opened);
            stem.numChannels = (int) opened.reader->numChannels;
            stem.sampleRate = opened.reader->sampleRate;
            stem.length = opened.length;
            stem.output = options.outputFolder->getChildFile (input.getFileNameWithoutExtension() + ".wav");

            // Every stem is compared with the first, so a differing rate is refused as soon as it
            // is read: a 44100 Hz first stem followed by a 48000 Hz second throws on the second.
            if (! stems.empty() && stem.sampleRate != stems.front().sampleRate)
                throw RenderError ("the stems have different sample rates: " + stems.front().input.getFullPathName()
                                   + " is at " + juce::String (stems.front().sampleRate) + " Hz, "
                                   + input.getFullPathName() + " at " + juce::String (stem.sampleRate)
                                   + " Hz; convert them to one rate first");

            // An output keeps only the input's base name, so "kick.aif" and "kick.flac" would both
            // become "kick.wav".
            for (const auto& other : stems)
                if (other.output == stem.output)
                    throw RenderError (other.input.getFullPathName() + " and " + input.getFullPathName()
                                       + " would both be written to " + stem.output.getFullPathName()
                                       + "; rename one of them");

            stems.push_back (std::move (stem));
        }

        return stems;
    }

    void checkOutputs (const RenderOptions& options, const std::vector<Stem>& stems)
    {
        const auto& folder = *options.outputFolder;

        // A file already standing at the folder's path means the folder can never be made, so this
        // is refused before any output is checked.
        if (folder.existsAsFile())
            throw RenderError ("cannot create the folder " + folder.getFullPathName() + ": a file has that name");

        for (const auto& stem : stems)
            OutputChecks::check (stem.output, "output", options, options.stems);

        if (options.mix.has_value())
        {
            if (! options.mix->hasFileExtension ("wav"))
                throw RenderError ("the mix " + options.mix->getFullPathName()
                                   + " must be a .wav file (WAV is the only output format)");

            // This collision check runs before the general check, so a mix that clashes with a
            // stem is reported as such.
            for (const auto& stem : stems)
                if (OutputChecks::sameFile (*options.mix, stem.output))
                    throw RenderError ("the mix " + options.mix->getFullPathName() + " is the output of "
                                       + stem.input.getFullPathName() + "; choose another name");

            OutputChecks::check (*options.mix, "mix", options, options.stems);
        }

        // Being .csv or .png, it is never one of the .wav files written here.
        if (options.response.has_value())
            OutputChecks::check (*options.response, "response file", options, options.stems);
    }

    std::vector<RenderOptions::Setting> settingsFor (const RenderOptions& options, const Stem& stem)
    {
        // The copy leaves options untouched, and the stem's "channel" setting comes after all the
        // common ones.
        auto settings = options.settings;
        settings.push_back ({ "channel", juce::String (stem.pair) });
        return settings;
    }
}

} // namespace morvelle
