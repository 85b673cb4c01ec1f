#pragma once

#include "HalfBandDesign.h"
#include "OversamplerKernels.h"
#include "SimdLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <utility>
#include <vector>

namespace morvelle
{

// Up- and down-sampling by 2, 4, 8 or 16 around the saturation, in cascaded 2x
// stages of half-band polyphase allpass filters: the framework's own designs for
// each stage, at its maximum quality, run in its order and with its arithmetic, so
// the output is bit for bit that of juce::dsp::Oversampling<float> built with
// filterHalfBandPolyphaseIIR, maximum quality and no integer latency.
//
// Only the layout differs. The framework filters one channel and one branch at a
// time; here the direct and delayed branches of both channels run side by side in
// four lanes, each lane doing one branch's multiply and add in the same order, and
// a stereo block runs through all the stages together, sample by sample, rather than
// stage by stage, with the last stage a sample apart from the others
// (OversamplerKernels.h); a block with one channel goes stage by stage.
//
// Blocks carry at most the channels and samples it was prepared for. The block
// returned by processSamplesUp has every prepared channel, as the framework's does.
template <typename Lanes>
class BasicPolyphaseOversampler
{
public:
    using Vector = typename Lanes::V;

    BasicPolyphaseOversampler (size_t numChannelsToUse, size_t factorExponent) : numChannels (numChannelsToUse)
    {
        jassert (numChannels == 1 || numChannels == 2);
        jassert (factorExponent >= 1 && factorExponent <= 4);

        stages.resize (factorExponent);

        for (size_t n = 0; n < factorExponent; ++n)
        {
            stages[n].up.design (HalfBandDesign::up (n));
            stages[n].down.design (HalfBandDesign::down (n));
        }

        stagesRunTogether = true;
        for (size_t n = 0; n < factorExponent; ++n)
        {
            auto& stage = stages[n];
            stagesRunTogether = stagesRunTogether && stage.up.hasShape (OversamplerKernels::upShapes[n])
                                && stage.down.hasShape (OversamplerKernels::downShapes[n]);
            stageStates[n] = { stage.up.coefficients, stage.up.state, stage.down.coefficients, stage.down.state, &stage.delay };
        }
    }

    // The kernels the stages run together in, those of an instruction set's
    // Kernels::Set; the same bits on each. Not while processing.
    void useKernels (const OversamplerKernels::Functions<typename Lanes::Family>& functions) noexcept { kernels = functions; }

    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << stages.size(); }

    void initProcessing (size_t maximumBlockSize)
    {
        auto samples = maximumBlockSize;

        for (auto& stage : stages)
        {
            samples *= 2;
            stage.buffer.setSize (2, (int) samples, false, false, true);
        }

        discarded.assign (2 * maximumBlockSize, 0.0f);
        preparedBlockSize = maximumBlockSize;
        reset();
    }

