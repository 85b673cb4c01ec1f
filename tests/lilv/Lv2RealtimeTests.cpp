// The plug-in's run, as an LV2 host calls it on its audio thread, never allocates: not
// while parameters arrive as patch:Set messages, nor while the settings they choose
// (oversampling among them) take effect, nor when a host re-activates it, nor for a block
// longer than it was prepared for or than the one before, nor for a value it leaves out.
#include "AllocationCounter.h"
#include "LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvelle
{

TEST (Lv2Realtime, RunNeverAllocatesWhileParametersArrive)
{
    constexpr int blockSize = 256;
    const std::string uri = MORVELLE_LV2_URI;

    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;
    LilvHost::Instance instance (world, world.plugin (uri), urids, 48000, blockSize);
    ASSERT_NE (instance.get(), nullptr);

    int allocations = 0;
    instance.beforeRun = [] { AllocationCounter::start(); };
    instance.afterRun = [&allocations] { allocations = AllocationCounter::stop(); };

    std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);
    const float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };

    for (int block = 0; block < 150; ++block)
    {
        if (block % 10 == 0)
        {
            instance.setParameter (uri + ":channel", (float) ((block / 10 * 7) % 36));
            instance.setParameter (uri + ":type", (float) (block / 10 % 5));
            instance.setParameter (uri + ":oversample", (float) (block / 10 % 5));
            instance.setParameter (uri + ":drive", (float) (block % 13));
            instance.setParameter (uri + ":noise", (float) (block % 3) * 20.0f);
            instance.setParameter (uri + ":mix", 100.0f - (float) block / 3.0f);
        }

        for (int n = 0; n < blockSize; ++n)
            left[(size_t) n] = right[(size_t) n] = 0.5f * std::sin ((float) (block * blockSize + n) * 0.01f);

        instance.run (inputs, outputs, blockSize);
        ASSERT_EQ (allocations, 0) << "block " << block;
    }
}

