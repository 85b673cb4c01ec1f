// The plug-in's run, as an LV2 host calls it on its audio thread, never allocates: not
// while parameters arrive as patch:Set messages, nor while the settings they choose
// (oversampling among them) take effect, nor when a host re-activates it.
#include "AllocationCounter.h"
#include "LilvHost.h"

#include <gtest/gtest.h>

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

    // A block longer than the host promised makes JUCE's client grow its buffer: the
    // counter must see that allocation inside the plug-in.
    std::vector<float> audio (4096);
    const float* inputs[] = { audio.data(), audio.data() };
    std::vector<float> outLeft (4096), outRight (4096);
    float* outputs[] = { outLeft.data(), outRight.data() };
    instance.run (inputs, outputs, 4096);
    EXPECT_GT (allocations, 0);
}

} // namespace morvelle
