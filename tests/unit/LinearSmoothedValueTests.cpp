/*
 * Checks the linear ramp on its own and as the processor drives it. A ramp takes a fixed number of
 * equal steps from its current value to its target. It restarts a full ramp on any target that is
 * not approximatelyEqual to the last one, and it jumps while its length is zero. The processor
 * sets that length in prepareToPlay from the sample rate and restarts every smoothed value from
 * zero toward its parameter there. It ignores non-positive rates and moves targets when parameters
 * change.
 */
#include "LinearSmoothedValue.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvelle
{

namespace
{
    // Each getNextValue call advances one step, so the vector is the ramp sample by sample.
    std::vector<float> steps (LinearSmoothedValue& value, int count)
    {
        std::vector<float> values;
        for (int i = 0; i < count; ++i)
            values.push_back (value.getNextValue());
        return values;
    }
}

// At 1.0 one epsilon is about 1.19e-7, so the next float passes and 3e-7 does not. At 1000 the
// tolerance scales to about 1.2e-4, so the next float, 6.1e-5 away, passes and 1000.001 fails.
// Near zero, 1e-39 lies under the smallest normal, about 1.18e-38, and counts as equal, while
// 1e-37 does not. Infinity equals itself and NaN equals nothing.
TEST (ApproximatelyEqual, ToleratesOneEpsilonRelativeOrTheSmallestNormal)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float a, b;
        bool equal;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, true },
        { 1.0f, std::nextafter (1.0f, 2.0f), true },
        { 1.0f, 1.0f + 3.0e-7f, false },
        { 0.0f, 1.0e-39f, true }, // below the smallest normal float
        { 0.0f, 1.0e-37f, false },
        { 1000.0f, std::nextafter (1000.0f, 2000.0f), true },
        { 1000.0f, 1000.001f, false },
        { inf, inf, true },
        { inf, 1.0e38f, false },
        { nan, nan, false },
        { nan, 0.0f, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinearSmoothedValue::approximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST (LinearSmoothedValue, RampsLinearlyAndLandsExactlyOnTheTarget)
{
    LinearSmoothedValue value;
    // Eight steps toward 12 are 12 / 8 = 1.5 each; the eighth lands on 12 exactly and later calls
    // hold it there.
    value.restartFromZero (8);
    value.setTargetValue (12.0f);

    const std::vector<float> expected { 1.5f, 3.0f, 4.5f, 6.0f, 7.5f, 9.0f, 10.5f, 12.0f, 12.0f, 12.0f };
    EXPECT_EQ (steps (value, 10), expected);
}

TEST (LinearSmoothedValue, NewTargetRestartsAFullRampFromTheCurrentValue)
{
    LinearSmoothedValue value;
    value.restartFromZero (4);
    value.setTargetValue (8.0f);
    EXPECT_EQ (steps (value, 2), (std::vector<float> { 2.0f, 4.0f }));

    // From the current 4.0, a new full four-step ramp down to 0 takes steps of 1.
    value.setTargetValue (0.0f);
    EXPECT_EQ (steps (value, 5), (std::vector<float> { 3.0f, 2.0f, 1.0f, 0.0f, 0.0f }));
}

TEST (LinearSmoothedValue, TargetWithinToleranceLeavesARunningRampAlone)
{
    LinearSmoothedValue value;
    value.restartFromZero (4);
    value.setTargetValue (8.0f);
    value.getNextValue();

    // One float above 8 is within tolerance, so the ramp keeps its step of 2 instead of restarting
    // from 2.
    value.setTargetValue (std::nextafter (8.0f, 9.0f));
    EXPECT_EQ (steps (value, 3), (std::vector<float> { 4.0f, 6.0f, 8.0f }));
}

TEST (LinearSmoothedValue, WithoutARampLengthEveryChangeJumps)
{
    LinearSmoothedValue value;
    value.setTargetValue (5.0f);
    EXPECT_EQ (value.getNextValue(), 5.0f);
    value.restartFromZero (0);
    value.setTargetValue (-3.0f);
    EXPECT_EQ (value.getNextValue(), -3.0f);
    EXPECT_FALSE (value.isSmoothing());
}

// Every case equals the whole samples in 0.2 ms: 48000 × 0.0002 = 9.6 gives 9, and 4999 gives 0,
// which leaves changes at that rate jumping.
TEST (ProcessorSmoothing, PrepareSetsTheRampLengthFromTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        int rampLength;
    };
    const Case cases[] = {
        { 44100.0, 8 }, { 48000.0, 9 }, { 88200.0, 17 }, { 96000.0, 19 }, { 176400.0, 35 },
        { 192000.0, 38 }, { 4999.0, 0 }, { 8000.0, 1 }, { 768000.0, 153 },
    };

    for (const auto& c : cases)
    {
        TalvoriAudioProcessor processor;
        processor.prepareToPlay (c.sampleRate, 64);
        for (const auto* smoothed : processor.getChain().smoothed.all())
            EXPECT_EQ (smoothed->getRampLength(), c.rampLength) << c.sampleRate;
    }
}