// Some hosts re-activate a plug-in on their audio thread.
TEST (Lv2Realtime, ReactivationNeverAllocates)
{
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;
    LilvHost::Instance instance (world, world.plugin (MORVELLE_LV2_URI), urids, 48000, 256);
    ASSERT_NE (instance.get(), nullptr);

    std::vector<float> audio (256, 0.25f), outLeft (256), outRight (256);
    const float* inputs[] = { audio.data(), audio.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    instance.setParameter (std::string (MORVELLE_LV2_URI) + ":oversample", 4);
    instance.run (inputs, outputs, 256);

    AllocationCounter::start();
    instance.deactivate();
    instance.activate();
    EXPECT_EQ (AllocationCounter::stop(), 0);
}

// Blocks longer than the host announced, or than the plug-in prepares for whatever the
// host announced, and blocks longer than the one before.
TEST (Lv2Realtime, NoBlockLengthMakesTheRunAllocate)
{
    using Type = LilvHost::Number::Type;
    struct Case
    {
        const char* what;
        LilvHost::Number maxBlockLength;
        std::vector<int> blockSizes;
    };
    const Case cases[] = {
        { "three times the announced 512", { Type::Int, 512 }, { 1536, 1536, 1536 } },
        { "a part piece after whole ones", { Type::Int, 512 }, { 1300, 1300, 512 } },
        { "a Long past 32 bits", { Type::Long, 4294967296.0 + 64 }, { 4096, 4096 } },
        { "past the bound of INT32_MAX announced", { Type::Int, 2147483647.0 }, { 20000, 20000, 16384 } },
        { "lengths that vary within the announced 512", { Type::Int, 512 }, { 256, 512, 100, 511, 512 } },
    };
    const std::string uri = MORVELLE_LV2_URI;
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;

    for (const auto& [what, maxBlockLength, blockSizes] : cases)
    {
        LilvHost::Instance instance (world, world.plugin (uri), urids, 48000, maxBlockLength);
        ASSERT_NE (instance.get(), nullptr) << what;

        int allocations = 0;
        instance.beforeRun = [] { AllocationCounter::start(); };
        instance.afterRun = [&allocations] { allocations = AllocationCounter::stop(); };

        const auto longest = (size_t) *std::max_element (blockSizes.begin(), blockSizes.end());
        std::vector<float> audio (longest, 0.25f), outLeft (longest), outRight (longest);
        const float* inputs[] = { audio.data(), audio.data() };
        float* outputs[] = { outLeft.data(), outRight.data() };

        for (size_t block = 0; block < blockSizes.size(); ++block)
        {
            instance.setParameter (uri + ":oversample", (float) (block % 4 + 1));
            instance.setParameter (uri + ":mix", 50.0f + (float) block);
            instance.run (inputs, outputs, blockSizes[block]);
            EXPECT_EQ (allocations, 0) << what << ", block " << block;
        }
    }
}

// Values that are no finite float are left out of what the framework reads, in a copy
// of the host's events made without allocating.
TEST (Lv2Realtime, UnusableParameterValuesNeverAllocate)
{
    const std::string uri = MORVELLE_LV2_URI;
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;
    LilvHost::Instance instance (world, world.plugin (uri), urids, 48000, 256);
    ASSERT_NE (instance.get(), nullptr);

    int allocations = 0;
    instance.beforeRun = [] { AllocationCounter::start(); };
    instance.afterRun = [&allocations] { allocations = AllocationCounter::stop(); };

    std::vector<float> audio (768, 0.25f), outLeft (768), outRight (768);
    const float* inputs[] = { audio.data(), audio.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };

    using Type = LilvHost::Number::Type;
    for (const auto type : { Type::Float, Type::Double })
        for (const auto frames : { 256, 768 })
        {
            for (const auto* id : { "channel", "drive", "type", "noise", "output", "oversample", "mix" })
            {
                instance.setParameter (uri + ":" + id, LilvHost::Number { type, std::nan ("") });
                instance.setParameter (uri + ":mix", 70.0f);
            }
            instance.run (inputs, outputs, frames);
            EXPECT_EQ (allocations, 0) << frames << " frames";
        }
}

// A host cannot catch what a plug-in throws: a request for memory that fails while the
// plug-in prepares (for 16384 frames, its oversamplers ask for more than 1 MB at once)
// refuses the instance.
TEST (Lv2Realtime, AFailedAllocationInInstantiateRefusesTheInstance)
{
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;

    AllocationCounter::start();
    AllocationCounter::failRequestsAbove (1 << 20);
    LilvHost::Instance instance (world, world.plugin (MORVELLE_LV2_URI), urids, 48000, 16384);
    AllocationCounter::stop();
    EXPECT_EQ (instance.get(), nullptr);
}

TEST (Lv2Realtime, CounterSeesAnAllocationInTheRun)
{
    LilvHost::World world (MORVELLE_LV2_BUNDLE_FOLDER);
    LilvHost::UridMap urids;
    LilvHost::Instance instance (world, world.plugin (MORVELLE_LV2_URI), urids, 48000, 64);
    ASSERT_NE (instance.get(), nullptr);

    int allocations = 0;
    instance.beforeRun = [] { AllocationCounter::start(); };
    instance.afterRun = [&allocations] { allocations = AllocationCounter::stop(); };

    // JUCE's client keeps 8 KB for the block's MIDI and grows it for more: a 16 KB system
    // exclusive message makes it allocate, and the counter must see that inside the plug-in.
    std::vector<uint8_t> sysex (16384, 0x10);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    instance.sendEvent (LV2_MIDI__MidiEvent, sysex);

    std::vector<float> audio (64);
    const float* inputs[] = { audio.data(), audio.data() };
    std::vector<float> outLeft (64), outRight (64);
    float* outputs[] = { outLeft.data(), outRight.data() };
    instance.run (inputs, outputs, 64);
    EXPECT_GT (allocations, 0);
}

} // namespace morvelle
