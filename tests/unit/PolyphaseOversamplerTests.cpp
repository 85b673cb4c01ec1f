/*
 * Checks that the project's polyphase oversampler gives exactly the same samples as
 * juce::dsp::Oversampling with half-band polyphase IIR filters. A Source makes deterministic
 * per-channel test signals. Each test writes the same input into two buffers and up-samples both,
 * comparing the results. It then applies the same nonlinearity to both up-sampled blocks,
 * down-samples, and compares the outputs. expectSameAsFramework covers many block sizes across a
 * first preparation, a reset and a second, smaller preparation; expectSaturatedLikeTheFramework
 * repeats the check on every available instruction set, with the path's kernels handed to ours
 * through useKernels. Every case calls initProcessing first, then processSamplesUp before
 * processSamplesDown on the same block.
 */
#include "Kernels.h"
#include "PolyphaseOversampler.h"
#include "Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace morvelle
{

// Ours against the framework's oversampler, side by side on the same input: the
// up-sampled block and the down-sampled output must match bit for bit.
namespace
{
    using Framework = juce::dsp::Oversampling<float>;

    // Each signal aims at a different case: broadband noise, high tones close to the filters' band
    // edge, sparse impulses, a loud burst followed by zeros, and NaN and infinities mixed into
    // noise.
    enum class Signal
    {
        noise,
        sinesNearBandEdge,
        impulses,
        silenceAfterLoudInput,
        nonFinite,
    };

    // Only used in trace messages; the final empty string is reached only for a value outside the
    // enumeration.
    const char* nameOf (Signal s)
    {
        switch (s)
        {
            case Signal::noise: return "noise";
            case Signal::sinesNearBandEdge: return "sines near the band edge";
            case Signal::impulses: return "impulses";
            case Signal::silenceAfterLoudInput: return "silence after loud input";
            case Signal::nonFinite: return "NaN and infinities among noise";
        }
        return "";
    }

    // The generator is seeded with 7, so every run and every failure repeats exactly. The caller
    // advances position once per sample frame, not next().
    struct Source
    {
        Signal signal;
        double sampleRate;
        std::mt19937 random { 7 };
        std::int64_t position = 0;

        float next (int channel)
        {
            const auto n = (double) position;
            // A value is drawn on every call, whatever the signal, so the random stream advances
            // the same way for every signal.
            const auto noise = std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);

            switch (signal)
            {
                case Signal::noise:
                    return noise;
                case Signal::sinesNearBandEdge:
                {
                    // 19 and 21 kHz (or just under half the rate, where that is lower).
                    const auto edge = std::min (0.47 * sampleRate, 19000.0 + 2000.0 * channel);
                    // Adding the channel number to the phase puts the two channels one radian
                    // apart. At 44100 Hz, 0.47 * 44100 = 20727, so channel 1 gets 20727 Hz instead
                    // of 21000.
                    return (float) (0.9 * std::sin (juce::MathConstants<double>::twoPi * edge * n / sampleRate + channel));
                }
                case Signal::impulses:
                    // Channel 0 has an impulse every 97 samples and channel 1 every 98, so the
                    // impulses drift apart between the channels.
                    return position % (97 + channel) == 0 ? 1.0f : 0.0f;
                case Signal::silenceAfterLoudInput:
                    // For the first 300 samples the noise is scaled to ±8; after that the input is
                    // zero, so the outputs show only what each filter's state carries.
                    return position < 300 ? 8.0f * noise : 0.0f;
                case Signal::nonFinite:
                    // A NaN at position 40 on channel 0 and at 41 on channel 1. At 700, +inf on
                    // channel 0 and -inf on channel 1.
                    if (position == 40 + channel)
                        return std::numeric_limits<float>::quiet_NaN();
                    if (position == 700)
                        return channel == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
                    return noise;
            }
            return 0.0f;
        }
    };

    // The bit comparison treats +0 and -0 as different. Any two NaNs count as equal, whatever
    // their sign or payload.
    bool sameSample (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b));
    }

    // The index of the first differing sample, or -1.
    template <typename BlockA, typename BlockB>
    int firstDifference (const BlockA& a, const BlockB& b)
    {
        // A shape mismatch returns 0 rather than -1, so the caller's assertion fails.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return 0;

        // Reports only the sample index, not the channel; channel 0 is scanned completely before
        // channel 1.
        for (size_t c = 0; c < a.getNumChannels(); ++c)
            for (size_t n = 0; n < a.getNumSamples(); ++n)
                if (! sameSample (a.getSample ((int) c, (int) n), b.getSample ((int) c, (int) n)))
                    return (int) n;
        return -1;
    }

    // Something nonlinear between up and down, as the saturation is, so the down
    // path sees more than the up path's own output.
    template <typename Block>
    void bend (Block& block)
    {
        // x / (1 + |x|) maps finite values into (-1, 1): 1 gives 0.5 and -3 gives -0.75. An
        // infinity gives inf / inf, which is NaN.
        for (size_t c = 0; c < block.getNumChannels(); ++c)
            for (size_t n = 0; n < block.getNumSamples(); ++n)
            {
                const auto x = block.getSample ((int) c, (int) n);
                block.setSample ((int) c, (int) n, x / (1.0f + std::abs (x)));
            }
    }

    // Lanes picks the lane type of BasicPolyphaseOversampler; the framework side is the same for
    // every type.
    template <typename Lanes>
    void expectSameAsFramework (size_t factorExponent, int numChannels, double sampleRate, Signal signal)
    {
        // The factor is printed as 1 << exponent, so exponent 3 reads "8x".
        SCOPED_TRACE (testing::Message() << (1 << factorExponent) << "x, " << numChannels << " channel(s), "
                                         << sampleRate << " Hz, " << nameOf (signal));

        // The last two arguments are the framework's maximum-quality flag (on) and integer-latency
        // flag (off).
        Framework framework ((size_t) numChannels, factorExponent, Framework::filterHalfBandPolyphaseIIR, true, false);
        BasicPolyphaseOversampler<Lanes> ours ((size_t) numChannels, factorExponent);
        Source source { signal, sampleRate };

        // Both buffers are sized for the largest block, 800; each step uses a sub-block of its
        // first size samples.
        juce::AudioBuffer<float> theirs (numChannels, 800), mine (numChannels, 800);
        const auto prepare = [&] (size_t maximum)
        {
            framework.initProcessing (maximum);
            ours.initProcessing (maximum);
        };

        // For each size, the next samples from the source go into theirs and are copied into mine,
        // so both oversamplers get identical input.
        const auto runBlocks = [&] (std::initializer_list<int> sizes, const char* phase)
        {
            for (const auto size : sizes)
            {
                // position advances once per frame, so both channels of a frame read the same
                // position.
                for (int n = 0; n < size; ++n, ++source.position)
                    for (int c = 0; c < numChannels; ++c)
                        theirs.setSample (c, n, source.next (c));
                for (int c = 0; c < numChannels; ++c)
                    mine.copyFrom (c, 0, theirs, c, 0, size);

                auto theirBlock = juce::dsp::AudioBlock<float> (theirs).getSubBlock (0, (size_t) size);
                auto myBlock = juce::dsp::AudioBlock<float> (mine).getSubBlock (0, (size_t) size);

                auto theirUp = framework.processSamplesUp (theirBlock);
                auto myUp = ours.processSamplesUp (myBlock);
                // The up-sampled blocks are compared before bend, because bend changes them in
                // place.
                ASSERT_EQ (firstDifference (theirUp, myUp), -1) << phase << ", up-sampled block of " << size;

                bend (theirUp);
                bend (myUp);
                // Down-sampling writes the result back into the sub-blocks at the original rate,
                // replacing the input there.
                framework.processSamplesDown (theirBlock);
                ours.processSamplesDown (myBlock);
                ASSERT_EQ (firstDifference (theirBlock, myBlock), -1) << phase << ", output block of " << size;
            }
        };

        // Each size sequence includes 1 and the prepared maximum. It is run twice so that filter
        // state carries over between blocks.
        prepare (800);
        runBlocks ({ 1, 7, 64, 512, 800, 1, 7, 64, 512, 800 }, "first preparation");
        framework.reset();
        ours.reset();
        // After reset both sides must start again from the same state; the sizes come in a
        // different order.
        runBlocks ({ 64, 7, 1, 800 }, "after reset");
        // The second preparation lowers the maximum to 333, and every size that follows stays
        // within it.
        prepare (333);
        runBlocks ({ 333, 1, 7, 64, 333 }, "second preparation");
    }

    template <typename Lanes>
    void expectSameAsFrameworkEverywhere()
    {
        // 4 factors × 2 channel counts × 4 rates × 5 signals gives 160 comparisons for each lane
        // type.
        for (size_t factorExponent = 1; factorExponent <= 4; ++factorExponent)
            for (const int numChannels : { 1, 2 })
                for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
                    for (const auto signal : { Signal::noise, Signal::sinesNearBandEdge, Signal::impulses,
                                               Signal::silenceAfterLoudInput, Signal::nonFinite })
                    {
                        expectSameAsFramework<Lanes> (factorExponent, numChannels, sampleRate, signal);
                        // Stops at the first fatal failure so that one mismatch is not reported
                        // again for every later configuration.
                        if (testing::Test::HasFatalFailure())
                            return;
                    }
    }
}

