// The audio thread must never allocate: every operator new that the processing thread
// makes is counted while a block is being processed.
#include "AllocationCounter.h"
#include "Parameters.h"
#include "ProcessorDriver.h"
#include "SimdPath.h"

#include <gtest/gtest.h>

namespace morvelle
{

namespace
{
    int allocationsDuring (TalvoriAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        AllocationCounter::start();
        processor.processBlock (buffer, midi);
        return AllocationCounter::stop();
    }
}

TEST (Realtime, CounterSeesAnAllocation)
{
    static int* volatile kept = nullptr; // escapes, so the allocation cannot be left out
    AllocationCounter::start();
    kept = new int (3);
    juce::HeapBlock<float> block (16);
    const auto counted = AllocationCounter::stop();
    delete kept;
    EXPECT_EQ (counted, 2);
}

TEST (Realtime, ProcessBlockNeverAllocatesAtAnyOversamplingSettingOnAnyInstructionSet)
{
    struct ForcedPath
    {
        explicit ForcedPath (SimdPath path) { SimdPaths::forceForTesting (&path); }
        ~ForcedPath() { SimdPaths::forceForTesting (nullptr); }
    };

    for (const auto path : SimdPaths::all)
    {
        if (! SimdPaths::isAvailable (path))
            continue;

        const ForcedPath forced { path };

        for (const float oversample : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
        {
        SCOPED_TRACE (testing::Message() << SimdPaths::nameOf (path) << ", setting " << oversample);
        TalvoriAudioProcessor processor;
        setParameter (processor, oversampleID, oversample);
        setParameter (processor, noiseID, 50.0f);
        processor.prepareToPlay (48000.0, 512);

        // Long enough for several noise refills; pair and type keep changing, so the
        // filters are redesigned while the ramps run.
        for (int block = 0; block < 120; ++block)
        {
            if (block % 10 == 0)
            {
                setParameter (processor, channelID, (float) ((block / 10 * 7) % 36));
                setParameter (processor, typeID, (float) (block / 10 % 5));
                setParameter (processor, driveID, (float) (block % 13));
            }

            // The aligned mix on and off, fading each time, and the factor moved under it.
            if (block % 20 == 5)
                processor.setAlignedMix (! processor.isAlignedMix());
            if (block == 60 || block == 61)
                setParameter (processor, oversampleID, (float) (((int) oversample + block - 59) % 5));

            juce::AudioBuffer<float> buffer (2, block % 3 == 0 ? 512 : 64 + block);
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (0, n, buffer.getSample (1, n) + 0.5f * std::sin ((float) n * 0.01f));

            ASSERT_EQ (allocationsDuring (processor, buffer), 0) << "block " << block;
        }
        }
    }
}

TEST (Realtime, MonoAndOversizedBlocksDoNotAllocateEither)
{
    TalvoriAudioProcessor processor;
    useChannels (processor, 1);
    setParameter (processor, oversampleID, 4.0f);
    processor.prepareToPlay (44100.0, 128);

    for (const int size : { 128, 1, 1000 })
    {
        juce::AudioBuffer<float> buffer (1, size);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        EXPECT_EQ (allocationsDuring (processor, buffer), 0) << size;
    }
}

} // namespace morvelle