    void reset() noexcept
    {
        for (auto& stage : stages)
        {
            stage.up.reset();
            stage.down.reset();
            stage.delay = Lanes::zero();
            stage.buffer.clear();
        }
    }

    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
    {
        const auto numSamples = input.getNumSamples();
        jassert (numSamples <= preparedBlockSize && input.getNumChannels() <= numChannels);

        // The first stage reads the caller's channels. Later stages, like the
        // framework's, run every prepared channel of the stage before them.
        const auto* in0 = input.getChannelPointer (0);
        const auto* in1 = input.getNumChannels() > 1 ? input.getChannelPointer (1) : in0;
        const bool keepChannel1 = input.getNumChannels() < 2;
        auto samples = numSamples;

        if (stagesRunTogether && ! keepChannel1)
        {
            auto& last = stages.back().buffer;
            kernels.up[stages.size() - 1](stageStates.data(), in0, in1, last.getWritePointer (0), last.getWritePointer (1), numSamples);

            for (auto& stage : stages)
                stage.up.snapToZero();

            const auto upsampled = numSamples << stages.size();
            return juce::dsp::AudioBlock<float> (stages.back().buffer).getSubsetChannelBlock (0, numChannels).getSubBlock (0, upsampled);
        }

        for (auto& stage : stages)
        {
            const auto onlyChannel0 = keepChannel1 && &stage == &stages.front();
            auto* out0 = stage.buffer.getWritePointer (0);
            auto* out1 = stage.buffer.getWritePointer (1);
            stage.upsample (in0, in1, out0, onlyChannel0 ? discarded.data() : out1, samples, onlyChannel0);
            in0 = out0;
            in1 = out1;
            samples *= 2;
        }

        return juce::dsp::AudioBlock<float> (stages.back().buffer).getSubsetChannelBlock (0, numChannels).getSubBlock (0, samples);
    }

    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
    {
        const auto numSamples = output.getNumSamples();
        jassert (numSamples <= preparedBlockSize && output.getNumChannels() <= numChannels);

        if (stagesRunTogether && output.getNumChannels() > 1)
        {
            const auto& last = stages.back().buffer;
            auto& first = stages.front().buffer;
            kernels.down[stages.size() - 1](stageStates.data(), last.getReadPointer (0), last.getReadPointer (1), first.getWritePointer (0),
                                            first.getWritePointer (1), output.getChannelPointer (0), output.getChannelPointer (1), numSamples);

            for (auto& stage : stages)
                stage.down.snapToZero();

            return;
        }

        auto samples = numSamples << (stages.size() - 1);

        for (auto n = stages.size() - 1; n > 0; --n)
        {
            auto& into = stages[n - 1].buffer;
            stages[n].downsample (into.getWritePointer (0), into.getWritePointer (1), samples, false);
            samples /= 2;
        }

        auto* out0 = output.getChannelPointer (0);
        auto* out1 = output.getNumChannels() > 1 ? output.getChannelPointer (1) : discarded.data();
        stages.front().downsample (out0, out1, numSamples, output.getNumChannels() < 2);
    }

    // Up, then `processUpsampled` on the up-sampled signal, then down: the same bits
    // as processSamplesUp, the processing, and processSamplesDown, for processing
    // that treats every sample on its own. A stereo block with two or more stages
    // goes in runs of a few input samples, each run's up path alongside the down
    // path of the runs before it (OversamplerKernels::Step), so the two directions'
    // recurrences overlap; `processUpsampled` then gets the up-sampled block a run
    // at a time, in order. Other blocks get it whole.
    template <typename ProcessUpsampled>
    void process (juce::dsp::AudioBlock<float>& block, ProcessUpsampled&& processUpsampled) noexcept
    {
        const auto numSamples = block.getNumSamples();

        if (! stagesRunTogether || stages.size() < 2 || block.getNumChannels() < 2 || numSamples == 0)
        {
            auto upsampled = processSamplesUp (block);
            processUpsampled (upsampled);
            processSamplesDown (block);
            return;
        }

        jassert (numSamples <= preparedBlockSize);
        const auto shift = stages.size();
        const auto kernel = shift - 1;
        auto& last = stages.back().buffer;
        auto& first = stages.front().buffer;
        const auto upsampled = juce::dsp::AudioBlock<float> (last).getSubsetChannelBlock (0, numChannels);
        auto* io0 = block.getChannelPointer (0);
        auto* io1 = block.getChannelPointer (1);
        const auto numRuns = (numSamples + runLength - 1) / runLength;
        const auto samplesOfRun = [&] (size_t run) { return run < numRuns ? std::min (runLength, numSamples - run * runLength) : (size_t) 0; };

        for (size_t run = 0; run < numRuns + 2; ++run)
        {
            const auto up = std::min (run * runLength, numSamples);
            const auto lastDown = run >= 1 ? (run - 1) * runLength : 0;
            const auto lowerDown = run >= 2 ? (run - 2) * runLength : 0;

            const OversamplerKernels::Step<typename Lanes::Family> step {
                .in0 = io0 + up,
                .in1 = io1 + up,
                .upHandover = upHandover,
                .last0 = last.getWritePointer (0) + (up << shift),
                .last1 = last.getWritePointer (1) + (up << shift),
                .upSamples = samplesOfRun (run),
                .processed0 = last.getReadPointer (0) + (lastDown << shift),
                .processed1 = last.getReadPointer (1) + (lastDown << shift),
                .downHandoverOut = downHandover[run % 2],
                .upperDownSamples = run >= 1 ? samplesOfRun (run - 1) : 0,
                .downHandoverIn = downHandover[(run + 1) % 2],
                .first0 = first.getWritePointer (0) + 2 * lowerDown,
                .first1 = first.getWritePointer (1) + 2 * lowerDown,
                .out0 = io0 + lowerDown,
                .out1 = io1 + lowerDown,
                .lowerDownSamples = run >= 2 ? samplesOfRun (run - 2) : 0,
            };

            kernels.lowerStages[kernel](stageStates.data(), step);
            kernels.upperStages[kernel](stageStates.data(), step);

            if (step.upSamples > 0)
            {
                auto upsampledRun = upsampled.getSubBlock (up << shift, step.upSamples << shift);
                processUpsampled (upsampledRun);
            }
        }

        for (auto& stage : stages)
        {
            stage.up.snapToZero();
            stage.down.snapToZero();
        }
    }

private:
    // Input samples per run of process(): short enough that the two directions
    // overlap for most of a block, long enough that a run's own cost stays small.
    static constexpr size_t runLength = 16;

