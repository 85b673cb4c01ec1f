#include "PluginLoader.h"

#include "HostedPlugin.h"
#include "ParameterSettings.h"
#include "PluginState.h"
#include "RenderError.h"

#include <filesystem>
#include <vector>

namespace morvelle
{

namespace PluginLoader
{
    namespace
    {
        // The folder this program runs from, symbolic links resolved.
        std::filesystem::path programFolder()
        {
            std::error_code error;
            const auto program = std::filesystem::read_symlink ("/proc/self/exe", error);
            return error ? std::filesystem::path() : program.parent_path();
        }

        // Without --plugin: the program in its build folder loads the bundle built with it;
        // an installed one loads the bundle installed beside it (<prefix>/lib/vst3 for
        // <prefix>/bin), so that every copy of it finds its own. Then ~/.vst3.
        std::vector<juce::File> defaultBundles()
        {
            const auto folder = programFolder();
            std::error_code error;
            const auto inBuildFolder = std::filesystem::equivalent (folder, MORVELLE_RENDER_BUILD_FOLDER, error);

            const auto besideProgram = inBuildFolder
                                           ? juce::File (MORVELLE_RENDER_BUILT_BUNDLE)
                                           : juce::File (folder.string()).getChildFile (MORVELLE_RENDER_INSTALLED_BUNDLE);
            return { besideProgram, HostedPlugin::installedBundle() };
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

            const auto candidates = defaultBundles();

            for (const auto& candidate : candidates)
                if (holdsModule (candidate))
                    return candidate;

            throw RenderError ("no plug-in bundle found: looked for " + candidates[0].getFullPathName() + " and "
                               + candidates[1].getFullPathName()
                               + " (install it with scripts/install.sh or give --plugin PATH)");
        }
    }

    juce::String defaultBundleDescription()
    {
        // The same text wherever the program runs from: the manual page is made from it.
        return "  the bundle built with this program, when it runs from its build folder;\n"
               "  " MORVELLE_RENDER_INSTALLED_BUNDLE " from this program's folder (installed);\n"
               "  ~/.vst3/Morvelle Analog Console.vst3 (scripts/install.sh puts it there).\n";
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

        if (options.alignedMix)
            PluginState::setAlignedMix (instance, true);

        instance.prepareToPlay (sampleRate, options.blockSize);
    }
}

} // namespace morvelle
