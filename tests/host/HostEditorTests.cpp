// The editor as a host opens it: through JUCE's VST3 and LV2 hosting, under Xvfb.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvelle
{

namespace
{
    // Lets the plug-in's window and the host's embedding settle.
    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    struct Format
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioPluginInstance> (juce::String&)> load;
    };

    const Format formats[] = {
        { "VST3",
          [] (juce::String& error)
          { return HostedPlugin::load (juce::File (MORVELLE_VST3_BUNDLE).getLinkedTarget(), 48000.0, 512, error); } },
        { "LV2",
          [] (juce::String& error)
          { return HostedPlugin::loadLv2 (MORVELLE_LV2_URI, juce::File (MORVELLE_LV2_BUNDLE_FOLDER), 48000.0, 512, error); } },
    };
}

TEST (HostEditor, OpensAtItsFixedSizeAndClosesInEitherFormat)
{
    // JUCE's LV2 hosting also reads ~/.lv2, where an installed copy may be.
    const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);

    for (const auto& format : formats)
    {
        juce::String error;
        auto plugin = format.load (error);
        ASSERT_NE (plugin, nullptr) << format.name << ": " << error;

        // Twice, as a user closes the window and opens it again.
        for (int round = 0; round < 2; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << format.name;

            juce::DocumentWindow window ("host", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            runMessageLoopFor (300);

            EXPECT_EQ (editor->getWidth(), 800) << format.name;
            EXPECT_EQ (editor->getHeight(), 400) << format.name;
            EXPECT_FALSE (editor->isResizable()) << format.name;

            window.clearContentComponent();
            editor.reset();
            runMessageLoopFor (50);
        }
        EXPECT_EQ (plugin->getActiveEditor(), nullptr) << format.name;
    }
}

} // namespace morvelle