TEST (PolyphaseOversampler, MatchesTheFrameworkBitForBitInTheNativeLanes)
{
    expectSameAsFrameworkEverywhere<SimdLanes::NativeFour>();
}

// The same full comparison for the second lane type.
TEST (PolyphaseOversampler, MatchesTheFrameworkBitForBitInThePlainLanes)
{
    expectSameAsFrameworkEverywhere<SimdLanes::PlainFour>();
}

TEST (PolyphaseOversampler, AMonoBlockLeavesTheSecondPreparedChannelAsTheFrameworkDoes)
{
    // A host may hand a stereo-prepared processor fewer channels: the framework's
    // first stage then runs channel 0 only, its later stages both.
    for (size_t factorExponent = 1; factorExponent <= 4; ++factorExponent)
    {
        SCOPED_TRACE (1 << factorExponent);
        Framework framework (2, factorExponent, Framework::filterHalfBandPolyphaseIIR, true, false);
        PolyphaseOversampler ours (2, factorExponent);
        framework.initProcessing (64);
        ours.initProcessing (64);
        Source source { Signal::noise, 48000.0 };

        for (int block = 0; block < 6; ++block)
        {
            // Blocks 2 and 3 are mono, between stereo blocks 0–1 and 4–5, so the later stereo
            // blocks depend on how the second channel's state got through the mono blocks.
            const auto channels = block == 2 || block == 3 ? 1 : 2;
            juce::AudioBuffer<float> theirs (channels, 64), mine (channels, 64);
            for (int n = 0; n < 64; ++n, ++source.position)
                for (int c = 0; c < channels; ++c)
                    theirs.setSample (c, n, source.next (c));
            // makeCopyOf copies both the channel count and the samples, so mine matches theirs for
            // each block's channel count.
            mine.makeCopyOf (theirs);

            juce::dsp::AudioBlock<float> theirBlock (theirs), myBlock (mine);
            auto theirUp = framework.processSamplesUp (theirBlock);
            auto myUp = ours.processSamplesUp (myBlock);
            ASSERT_EQ (firstDifference (theirUp, myUp), -1) << "block " << block;

            bend (theirUp);
            bend (myUp);
            framework.processSamplesDown (theirBlock);
            ours.processSamplesDown (myBlock);
            ASSERT_EQ (firstDifference (theirBlock, myBlock), -1) << "block " << block;
        }
    }
}

