#include "EditorTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace morvelle
{

// A host opens and closes the window whenever the user likes, while audio keeps running and automation
// keeps arriving on the audio thread.

namespace
{
    using namespace editor_test;

    TEST (EditorLifecycle, OpeningAndClosingRepeatedlyWhileAudioRunsIsSafe)
    {
        ASSERT_TRUE (hasDisplay()) << "run under xvfb-run";

        constexpr int blockSize = 256;
        TalvoriAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> finite { true };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);

            while (running)
            {
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);

                // Automation as a host delivers it: on the audio thread, between blocks. The type
                // reaches the open editor's knob and repaints it; the channel reaches the list.
                const auto block = blocks.load();
                setParameter (processor, typeID, (float) (block % 5));
                setParameter (processor, channelID, (float) (block % 36));

                processor.processBlock (buffer, midi);

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            finite = false;

                ++blocks;
                std::this_thread::yield();
            }
        });

        for (int opening = 0; opening < 50; ++opening)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);

            if (editor == nullptr)
                break;

            EXPECT_EQ (processor.getActiveEditor(), editor.get());

            editor->addToDesktop (0);
            editor->setVisible (true);
            dispatchMessages (opening % 5 == 0 ? 40 : 5);

            if (opening % 10 == 0)
            {
                EXPECT_EQ (snapshot (*editor).getWidth(), 800);
            }

            // Closed with automation updates possibly still queued for its controls.
            editor.reset();
            EXPECT_EQ (processor.getActiveEditor(), nullptr);
        }

        // Let whatever the last editor left queued arrive after it has gone.
        dispatchMessages (50);

        running = false;
        audio.join();
        processor.releaseResources();

        EXPECT_GT (blocks.load(), 50);
        EXPECT_TRUE (finite);
    }
}

} // namespace morvelle
