// Console groups as a host sees them, through JUCE's VST3 and LV2 hosting under Xvfb: instances
// join their group from a saved state, a knob turned with the mouse in one editor reaches the
// others with gestures the host hears, and automation stays in its instance. The aligned mix,
// which rides on the state as the group does, likewise.
#include "FakePointer.h"
#include "FramedState.h"
#include "HostState.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace morvelle
{

namespace
{
    using Instance = std::unique_ptr<juce::AudioPluginInstance>;

    void runMessageLoopFor (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    float valueOf (juce::AudioPluginInstance& instance, const juce::String& name) { return parameterNamed (instance, name)->getValue(); }

    void processOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    // The plug-in's own block in a component state, with `attribute` (" group=\"3\"") on its root.
    juce::MemoryBlock withRootAttribute (const juce::MemoryBlock& component, const juce::String& attribute)
    {
        const auto* bytes = static_cast<const char*> (component.getData());
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto text = juce::String::fromUTF8 (bytes + 8, length).replace ("<PARAMETERS>", "<PARAMETERS" + attribute + ">");
        return framedState (text.toStdString());
    }

    juce::String ownTextOf (const juce::MemoryBlock& component)
    {
        const auto* bytes = static_cast<const char*> (component.getData());
        return juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    }

    // Gestures and changes of one parameter as the host hears them.
    struct HeardByHost : juce::AudioProcessorParameter::Listener
    {
        explicit HeardByHost (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~HeardByHost() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? starts : ends); }

        juce::AudioProcessorParameter& parameter;
        std::atomic<int> changes { 0 }, starts { 0 }, ends { 0 };
    };

    // The type knob of an editor shown by the host, dragged upward with the mouse.
    void dragTypeKnobUp (juce::Component& shownEditor, int pixels)
    {
        const auto knob = shownEditor.getScreenPosition() + juce::Point<int> (85, 321);
        FakePointer::moveTo (knob.x, knob.y);
        runMessageLoopFor (150);
        FakePointer::press();
        runMessageLoopFor (100);
        for (int step = 1; step <= 20; ++step)
        {
            FakePointer::moveTo (knob.x, knob.y - pixels * step / 20);
            runMessageLoopFor (30);
        }
        FakePointer::release();
        runMessageLoopFor (400);
    }

    struct Format
    {
        const char* name;
        std::function<Instance (juce::String&)> load;
        // Restores `instance` as a host restores a project in which its state had `attribute`
        // (" group=\"3\"") on its root.
        std::function<void (juce::AudioPluginInstance&, const juce::String& attribute)> restoreWithRootAttribute;
        // The text of the plug-in's own block in what the host saves.
        std::function<juce::String (juce::AudioPluginInstance&)> savedText;
        // LV2 carries gestures only from a plug-in's open window (the UI's touch feature), and the
        // members that take a change have none open: their host hears the change alone.
        bool hostHearsMembersGestures;
    };

    const Format vst3 {
        "VST3",
        [] (juce::String& error) { return HostedPlugin::load (juce::File (MORVELLE_VST3_BUNDLE).getLinkedTarget(), 48000.0, 512, error); },
        [] (juce::AudioPluginInstance& instance, const juce::String& attribute)
        {
            const auto state = HostState::forComponent (withRootAttribute (HostState::componentOf (instance), attribute));
            instance.setStateInformation (state.getData(), (int) state.getSize());
        },
        [] (juce::AudioPluginInstance& instance) { return ownTextOf (HostState::componentOf (instance)); },
        true
    };

    // JUCE's LV2 host keeps a Turtle document in which the plug-in's block is one literal, in
    // JUCE's base64 form.
    juce::Range<int> blockLiteralIn (const juce::String& turtle)
    {
        const auto start = turtle.indexOfChar (turtle.indexOf ("StateString"), '"') + 1;
        return { start, turtle.indexOfChar (start, '"') };
    }

    juce::MemoryBlock lv2BlockOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock saved, block;
        instance.getStateInformation (saved);
        block.fromBase64Encoding (saved.toString().substring (blockLiteralIn (saved.toString()).getStart(),
                                                              blockLiteralIn (saved.toString()).getEnd()));
        return block;
    }

    const Format lv2 {
        "LV2",
        [] (juce::String& error) { return HostedPlugin::loadLv2 (MORVELLE_LV2_URI, juce::File (MORVELLE_LV2_BUNDLE_FOLDER), 48000.0, 512, error); },
        [] (juce::AudioPluginInstance& instance, const juce::String& attribute)
        {
            juce::MemoryBlock saved;
            instance.getStateInformation (saved);
            auto turtle = saved.toString();
            turtle = turtle.replaceSection (blockLiteralIn (turtle).getStart(), blockLiteralIn (turtle).getLength(),
                                            withRootAttribute (lv2BlockOf (instance), attribute).toBase64Encoding());
            instance.setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
        },
        [] (juce::AudioPluginInstance& instance) { return ownTextOf (lv2BlockOf (instance)); },
        false
    };

    class GroupsThroughTheHost : public ::testing::TestWithParam<const Format*>
    {
    protected:
        // JUCE's LV2 hosting also reads ~/.lv2, where an installed copy may be.
        static void SetUpTestSuite()
        {
            emptyHome = std::make_unique<juce::TemporaryFile>();
            emptyHome->getFile().createDirectory();
            setenv ("HOME", emptyHome->getFile().getFullPathName().toRawUTF8(), 1);
        }

        static void TearDownTestSuite() { emptyHome.reset(); }

        Instance load()
        {
            juce::String error;
            auto instance = GetParam()->load (error);
            EXPECT_NE (instance, nullptr) << GetParam()->name << ": " << error;
            return instance;
        }

        static inline std::unique_ptr<juce::TemporaryFile> emptyHome;
    };
}