TEST (PolyphaseOversampler, ReportsItsFactorAndReturnsEveryPreparedChannel)
{
    for (size_t factorExponent = 1; factorExponent <= 4; ++factorExponent)
    {
        PolyphaseOversampler ours (2, factorExponent);
        ours.initProcessing (16);
        // For example, exponent 3 should report a factor of 8 and return 16 << 3 = 128 samples.
        EXPECT_EQ (ours.getOversamplingFactor(), (size_t) 1 << factorExponent);

        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        const auto up = ours.processSamplesUp (juce::dsp::AudioBlock<float> (buffer));
        // Both prepared channels are returned even though the buffer is silent.
        EXPECT_EQ (up.getNumChannels(), 2u);
        EXPECT_EQ (up.getNumSamples(), (size_t) 16 << factorExponent);
    }
}

namespace
{
    // Blocks of the given sizes through the framework (up, the four-lane saturation with
    // the block's console type, down) and through ours on every instruction set the CPU
    // has, at every factor and with every signal; block 6 is mono. `runOurs (ours, block,
    // saturateRun, index, upsampledSize)` takes our copy the same way, and must leave it
    // equal to the framework's.
    template <typename RunOurs>
    void expectSaturatedLikeTheFramework (std::initializer_list<int> sizes, RunOurs&& runOurs)
    {
        // Unavailable paths are skipped inside the loops, so the trace only names paths that
        // actually ran.
        for (const auto path : SimdPaths::all)
            for (size_t factorExponent = 1; factorExponent <= 4; ++factorExponent)
                for (const auto signal : { Signal::noise, Signal::impulses, Signal::nonFinite })
                {
                    if (! SimdPaths::isAvailable (path))
                        continue;

                    SCOPED_TRACE (testing::Message() << SimdPaths::nameOf (path) << ", " << (1 << factorExponent) << "x, " << nameOf (signal));
                    Framework framework (2, factorExponent, Framework::filterHalfBandPolyphaseIIR, true, false);
                    PolyphaseOversampler ours (2, factorExponent);
                    framework.initProcessing (600);
                    ours.initProcessing (600);
                    // The framework side always uses Saturation::saturateBlock; ours uses the
                    // path's saturate kernel and oversampler kernels.
                    const auto kernels = Kernels::forPath (path);
                    ours.useKernels (kernels.oversampler);
                    const auto saturate = kernels.saturate;
                    Source source { signal, 48000.0 };

                    int block = 0;
                    for (const auto size : sizes)
                    {
                        // The console type cycles through 0 to 4 by block index: block 5 uses type
                        // 0 and block 6 uses type 1.
                        const auto type = block % 5;
                        const auto channels = block == 6 ? 1 : 2;
                        juce::AudioBuffer<float> theirs (channels, size), mine (channels, size);
                        for (int n = 0; n < size; ++n, ++source.position)
                            for (int c = 0; c < channels; ++c)
                                theirs.setSample (c, n, source.next (c));
                        mine.makeCopyOf (theirs);

                        juce::dsp::AudioBlock<float> theirBlock (theirs), myBlock (mine);
                        auto theirUp = framework.processSamplesUp (theirBlock);
                        // The framework's up-sampled channels are saturated in place before
                        // processSamplesDown reads them.
                        for (size_t c = 0; c < theirUp.getNumChannels(); ++c)
                            Saturation::saturateBlock (theirUp.getChannelPointer (c), (int) theirUp.getNumSamples(), type);
                        framework.processSamplesDown (theirBlock);

                        // Applies the path's kernel to each channel of whatever run it is given,
                        // so it works on a whole up-sampled block or on a piece of one.
                        const auto saturateRun = [&] (juce::dsp::AudioBlock<float>& run)
                        {
                            for (size_t c = 0; c < run.getNumChannels(); ++c)
                                saturate (run.getChannelPointer (c), (int) run.getNumSamples(), type);
                        };
                        // The last argument is the expected up-sampled length: 600 samples at 4x
                        // gives 2400.
                        runOurs (ours, myBlock, saturateRun, block, (size_t) size << factorExponent);

                        // Only the output is compared, since both up-sampled blocks have already
                        // been saturated.
                        ASSERT_EQ (firstDifference (theirBlock, myBlock), -1) << "block " << block << " of " << size;
                        ++block;
                    }
                }
    }

