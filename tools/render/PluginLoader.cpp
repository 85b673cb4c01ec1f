#include "PluginLoader.h"

#include "HostedPlugin.h"
#include "ParameterSettings.h"
#include "PluginState.h"
#include "RenderError.h"

namespace PluginLoader
{
    namespace
    {
        const juce::File builtBundle { MORVELLE_RENDER_DEFAULT_BUNDLE };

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
    }

    juce::String defaultBundleDescription()
    {
        return "  " + builtBundle.getFullPathName() + " (as built)\n  "
               + HostedPlugin::installedBundle().getFullPathName() + " (installed)\n";
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const RenderOptions& options, double sampleRate)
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
        return instance;
    }

    void configure (juce::AudioPluginInstance& instance,
                    const RenderOptions& options,
                    int numChannels,
                    double sampleRate,
                    const std::vector<RenderOptions::Setting>& settings)
    {
        // Buses can only change while the plug-in is not prepared, and preparing again
        // clears its filters and restarts its ramps.
        instance.releaseResources();

        const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);

        if (! instance.setBusesLayout (buses))
            throw RenderError ("the plug-in refuses " + juce::String (numChannels == 1 ? "mono" : "stereo")
                               + " input and output");

        if (options.stateToLoad.has_value())
            PluginState::load (instance, *options.stateToLoad);

        ParameterSettings::apply (instance, settings);
        instance.prepareToPlay (sampleRate, options.blockSize);
    }
}