    // The allpass sections of one direction of one stage. Round r runs section r of
    // the direct branch in lanes 0 and 2 and of the delayed branch in lanes 1 and 3.
    // With an odd number of sections the direct branch has one more: in the last
    // round the delayed lanes pass their input through.
    struct Cascade
    {
        static constexpr size_t maxRounds = 8;

        Vector coefficients[maxRounds] {}, state[maxRounds] {}, saved[maxRounds] {};
        size_t rounds = 0;
        bool lastRoundDirectOnly = false;

        void design (const HalfBandDesign::Branches& branches)
        {
            const auto numDirect = branches.direct.size(), numDelayed = branches.delayed.size();
            jassert (numDirect >= 1 && numDirect <= maxRounds);

            rounds = std::min (numDirect, maxRounds);
            lastRoundDirectOnly = numDirect > numDelayed;

            for (size_t r = 0; r < rounds; ++r)
            {
                const auto direct = branches.direct[r];
                const auto delayed = r < numDelayed ? branches.delayed[r] : 0.0f;
                coefficients[r] = Lanes::make (direct, delayed, direct, delayed);
            }

            reset();
        }

        void reset() noexcept { std::fill (std::begin (state), std::end (state), Lanes::zero()); }

        // Every sample of a block through the sections: `read (i)` gives the lanes
        // going in, `write (i, lanes)` takes them out. Every shape up to maxRounds is
        // compiled apart (the designs in use have two to four rounds): with the shape
        // known at compile time the state stays in registers, which is most of the
        // speed, since each section's state is a recurrence from one sample to the next.
        // Kept out of line: only blocks that go stage by stage come here, and inlined,
        // the sixteen shapes would crowd the callers that stereo blocks go through.
        template <typename Read, typename Write>
        [[gnu::noinline]] void process (size_t numSamples, Read&& read, Write&& write) noexcept
        {
            [&]<size_t... counts> (std::index_sequence<counts...>)
            {
                (processIfShaped<OversamplerKernels::Shape { counts + 1, false }> (numSamples, read, write), ...);
                (processIfShaped<OversamplerKernels::Shape { counts + 1, true }> (numSamples, read, write), ...);
            }(std::make_index_sequence<maxRounds>());
        }

