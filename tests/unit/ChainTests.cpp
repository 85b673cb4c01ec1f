/*
 * Renders audio through the whole processor block by block, as a host drives it, and holds the
 * result to fixed rules: stored golden renders, exact input-times-gain at mix 0, the noise floor's
 * peak, the untouched sign of zero samples, the step counts of the parameter ramps, recovery from
 * non-finite input and bad sample rates, and identical bits on every instruction set.
 * renderThroughPlugin is the shared path. It sets a scenario's first settings and the aligned mix
 * before prepareToPlay, then feeds fixed-size chunks, applying new settings only on the blocks
 * where the scenario changes them.
 */
#include "GoldenScenarios.h"
#include "NoiseFloor.h"
#include "Parameters.h"
#include "ProcessorDriver.h"
#include "SimdPath.h"

#include <gtest/gtest.h>

namespace morvelle
{

namespace
{
    // Sets all seven followed parameters on every call, whether or not each one changed.
    void applySettings (TalvoriAudioProcessor& processor, const ReferenceChain::Settings& s)
    {
        setParameter (processor, channelID, s.channel);
        setParameter (processor, driveID, s.drive);
        setParameter (processor, typeID, s.type);
        setParameter (processor, noiseID, s.noise);
        setParameter (processor, outputID, s.output);
        setParameter (processor, oversampleID, s.oversample);
        setParameter (processor, mixID, s.mix);
    }

    // Each block is copied into a chunk of its own, so the processor always sees a buffer of
    // exactly blockSize samples. The input must hold at least numBlocks times blockSize samples
    // per channel.
    juce::AudioBuffer<float> renderThroughPlugin (const GoldenScenario& scenario, const juce::AudioBuffer<float>& input)
    {
        TalvoriAudioProcessor processor;
        useChannels (processor, scenario.numChannels);
        applySettings (processor, scenario.initial);
        processor.setAlignedMix (scenario.alignedMix);
        processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);

        juce::AudioBuffer<float> rendered (scenario.numChannels, scenario.numSamples());
        auto settings = scenario.initial;

        for (int block = 0; block < scenario.numBlocks; ++block)
        {
            // settingsBefore is handed the settings in force and returns those for this block.
            // They are reapplied only when a byte differs. Block 0 is skipped because its settings
            // were applied before prepareToPlay.
            const auto next = scenario.settingsBefore (block, settings);
            if (block > 0 && std::memcmp (&next, &settings, sizeof (settings)) != 0)
                applySettings (processor, next);
            settings = next;

            juce::AudioBuffer<float> chunk (scenario.numChannels, scenario.blockSize);
            for (int c = 0; c < scenario.numChannels; ++c)
                chunk.copyFrom (c, 0, input, c, block * scenario.blockSize, scenario.blockSize);
            processBlock (processor, chunk);
            for (int c = 0; c < scenario.numChannels; ++c)
                rendered.copyFrom (c, block * scenario.blockSize, chunk, c, 0, scenario.blockSize);
        }
        return rendered;
    }

    // A sine of 0.05 radians per sample, with channel c shifted by c radians so that no two
    // channels are identical.
    juce::AudioBuffer<float> sine (int numChannels, int numSamples, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, amplitude * std::sin (0.05f * (float) n + (float) c));
        return buffer;
    }
}