TEST (ProcessorSmoothing, PrepareRestartsEveryValueFromZeroTowardItsParameter)
{
    TalvoriAudioProcessor processor;
    setParameter (processor, driveID, 12.0f);
    setParameter (processor, outputID, -36.0f);

    // Before the first preparation there is no ramp: changes jump.
    auto& values = processor.getChain().smoothed;
    EXPECT_EQ (values.smoothedDrive.getNextValue(), 12.0f);

    // At 44100 the ramp is 8 steps, so drive climbs 12 / 8 = 1.5 per step and output starts at -36
    // / 8 = -4.5.
    processor.prepareToPlay (44100.0, 512);

    const std::vector<float> driveRamp { 1.5f, 3.0f, 4.5f, 6.0f, 7.5f, 9.0f, 10.5f, 12.0f, 12.0f };
    EXPECT_EQ (steps (values.smoothedDrive, 9), driveRamp);
    EXPECT_FLOAT_EQ (values.smoothedOutput.getNextValue(), -4.5f);
}

TEST (ProcessorSmoothing, ANonPositiveSampleRateLeavesTheSmoothingAsItWas)
{
    TalvoriAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto& values = processor.getChain().smoothed;
    setParameter (processor, driveID, 9.0f);
    values.smoothedDrive.getNextValue();
    values.smoothedDrive.getNextValue();

    // At 48000 the ramp is 9 steps and drive's target of 9 gives steps of 1; two were already
    // taken, so the next is 3 only if nothing was restarted.
    processor.prepareToPlay (0.0, 64);
    EXPECT_EQ (values.smoothedDrive.getRampLength(), 9);
    EXPECT_FLOAT_EQ (values.smoothedDrive.getNextValue(), 3.0f); // the running ramp carries on

    processor.prepareToPlay (-44100.0, 64);
    EXPECT_EQ (values.smoothedDrive.getRampLength(), 9);
}

TEST (ProcessorSmoothing, EveryParameterChangeUpdatesAllFiveTargets)
{
    TalvoriAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto& values = processor.getChain().smoothed;

    setParameter (processor, channelID, 17.0f);
    setParameter (processor, typeID, 3.0f);
    setParameter (processor, noiseID, 50.0f);

    values.smoothedChannel.getNextValue();
    values.smoothedType.getNextValue();
    values.smoothedNoise.getNextValue();
    EXPECT_EQ (values.smoothedChannel.getTargetValue(), 17.0f);
    EXPECT_EQ (values.smoothedType.getTargetValue(), 3.0f);
    EXPECT_EQ (values.smoothedNoise.getTargetValue(), 50.0f);

    // Mix and oversample are read raw: changing them leaves every ramp where it is.
    const auto channelBefore = values.smoothedChannel.getCurrentValue();
    setParameter (processor, mixID, 20.0f);
    setParameter (processor, oversampleID, 2.0f);
    // Taking any requested target here must not restart the channel ramp, since its target has not
    // moved.
    values.smoothedChannel.takeRequestedTarget();
    EXPECT_EQ (values.smoothedChannel.getCurrentValue(), channelBefore);
    EXPECT_TRUE (values.smoothedChannel.isSmoothing());
}

} // namespace morvelle
