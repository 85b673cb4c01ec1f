// Host automation, the editor and state saves change parameters on other threads
// while the audio thread processes. Run under ThreadSanitizer this shows the hand-over
// is free of data races; in any build it shows nothing breaks.
#include "Parameters.h"
#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace morvelle
{

TEST (ThreadSafety, AutomationRacesWithProcessing)
{
    TalvoriAudioProcessor processor;
    setParameter (processor, noiseID, 20.0f);
    processor.prepareToPlay (48000.0, 128);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    bool finite = true;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        while (running.load())
        {
            for (int n = 0; n < 128; ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, n, 0.5f * std::sin ((float) n * 0.03f));
            processBlock (processor, buffer);
            finite = finite && allFinite (buffer);
            ++blocks;
        }
    });

    // Two threads change parameters at once, as host automation and the editor can.
    auto automate = [&] (unsigned seed)
    {
        std::mt19937 random (seed);
        for (int i = 0; i < 3000; ++i)
        {
            const auto& facts = parameterTable[random() % parameterTable.size()];
            auto* parameter = processor.getValueTreeState().getParameter (toJuceString (facts.id));
            parameter->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
        }
    };
    std::thread automation (automate, 7u);
    std::thread editor (automate, 11u);

    for (int i = 0; i < 50; ++i)
    {
        processor.setAlignedMix (i % 3 == 0);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    automation.join();
    editor.join();
    while (blocks.load() < 200)
        std::this_thread::yield();
    running = false;
    audio.join();

    EXPECT_TRUE (finite);

    // Every ramp ends up heading for its parameter's latest value.
    auto& values = processor.getChain().smoothed;
    const std::pair<LinearSmoothedValue*, const juce::String*> ramps[] = {
        { &values.smoothedChannel, &channelID }, { &values.smoothedDrive, &driveID }, { &values.smoothedType, &typeID },
        { &values.smoothedNoise, &noiseID },     { &values.smoothedOutput, &outputID },
    };
    for (const auto& [ramp, id] : ramps)
    {
        ramp->takeRequestedTarget();
        EXPECT_EQ (ramp->getTargetValue(), processor.getValueTreeState().getRawParameterValue (*id)->load()) << *id;
    }
}

} // namespace morvelle