TEST (Chain, ReproducesTheGoldenRendersWithinFloatRounding)
{
    for (const auto& scenario : goldenScenarios())
    {
        SCOPED_TRACE (scenario.name);
        juce::MemoryBlock golden;
        ASSERT_TRUE (goldenFile (scenario).loadFileAsData (golden)) << goldenFile (scenario).getFullPathName();
        // The golden file is raw floats, all of channel 0 and then each next channel, which is the
        // order the loop below reads them in.
        ASSERT_EQ (golden.getSize(), (size_t) (scenario.numChannels * scenario.numSamples()) * sizeof (float));

        const auto rendered = renderThroughPlugin (scenario, goldenInput (scenario));
        juce::MemoryInputStream in (golden, false);
        float worst = 0.0f;
        int worstIndex = -1;

        for (int c = 0; c < scenario.numChannels; ++c)
            for (int n = 0; n < scenario.numSamples(); ++n)
            {
                // readFloat advances through the stream, so the channel-outer, sample-inner loop
                // order must match the file's layout.
                const auto difference = std::abs (rendered.getSample (c, n) - in.readFloat());
                // Written as a negated <= so that a NaN difference is also recorded. NaN <= 2e-5
                // is false, so the EXPECT_LE below then fails.
                if (! (difference <= worst))
                {
                    worst = difference;
                    // A flat index into the file: channel 1, sample 10 of a 1000-sample scenario
                    // gives 1010.
                    worstIndex = c * scenario.numSamples() + n;
                }
            }

        // A few ulp of a single-precision tanh, carried through the down-sampling filters.
        EXPECT_LE (worst, 2.0e-5f) << "at sample " << worstIndex;
    }
}

// With mix at 0, full drive and full noise must leave no trace. Only the output gain shapes the
// input, at both no oversampling and 16x.
TEST (Chain, MixZeroGivesTheInputTimesTheOutputGainSampleForSample)
{
    for (const float oversample : { 0.0f, 4.0f })
    {
        TalvoriAudioProcessor processor;
        setParameter (processor, mixID, 0.0f);
        setParameter (processor, driveID, 12.0f);
        setParameter (processor, noiseID, 100.0f);
        setParameter (processor, outputID, -6.0f);
        setParameter (processor, oversampleID, oversample);
        processor.prepareToPlay (44100.0, 256);

        // The expected output level is advanced once per block. Every sample of a block is
        // therefore expected at one gain, the ramp's value for that block.
        LinearSmoothedValue expectedOutputDb;
        expectedOutputDb.restartFromZero (8);
        expectedOutputDb.setTargetValue (-6.0f);

        for (int block = 0; block < 12; ++block)
        {
            const auto input = sine (2, 256, 0.9f);
            auto buffer = input;
            processBlock (processor, buffer);
            // ASSERT_EQ below is exact, so the processor must compute this same product of the
            // input sample and the gain.
            const auto gain = juce::Decibels::decibelsToGain (expectedOutputDb.getNextValue());

            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 256; ++n)
                    ASSERT_EQ (buffer.getSample (c, n), input.getSample (c, n) * gain) << "block " << block;
        }
    }
}

// Silence in, noise at 100: the peak must lie between 0.0079 and just above 0.008, and
// 20·log10(0.008) is about -41.9 dBFS.
TEST (Chain, NoiseFloorPeaksAtMinus42DbFullScaleOnSilence)
{
    TalvoriAudioProcessor processor;
    setParameter (processor, noiseID, 100.0f);
    processor.prepareToPlay (48000.0, 512);

    float peak = 0.0f;
    for (int block = 0; block < 60; ++block) // more than one noise table
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processBlock (processor, buffer);
        // Block 0 is left out of the peak.
        if (block > 0)
            peak = std::max (peak, buffer.getMagnitude (0, 512));
    }

    EXPECT_LE (peak, 0.008f * 1.0001f);
    EXPECT_GE (peak, 0.0079f);
}

TEST (Chain, TheNoiseFloorAtZeroAddsNothingNotEvenTheSignOfAZero)
{
    // Silence held as negative zeros. A silent noise sample is a zero with the noise's sign,
    // and added to them it would turn about half of them positive, differently on every run.
    NoiseFloor noiseFloor;
    noiseFloor.prepare ({ 48000.0, 512, 2 });
    LinearSmoothedValue amount;
    amount.restartFromZero (8);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 6; ++block)
    {
        amount.setTargetValue (block == 0 ? 20.0f : 0.0f); // up to 20 and down again, in 8 steps each
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), -0.0f, 512);

        noiseFloor.process (juce::dsp::AudioBlock<float> (buffer), amount);

        for (int c = 0; c < 2; ++c)
            for (int n = block == 1 ? 7 : 0; n < 512 && block > 0; ++n)
                ASSERT_TRUE (buffer.getSample (c, n) == 0.0f && std::signbit (buffer.getSample (c, n)))
                    << "block " << block << ", channel " << c << ", sample " << n << ": " << buffer.getSample (c, n);
    }
}

