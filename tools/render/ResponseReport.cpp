/*
 * Measures the frequency response of the hosted instance once for each requested channel pair, or
 * once with the plain settings when no pair is given, and writes every curve into one file. The
 * local lambda configures the instance in stereo at the response rate, measures it and keeps each
 * curve beside its label, so `curves` and `pairTexts` stay index-aligned. The title and the shape
 * text come from the instance's description and from the first curve, and are rewritten when there
 * are several curves.
 */
#include "ResponseReport.h"

#include "PluginLoader.h"
#include "PluginState.h"
#include "Render.h"
#include "Response.h"
#include "ResponsePlot.h"

namespace morvelle
{

namespace ResponseReport
{
    juce::String write (const RenderOptions& options,
                        juce::AudioPluginInstance& instance,
                        const std::vector<int>& pairs,
                        const juce::File& file,
                        const std::atomic<bool>& interrupted)
    {
        const auto rate = options.responseRate;
        const auto frequencies = Response::frequencies (rate);
        std::vector<Response::Curve> curves;
        juce::StringArray pairTexts;

        // The interruption check runs before each configure, so a cancel takes effect between
        // curves, never in the middle of a measurement.
        auto measure = [&] (const std::vector<RenderOptions::Setting>& settings)
        {
            if (interrupted.load())
                throw Render::Cancelled();

            PluginLoader::configure (instance, options, 2, rate, settings);
            curves.push_back (Response::measure (instance, rate, options.blockSize, frequencies));
            pairTexts.add (curves.back().label);
        };

        // With no pairs exactly one curve is measured, so `curves.front()` below always exists.
        if (pairs.empty())
            measure (options.settings);

        for (const auto pair : pairs)
        {
            auto settings = options.settings;
            // The pair is added after the user's own settings, as one more "channel" setting.
            settings.push_back ({ "channel", juce::String (pair) });
            measure (settings);
        }

        // "pair 5 | 6, type A, drive 6.00 dB" for one curve; for several, the pairs' span.
        auto title = Response::describeSettings (instance);

        // With four curves labelled "1 | 2" to "7 | 8", the title becomes "pairs 1 | 2 to 7 | 8 (4
        // pairs), " followed by whatever the description has after its first ", ", which drops the
        // single pair's part.
        if (curves.size() > 1)
            title = "pairs " + pairTexts[0] + " to " + pairTexts[pairTexts.size() - 1] + " ("
                    + juce::String ((int) curves.size()) + " pairs), " + title.fromFirstOccurrenceOf (", ", false, false);

        jassert (options.response.has_value());
        const auto alignedMix = PluginState::isAlignedMix (instance);

        if (options.response->hasFileExtension ("png"))
            ResponsePlot::writePng (file, { title, Response::describeConditions (instance, rate, alignedMix) }, rate, frequencies,
                                    curves);
        else
            Response::writeCsv (file, frequencies, curves);

        // The shape is described from the first curve only; with several curves, its text from ";
        // left" on is replaced by a note that each pair has a curve.
        auto shape = Response::describeCurve (frequencies, curves.front(), rate);

        if (curves.size() > 1)
            shape = shape.upToFirstOccurrenceOf ("; left", false, false) + ", a curve for each pair";

        return "Wrote the response of " + title + " to " + options.response->getFullPathName() + ": " + shape
               + "; measured at " + juce::String (juce::roundToInt (rate)) + " Hz with noise 0"
               + (alignedMix ? " and the aligned mix on" : "");
    }
}

} // namespace morvelle
