// The LV2 build loaded through JUCE's own LV2 hosting, side by side with the VST3 build
// through its VST3 hosting: what either kind of host sees must be the same plug-in.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvelle
{

namespace
{
    const juce::File vst3Bundle { juce::File (MORVELLE_VST3_BUNDLE).getLinkedTarget() };
    const juce::File lv2Folder { MORVELLE_LV2_BUNDLE_FOLDER };
    const juce::String lv2Uri { MORVELLE_LV2_URI };

    class Lv2ThroughJuce : public ::testing::Test
    {
    protected:
        // JUCE's LV2 hosting also reads ~/.lv2, where an installed copy may be: an empty
        // home keeps the test to the build's bundle.
        static void SetUpTestSuite()
        {
            emptyHome = std::make_unique<juce::TemporaryFile>();
            emptyHome->getFile().createDirectory();
            const char* home = std::getenv ("HOME");
            previousHome = home != nullptr ? home : "";
            setenv ("HOME", emptyHome->getFile().getFullPathName().toRawUTF8(), 1);
        }

        static void TearDownTestSuite()
        {
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            emptyHome->getFile().deleteRecursively();
            emptyHome.reset();
        }

        static std::unique_ptr<juce::AudioPluginInstance> loadLv2()
        {
            juce::String error;
            auto instance = HostedPlugin::loadLv2 (lv2Uri, lv2Folder, 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        static std::unique_ptr<juce::AudioPluginInstance> loadVst3()
        {
            juce::String error;
            auto instance = HostedPlugin::load (vst3Bundle, 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        static inline std::unique_ptr<juce::TemporaryFile> emptyHome;
        static inline juce::String previousHome;
    };

    void fillWithTestSignal (juce::AudioBuffer<float>& buffer, int blockIndex)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto n = blockIndex * buffer.getNumSamples() + i;
                buffer.setSample (channel, i, 0.5f * std::sin (0.013f * (float) n * (float) (channel + 1)) + 0.02f * std::sin (1.7f * (float) n));
            }
    }
}

TEST_F (Lv2ThroughJuce, FindsTheEffectWithItsNameAndBuses)
{
    auto lv2 = loadLv2();
    ASSERT_NE (lv2, nullptr);
    const auto description = lv2->getPluginDescription();

    EXPECT_EQ (description.name, "Morvelle Analog Console");
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.manufacturerName, "Morvelle Audio");
    EXPECT_EQ (description.fileOrIdentifier, lv2Uri);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (lv2->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (lv2->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (lv2->getLatencySamples(), 0);
    EXPECT_FALSE (lv2->acceptsMidi());
}

TEST_F (Lv2ThroughJuce, ParametersSoundAndStateMatchTheVst3)
{
    auto lv2 = loadLv2();
    auto vst3 = loadVst3();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // LV2 gives parameters no order, and JUCE's LV2 hosting puts the bypass of the
    // "enabled" port first; so the parameters are matched by name. The VST3 ends with its bypass.
    const auto& vst3Parameters = vst3->getParameters();
    ASSERT_EQ (vst3Parameters.size(), 8);
    ASSERT_EQ (lv2->getParameters().size(), 8);
    EXPECT_EQ (lv2->getBypassParameter(), lv2->getParameters()[0]);

    std::vector<juce::AudioProcessorParameter*> lv2Parameters;
    for (int i = 0; i < 7; ++i)
    {
        const auto name = vst3Parameters[i]->getName (100);
        auto* const* match = std::find_if (lv2->getParameters().begin(), lv2->getParameters().end(),
                                           [&] (auto* p) { return p->getName (100) == name; });
        ASSERT_NE (match, lv2->getParameters().end()) << name;
        lv2Parameters.push_back (*match);
        EXPECT_EQ ((*match)->getDefaultValue(), vst3Parameters[i]->getDefaultValue()) << name;
    }

    // The channel pair sits at the same places in both. JUCE's LV2 hosting lists a
    // parameter's labels only when it carries lv2:enumeration, which LV2 gives to ports
    // alone: through it the pair reads as its number, 0 to 35 (the labels stay in the
    // bundle as scale points, tests/lv2).
    EXPECT_EQ (vst3Parameters[0]->getNumSteps(), 36);
    for (const auto pair : { 0, 9, 17, 35 })
        EXPECT_EQ (lv2Parameters[0]->getText ((float) pair / 35.0f, 100).getFloatValue(), (float) pair);

    // The same normalised settings through either host sound the same.
    const float settings[] = { 17.0f / 35.0f, 0.75f, 0.5f, 0.0f, 0.8f, 0.75f, 0.6f };
    for (int i = 0; i < 7; ++i)
    {
        lv2Parameters[(size_t) i]->setValueNotifyingHost (settings[i]);
        vst3Parameters[i]->setValueNotifyingHost (settings[i]);
    }

    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> fromLv2 (2, 512), fromVst3 (2, 512);
        fillWithTestSignal (fromLv2, block);
        fillWithTestSignal (fromVst3, block);
        lv2->processBlock (fromLv2, midi);
        vst3->processBlock (fromVst3, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (fromLv2.getSample (channel, i), fromVst3.getSample (channel, i), 1.0e-6f)
                    << "block " << block << ", channel " << channel << ", sample " << i;
    }

    // The state a JUCE-based LV2 host keeps restores into a fresh instance.
    juce::MemoryBlock saved;
    lv2->getStateInformation (saved);
    auto fresh = loadLv2();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    // The restored values reach the host in the plug-in's notifications, with the next block.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    fresh->processBlock (silence, midi);
    for (int i = 0; i < 7; ++i)
    {
        const auto index = lv2Parameters[(size_t) i]->getParameterIndex();
        EXPECT_NEAR (fresh->getParameters()[index]->getValue(), settings[i], 1.0e-6f) << lv2Parameters[(size_t) i]->getName (100);
    }
}

} // namespace morvelle