TEST (Chain, EachRampTakesTheStepsItsRulesSay)
{
    // Every ramp starts toward a new target; one block later, how far each has come counts
    // the steps taken. The block is short, so that no ramp ends inside it.
    struct Case
    {
        int samples, channels;
        float oversample;
        int factor;
    };
    // The factor follows the oversampling setting as 2 to its power: 0 gives 1, 1 gives 2, 2 gives
    // 4.
    const Case cases[] = { { 1, 2, 0.0f, 1 }, { 1, 1, 1.0f, 2 }, { 2, 2, 1.0f, 2 }, { 1, 2, 2.0f, 4 }, { 3, 1, 0.0f, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("n " + std::to_string (c.samples) + ", c " + std::to_string (c.channels) + ", f " + std::to_string (c.factor));
        const std::atomic<float> oversample { c.oversample }, mix { 100.0f };
        const std::atomic<bool> aligned { false };
        ConsoleChain chain (oversample, mix, aligned);
        constexpr double rate = 192000.0; // ramps of 38 steps: longer than any block here
        chain.prepare ({ rate, 64, (juce::uint32) c.channels });
        const auto rampLength = SmoothedParameters::rampLengthAt (rate);

        const float target = 3.8f; // within every parameter's range but the output's, which takes its negative
        for (const auto& [ramp, parameter] : followedParameters)
            (chain.smoothed.*ramp).setTargetValue (parameter == ParameterIndex::output ? -target : target);

        auto block = sine (c.channels, c.samples);
        chain.process (block, 0, c.samples, c.channels, c.channels);

        for (const auto& [ramp, parameter] : followedParameters)
        {
            const auto& smoothed = chain.smoothed.*ramp;
            // This assumes each ramp starts from zero after prepare, as AnEmptyBlockChangesNothing
            // shows for drive. After 2 of 38 steps toward 3.8, the value is 0.2, and 0.2 / 3.8 ·
            // 38 rounds to 2. For the output, both values are negative and the signs cancel.
            const auto stepsTaken = (int) std::lround (smoothed.getCurrentValue() / smoothed.getTargetValue() * (float) rampLength);
            // stepsPerBlock gives the count the rules expect for this ramp, block length, channel
            // count and factor.
            EXPECT_EQ (stepsTaken, stepsPerBlock (ramp, c.samples, c.channels, c.factor)) << factsOf (parameter).id;
        }
    }
}

TEST (Chain, AnEmptyBlockChangesNothing)
{
    TalvoriAudioProcessor processor;
    setParameter (processor, driveID, 12.0f);
    processor.prepareToPlay (44100.0, 256);

    // A block of zero samples must not advance any ramp.
    juce::AudioBuffer<float> empty (2, 0);
    processBlock (processor, empty);

    auto& values = processor.getChain().smoothed;
    EXPECT_EQ (values.smoothedDrive.getCurrentValue(), 0.0f);
    // Drive still sits at 0, and its first step comes out of getNextValue. This shows the empty
    // block spent no step.
    EXPECT_FLOAT_EQ (values.smoothedDrive.getNextValue(), 1.5f);
}

TEST (Chain, NonFiniteInputDoesNotPoisonTheFilters)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    for (const float oversample : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
        for (const float bad : { nan, inf, -inf })
        {
            SCOPED_TRACE (juce::String (oversample) + " " + juce::String (bad));
            TalvoriAudioProcessor processor;
            setParameter (processor, oversampleID, oversample);
            setParameter (processor, mixID, 50.0f);
            processor.prepareToPlay (48000.0, 128);

            // Bad values go into both channels at different positions. The next clean block must
            // come out finite, so every filter recovers within 128 samples.
            auto buffer = sine (2, 128);
            buffer.setSample (0, 17, bad);
            buffer.setSample (1, 90, bad);
            processBlock (processor, buffer);

            auto next = sine (2, 128);
            processBlock (processor, next);
            EXPECT_TRUE (allFinite (next));
        }
}

TEST (Chain, BlocksOutsideTheHostContractAreProcessedSafely)
{
    // Before any preparation, and longer than the size prepared for.
    TalvoriAudioProcessor unprepared;
    setParameter (unprepared, oversampleID, 4.0f);
    auto early = sine (2, 3000);
    processBlock (unprepared, early);
    EXPECT_TRUE (allFinite (early));

    TalvoriAudioProcessor processor;
    setParameter (processor, oversampleID, 4.0f);
    processor.prepareToPlay (48000.0, 64);
    auto large = sine (2, 1000);
    processBlock (processor, large);
    EXPECT_TRUE (allFinite (large));
    // The magnitude check makes sure the oversized block is processed rather than silenced.
    EXPECT_GT (large.getMagnitude (0, 1000), 0.1f);

    // More channels than the layout has.
    juce::AudioBuffer<float> wide (4, 64);
    wide.clear();
    wide.setSample (3, 5, 1.0f);
    processBlock (processor, wide);
    EXPECT_TRUE (allFinite (wide));
}

TEST (Chain, ANonPositiveSampleRateKeepsTheLastValidDesign)
{
    TalvoriAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    // 1.0e300 is beyond float range and would become infinite if stored in the float sampleRate.
    // Each of these rates must leave the 48 kHz design in place.
    for (const double badRate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300 })
    {
        processor.prepareToPlay (badRate, 128);
        EXPECT_EQ (processor.getChain().colourModel.sampleRate, 48000.0f);
        auto buffer = sine (2, 128);
        processBlock (processor, buffer);
        EXPECT_TRUE (allFinite (buffer));
    }
}