        template <OversamplerKernels::Shape shape, typename Read, typename Write>
        void processIfShaped (size_t numSamples, Read& read, Write& write) noexcept
        {
            if (! hasShape (shape))
                return;

            OversamplerKernels::Registers<Lanes, shape> cascade (coefficients, state);

            for (size_t i = 0; i < numSamples; ++i)
                write (i, cascade.run (read (i)));

            cascade.storeTo (state);
        }

        bool hasShape (OversamplerKernels::Shape shape) const noexcept { return rounds == shape.rounds && lastRoundDirectOnly == shape.lastRoundDirectOnly; }

        void save() noexcept { std::copy (std::begin (state), std::end (state), std::begin (saved)); }

        // After a block that carried only channel 0: channel 1's sections as they were.
        void restoreChannel1() noexcept
        {
            for (size_t r = 0; r < rounds; ++r)
                state[r] = Lanes::channel0From (state[r], saved[r]);
        }

        // The framework's denormal guard, once per block.
        void snapToZero() noexcept
        {
            for (size_t r = 0; r < rounds; ++r)
                state[r] = Lanes::snapToZero (state[r]);
        }
    };

    struct Stage
    {
        Cascade up, down;
        Vector delay {}; // the delayed branch's last output, per channel, for the down path
        juce::AudioBuffer<float> buffer; // this stage's up-sampled signal, two channels

        // Each input sample feeds both branches: the direct one gives the even
        // output sample, the delayed one the odd.
        void upsample (const float* in0, const float* in1, float* out0, float* out1, size_t numSamples, bool keepChannel1) noexcept
        {
            if (keepChannel1)
                up.save();

            up.process (
                numSamples,
                [=] (size_t i) { return Lanes::pairs (in0[i], in1[i]); },
                [=] (size_t i, Vector branches) { Lanes::storePairs (branches, out0 + 2 * i, out1 + 2 * i); });

            up.snapToZero();

            if (keepChannel1)
                up.restoreChannel1();
        }

        // The even sample goes through the direct branch, the odd through the delayed
        // one; the output is the mean of the direct branch and the delayed branch of
        // the sample before.
        void downsample (float* out0, float* out1, size_t numSamples, bool keepChannel1) noexcept
        {
            const auto* in0 = buffer.getReadPointer (0);
            const auto* in1 = buffer.getReadPointer (1);
            const auto delayBefore = delay;

            if (keepChannel1)
                down.save();

            auto previous = delay;
            down.process (
                numSamples,
                [=] (size_t i) { return Lanes::loadPairs (in0 + 2 * i, in1 + 2 * i); },
                [=, &previous] (size_t i, Vector branches)
                {
                    Lanes::storeHalfSums (previous, branches, out0 + i, out1 + i);
                    previous = branches;
                });
            delay = previous;

            down.snapToZero();

            if (keepChannel1)
            {
                down.restoreChannel1();
                delay = Lanes::channel0From (delay, delayBefore);
            }
        }
    };

    size_t numChannels;
    size_t preparedBlockSize = 0;
    std::vector<Stage> stages;

    // With every stage of the designs' usual shapes (always, with the framework's
    // designs), a stereo block runs through all the stages together.
    bool stagesRunTogether = false;
    std::array<OversamplerKernels::StageState<typename Lanes::Family>, OversamplerKernels::maxStages> stageStates {};
    OversamplerKernels::Functions<typename Lanes::Family> kernels = OversamplerKernels::functionsFor<Lanes>();
    std::vector<float> discarded; // where channel 1's lanes write when a block has no channel 1

    // process(): the values between the lower and the upper stages, at most two per
    // input sample: one run's worth on the way up and two on the way down (runs t - 1
    // and t - 2).
    Vector upHandover[runLength * 2] {};
    Vector downHandover[2][runLength * 2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicPolyphaseOversampler)
};

using PolyphaseOversampler = BasicPolyphaseOversampler<SimdLanes::NativeFour>;

} // namespace morvelle