    // Up-samples the block, saturates the whole up-sampled block at once, then down-samples into
    // the same block.
    template <typename SaturateRun>
    void upSaturatedDown (PolyphaseOversampler& ours, juce::dsp::AudioBlock<float>& block, const SaturateRun& saturateRun)
    {
        auto up = ours.processSamplesUp (block);
        saturateRun (up);
        ours.processSamplesDown (block);
    }
} // namespace

// On every instruction set the CPU has, stereo blocks (all stages together) with a mono
// block between (stage by stage): up, that path's saturation and down, against the
// framework with the four-lane saturation. Each block has a console type of its own.
TEST (PolyphaseOversampler, UpSaturatedDownMatchesTheFrameworkOnEveryInstructionSet)
{
    // Ten sizes; the seventh (index 6, 17 samples) is the mono block.
    expectSaturatedLikeTheFramework ({ 1, 7, 64, 600, 3, 64, 17, 600, 2, 5 },
                                     [] (auto& ours, auto& block, const auto& saturateRun, int, size_t)
                                     { upSaturatedDown (ours, block, saturateRun); });
}

// process(): up, the saturation a run at a time, and down, with the two directions of
// different runs overlapped, on every instruction set and with blocks that end inside a
// run, against the framework. One stereo block goes through processSamplesUp and
// processSamplesDown instead (as while the console type ramps) and one is mono, so the
// ways a block can take follow each other. The runs must tile the up-sampled block.
TEST (PolyphaseOversampler, InRunsMatchesTheFrameworkOnEveryInstructionSet)
{
    expectSaturatedLikeTheFramework ({ 1, 7, 64, 600, 3, 16, 17, 600, 2, 5, 31, 33, 15, 64 },
                                     [] (auto& ours, auto& block, const auto& saturateRun, int index, size_t upsampledSize)
                                     {
                                         // Index 9, a 5-sample stereo block, goes through the
                                         // stage-by-stage calls.
                                         if (index == 9)
                                         {
                                             upSaturatedDown (ours, block, saturateRun);
                                             return;
                                         }

                                         // Each run must begin where the previous one ended in
                                         // channel 0, so the runs arrive in order with no gaps.
                                         const float* expectedStart = nullptr;
                                         size_t upsampled = 0;
                                         ours.process (block,
                                                       [&] (juce::dsp::AudioBlock<float>& run)
                                                       {
                                                           // Even for the mono block 6, each run is expected to
                                                           // carry both prepared channels.
                                                           EXPECT_EQ (run.getNumChannels(), 2u);
                                                           if (expectedStart != nullptr)
                                                           {
                                                               EXPECT_EQ (run.getChannelPointer (0), expectedStart);
                                                           }
                                                           expectedStart = run.getChannelPointer (0) + run.getNumSamples();
                                                           upsampled += run.getNumSamples();
                                                           saturateRun (run);
                                                       });
                                         // Together with the check that each run follows the last,
                                         // the total length shows that the runs cover the
                                         // up-sampled block exactly once.
                                         EXPECT_EQ (upsampled, upsampledSize);
                                     });
}

} // namespace morvelle