// The plug-in on every instruction set this CPU has, forced in turn, against the
// four-lane path every x86-64 CPU runs: the golden scenarios (type ramps, mono, 2x to
// 16x, three rates), every oversampling setting at 7-, 64- and 512-sample blocks with
// the type ramping part-way, and all of them again with the aligned mix on, bit for bit.
TEST (Chain, EveryInstructionSetGivesTheSameBits)
{
    using S = ReferenceChain::Settings;
    // Indexed by the oversampling setting, 0 to 4.
    static const char* const names[] = { "OFF", "2x", "4x", "8x", "16x" };
    auto scenarios = goldenScenarios();
    for (int oversample = 0; oversample <= 4; ++oversample)
        for (const int blockSize : { 7, 64, 512 })
            scenarios.push_back ({ names[oversample], 2, 48000.0, blockSize, 6, S { 3, 12, 2, 0, 0, (float) oversample, 100 },
                                   { { 3, S { 3, 12, 4, 0, 0, (float) oversample, 50 } } } });

    // Iterates over a copy, because push_back on the vector being walked could invalidate its
    // iterators. The list doubles, with the second half aligned.
    for (auto scenario : std::vector (scenarios))
    {
        scenario.alignedMix = true;
        scenarios.push_back (scenario);
    }

    const auto renderOn = [] (SimdPath path, const GoldenScenario& scenario, const juce::AudioBuffer<float>& input)
    {
        // The forced path points at this lambda's own parameter. It is cleared before returning,
        // so no later render runs forced to a dead pointer.
        SimdPaths::forceForTesting (&path);
        auto rendered = renderThroughPlugin (scenario, input);
        SimdPaths::forceForTesting (nullptr);
        return rendered;
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (testing::Message() << scenario.name << ", blocks of " << scenario.blockSize << (scenario.alignedMix ? ", aligned" : ""));
        const auto input = goldenInput (scenario);
        // The plain path's render is the reference. Every other path the CPU offers must match it
        // by memcmp, which also tells -0.0 from +0.0.
        const auto expected = renderOn (SimdPath::plain, scenario, input);

        for (const auto path : SimdPaths::all)
        {
            if (path == SimdPath::plain || ! SimdPaths::isAvailable (path))
                continue;

            const auto rendered = renderOn (path, scenario, input);
            for (int c = 0; c < scenario.numChannels; ++c)
                ASSERT_EQ (std::memcmp (rendered.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) scenario.numSamples()), 0)
                    << SimdPaths::nameOf (path) << ", channel " << c;
        }
    }
}

} // namespace morvelle