TEST_P (GroupsThroughTheHost, EditorTurnOfTheTypeKnobReachesTheGroupAndAutomationStaysPut)
{
    ASSERT_TRUE (FakePointer::isAvailable()) << "the X server has no XTest extension";
    const auto& format = *GetParam();

    // Three instances, each with its own channel pair and output, saved in group 4 and reopened.
    std::vector<Instance> instances;
    for (int i = 0; i < 3; ++i)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        parameterNamed (*instance, "Channel")->setValueNotifyingHost ((float) (i + 1) / 35.0f);
        parameterNamed (*instance, "Output")->setValueNotifyingHost (0.1f * (float) (i + 1));
        processOneBlock (*instance);
        runMessageLoopFor (50);
        format.restoreWithRootAttribute (*instance, " group=\"4\"");
        processOneBlock (*instance);
        instances.push_back (std::move (instance));
    }
    runMessageLoopFor (100);
    auto &first = *instances[0], &second = *instances[1], &third = *instances[2];
    ASSERT_EQ (valueOf (first, "Type"), 0.0f);
    EXPECT_TRUE (format.savedText (first).contains ("<PARAMETERS group=\"4\">")) << format.savedText (first);

    HeardByHost secondType (*parameterNamed (second, "Type")), thirdType (*parameterNamed (third, "Type"));

    std::unique_ptr<juce::AudioProcessorEditor> editor (first.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("host", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);
    runMessageLoopFor (500);

    dragTypeKnobUp (*editor, 200);

    // An LV2 plug-in tells its host of changes through its output port, in the blocks it runs.
    for (auto& instance : instances)
        processOneBlock (*instance);
    runMessageLoopFor (200);

    const auto turned = valueOf (first, "Type");
    EXPECT_GT (turned, 0.0f) << "the drag did not reach the knob";
    EXPECT_EQ (valueOf (second, "Type"), turned);
    EXPECT_EQ (valueOf (third, "Type"), turned);
    for (auto* heard : { &secondType, &thirdType })
    {
        EXPECT_GE (heard->changes.load(), 1);
        EXPECT_EQ (heard->starts.load(), heard->ends.load());
        if (format.hostHearsMembersGestures)
        {
            EXPECT_GE (heard->starts.load(), 1);
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (valueOf (*instances[(size_t) i], "Channel"), (float) (i + 1) / 35.0f, 1.0e-6f);
        EXPECT_NEAR (valueOf (*instances[(size_t) i], "Output"), 0.1f * (float) (i + 1), 1.0e-2f);
    }

    // Automation of one member: a value set without a gesture.
    const auto startsBefore = thirdType.starts.load();
    parameterNamed (second, "Type")->setValueNotifyingHost (0.0f);
    processOneBlock (second);
    runMessageLoopFor (300);
    EXPECT_EQ (valueOf (second, "Type"), 0.0f);
    EXPECT_EQ (valueOf (first, "Type"), turned);
    EXPECT_EQ (valueOf (third, "Type"), turned);
    EXPECT_EQ (thirdType.starts.load(), startsBefore);

    window.clearContentComponent();
    editor.reset();
    runMessageLoopFor (50);

    // What the host saves reopens with the group, byte for byte.
    const auto saved = format.savedText (first);
    EXPECT_TRUE (saved.contains ("<PARAMETERS group=\"4\">")) << saved;
    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    juce::MemoryBlock hostState;
    first.getStateInformation (hostState);
    reopened->setStateInformation (hostState.getData(), (int) hostState.getSize());
    runMessageLoopFor (50);
    EXPECT_EQ (format.savedText (*reopened), saved);
}

// The aligned mix as a host carries it: a project saved with it on reopens with it on (the
// dry copy changes what a half-wet 16x blend sounds like), and is saved again as it came.
TEST_P (GroupsThroughTheHost, AlignedMixReopensWithTheProjectThatSavedIt)
{
    const auto& format = *GetParam();
    const auto render = [] (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            for (int n = 0; n < 512; ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, n, 0.3f * std::sin (0.4f * (float) (n + 512 * block) + (float) c));
            instance.processBlock (buffer, midi);
        }
        return buffer;
    };
    const auto play = [&] (const juce::String& attribute)
    {
        auto instance = load();
        parameterNamed (*instance, "Oversample")->setValueNotifyingHost (1.0f);
        parameterNamed (*instance, "Mix")->setValueNotifyingHost (0.5f);
        parameterNamed (*instance, "Noise")->setValueNotifyingHost (0.0f);
        processOneBlock (*instance);
        format.restoreWithRootAttribute (*instance, attribute);
        runMessageLoopFor (50);
        instance->releaseResources();
        instance->prepareToPlay (48000.0, 512);
        return std::pair { format.savedText (*instance), render (*instance) };
    };

    const auto [plainText, plain] = play ("");
    const auto [alignedText, aligned] = play (" alignedMix=\"1\"");
    EXPECT_FALSE (plainText.contains ("alignedMix")) << plainText;
    EXPECT_TRUE (alignedText.contains ("<PARAMETERS alignedMix=\"1\">")) << alignedText;
    EXPECT_EQ (alignedText.replace (" alignedMix=\"1\"", ""), plainText);

    float difference = 0.0f;
    for (int n = 0; n < 512; ++n)
        difference = std::max (difference, std::abs (aligned.getSample (0, n) - plain.getSample (0, n)));
    EXPECT_GT (difference, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (EitherFormat, GroupsThroughTheHost, ::testing::Values (&vst3, &lv2),
                          [] (const auto& instantiation) { return std::string (instantiation.param->name); });

} // namespace morvelle
