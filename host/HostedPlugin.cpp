/*
 * Loads the built plug-in bundles through JUCE's VST3 and LV2 hosting. A scan yields plug-in
 * descriptions, the first is instantiated and, only if that succeeds, prepared for the given
 * sample rate and block size. Each failure returns nullptr with error set, either here or by
 * createInstanceFromDescription.
 */
#include "HostedPlugin.h"

namespace morvelle
{

namespace HostedPlugin
{
    juce::File installedBundle()
    {
        // The path is built from the home directory whether or not the bundle exists there; load
        // is where a missing bundle is caught.
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".vst3")
            .getChildFile ("Morvelle Analog Console.vst3");
    }

    juce::OwnedArray<juce::PluginDescription> scan (const juce::File& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        juce::VST3PluginFormat format;
        // Fills descriptions with every plug-in type JUCE's VST3 format reports for the bundle; a
        // path holding none leaves it empty.
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());
        return descriptions;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error)
    {
        // A missing or non-directory path fails with its own message before any scan is tried.
        if (! bundle.isDirectory())
        {
            error = "no plug-in bundle at " + bundle.getFullPathName();
            return {};
        }

        const auto descriptions = scan (bundle);

        if (descriptions.isEmpty())
        {
            error = "no VST3 plug-in found in " + bundle.getFullPathName();
            return {};
        }

        juce::VST3PluginFormat format;
        // Only the first description is used; when instantiation fails,
        // createInstanceFromDescription writes its own message into error.
        auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);

        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::String& uri,
                                                        const juce::File& lv2Folder,
                                                        double sampleRate,
                                                        int blockSize,
                                                        juce::String& error)
    {
        juce::LV2PluginFormat format;
        // The folder is searched recursively, and plug-ins that need asynchronous instantiation
        // are not allowed.
        format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getFullPathName()), true, false);

        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, uri);

        if (descriptions.isEmpty())
        {
            error = "no LV2 plug-in " + uri + " found in " + lv2Folder.getFullPathName();
            return {};
        }

        auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);

        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }
}

} // namespace morvelle
