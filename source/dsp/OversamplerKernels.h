#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace morvelle
{

// The oversampler's inner loops with all its stages running together (used by
// PolyphaseOversampler.h). Written once over a set of lanes (SimdLanes.h);
// besides the build's own lanes they are compiled again for AVX2 and AVX-512, where
// three-operand instructions and (for AVX-512) twice the registers keep every
// stage's coefficients and state in registers. The lanes stay four floats wide and
// every operation is the same, so all the builds give the same bits.
//
// Only templates and plain data live here: the wider builds instantiate them with
// lanes no other file can name, and call nothing that another file could link to.
namespace OversamplerKernels
{
    // A cascade's number of rounds and whether the last is direct-only.
    struct Shape
    {
        std::size_t rounds;
        bool lastRoundDirectOnly;
    };

    // What the framework's designs give each stage, first stage first. A stage of
    // other shapes runs on the stage-by-stage path instead.
    inline constexpr Shape upShapes[] = { { 4, true }, { 3, true }, { 2, false }, { 2, false } };
    inline constexpr Shape downShapes[] = { { 3, false }, { 2, false }, { 2, true }, { 2, true } };
    inline constexpr std::size_t maxStages = 4;

    // One stage's cascades as the kernels read and update them, for every build of
    // one family of lanes (`Lanes::Family`: GCC drops a vector type's attributes when
    // it is a template argument, so the family is named by a lanes type instead).
    template <typename Family>
    struct StageState
    {
        using Vector = typename Family::V;
        const Vector* upCoefficients;
        Vector* upState;
        const Vector* downCoefficients;
        Vector* downState;
        Vector* delay; // the down path's delayed branch, last output
    };

    // One first-order allpass in z^-2 per section: y = a x + s, then s = x - a y.
    template <typename Lanes>
    inline typename Lanes::V section (typename Lanes::V a, typename Lanes::V& s, typename Lanes::V x) noexcept
    {
        const auto y = Lanes::add (Lanes::mul (a, x), s);
        s = Lanes::sub (x, Lanes::mul (a, y));
        return y;
    }

    // A cascade's coefficients and state held in locals for a block, in registers of
    // `Lanes`: one cascade's four lanes, or, in pairs of lanes (HasPairs), a stage's up
    // and down cascades side by side.
    template <typename Lanes, Shape shape>
    struct Registers
    {
        using Vector = typename Lanes::V;
        Vector a[shape.rounds], s[shape.rounds];

        Registers (const Vector* coefficients, const Vector* state) noexcept
        {
            for (std::size_t r = 0; r < shape.rounds; ++r)
            {
                a[r] = coefficients[r];
                s[r] = state[r];
            }
        }

        void storeTo (Vector* state) const noexcept
        {
            for (std::size_t r = 0; r < shape.rounds; ++r)
                state[r] = s[r];
        }

        template <typename Family>
        explicit Registers (const StageState<Family>& stage) noexcept
        {
            for (std::size_t r = 0; r < shape.rounds; ++r)
            {
                a[r] = Lanes::combine (stage.upCoefficients[r], stage.downCoefficients[r]);
                s[r] = Lanes::combine (stage.upState[r], stage.downState[r]);
            }
        }

        template <typename Family>
        void storeTo (const StageState<Family>& stage) const noexcept
        {
            for (std::size_t r = 0; r < shape.rounds; ++r)
            {
                stage.upState[r] = Lanes::low (s[r]);
                stage.downState[r] = Lanes::high (s[r]);
            }
        }

        // One sample through every round. With an odd number of sections the
        // delayed lanes pass the last round's input through.
        [[gnu::always_inline]] Vector run (Vector x) noexcept
        {
            for (std::size_t r = 0; r + 1 < shape.rounds; ++r)
                x = section<Lanes> (a[r], s[r], x);

            const auto y = section<Lanes> (a[shape.rounds - 1], s[shape.rounds - 1], x);

            if constexpr (shape.lastRoundDirectOnly)
                return Lanes::directFrom (y, x);
            else
                return y;
        }
    };

    // Lanes that also run an up and a down cascade of the same length side by side in
    // one wider register: the up lanes low, the down lanes high (the AVX builds).
    template <typename Lanes>
    concept HasPairs = requires { typename Lanes::template Pairs<>; };

    // A stage's up and down cascades in pairs of lanes. The pairs' last round leaves
    // the delayed lanes of each side as that side's shape says.
    template <typename Lanes, Shape upShape, Shape downShape>
    struct PairRegisters : Registers<typename Lanes::template Pairs<upShape.lastRoundDirectOnly, downShape.lastRoundDirectOnly>,
                                     Shape { upShape.rounds, upShape.lastRoundDirectOnly || downShape.lastRoundDirectOnly }>
    {
        static_assert (upShape.rounds == downShape.rounds);
        using PairRegisters::Registers::Registers;
    };

    struct NoStage
    {
        template <typename... Anything>
        explicit NoStage (Anything&&...) noexcept
        {
        }

        template <typename States>
        void storeTo (States) const noexcept
        {
        }
    };

    // Where the up path's last stage puts its output: the block, from output 2 index on.
    template <typename Lanes>
    struct StoreToBlock
    {
        float* out0;
        float* out1;

        [[gnu::always_inline]] void take (std::size_t index, typename Lanes::V branches) noexcept
        {
            Lanes::storePairs (branches, out0 + 2 * index, out1 + 2 * index);
        }
    };

    // Values handed from one stage to the next a loop step later: the step's
    // `count` values, by their index within the step.
    template <typename Lanes, std::size_t count>
    struct Handover
    {
        typename Lanes::V values[count];

        [[gnu::always_inline]] void take (std::size_t index, typename Lanes::V branches) noexcept { values[index] = branches; }

        template <typename States>
        void storeTo (States) const noexcept
        {
        }

        [[gnu::always_inline]] typename Lanes::V pairOfOutputs (std::size_t m) const noexcept { return values[m % count]; }
    };

    // The up path from stage k to the last of `numStages`, one input sample at a time:
    // each stage's two outputs go straight on into the next stage, so the recurrences
    // of all these stages are in flight together instead of one stage's cascade
    // finishing its block before the next begins. Each lane still sees its samples in
    // the same order.
    template <typename Lanes, std::size_t k, std::size_t numStages>
    struct UpChain
    {
        using Vector = typename Lanes::V;
        static constexpr bool isLast = k + 1 == numStages;

        Registers<Lanes, upShapes[k]> cascade;
        std::conditional_t<isLast, NoStage, UpChain<Lanes, k + 1, numStages>> next;

        explicit UpChain (const StageState<typename Lanes::Family>* stages) noexcept
            : cascade (stages[k].upCoefficients, stages[k].upState), next (stages)
        {
        }

        void storeTo (const StageState<typename Lanes::Family>* stages) const noexcept
        {
            cascade.storeTo (stages[k].upState);
            next.storeTo (stages);
        }

        // `pairs` is (channel 0, channel 0, channel 1, channel 1) of input sample `index`;
        // the direct branch gives output 2 index, the delayed one 2 index + 1.
        template <typename Output>
        [[gnu::always_inline]] void push (Vector pairs, std::size_t index, Output& output) noexcept
        {
            const auto branches = cascade.run (pairs);

            if constexpr (isLast)
            {
                output.take (index, branches);
            }
            else
            {
                next.push (Lanes::evenPairs (branches), 2 * index, output);
                next.push (Lanes::oddPairs (branches), 2 * index + 1, output);
            }
        }
    };

    // The last stage's input on the way down: its up-sampled (and saturated) values.
    template <typename Lanes>
    struct LastStageInput
    {
        using Vector = typename Lanes::V;
        const float* in0;
        const float* in1;

        template <typename States>
        void storeTo (States) const noexcept
        {
        }

        Vector pairOfOutputs (std::size_t m) const noexcept { return Lanes::loadPairs (in0 + 2 * m, in1 + 2 * m); }
    };

    // The down path from stage k to the last of `numStages`, pulled from the bottom:
    // stage k's step j takes its input from the outputs 2j and 2j + 1 of the stage
    // above, which for the last stage here are `Above`'s.
    template <typename Lanes, std::size_t k, std::size_t numStages, typename Above>
    struct DownChain
    {
        using Vector = typename Lanes::V;
        static constexpr bool isLast = k + 1 == numStages;

        Registers<Lanes, downShapes[k]> cascade;
        Vector previous;
        std::conditional_t<isLast, Above, DownChain<Lanes, k + 1, numStages, Above>> next;

        DownChain (const StageState<typename Lanes::Family>* stages, Above above) noexcept
            : cascade (stages[k].downCoefficients, stages[k].downState), previous (*stages[k].delay), next (makeNext (stages, above))
        {
        }

        static decltype (next) makeNext (const StageState<typename Lanes::Family>* stages, Above above) noexcept
        {
            if constexpr (isLast)
                return above;
            else
                return { stages, above };
        }

        void storeTo (const StageState<typename Lanes::Family>* stages) const noexcept
        {
            cascade.storeTo (stages[k].downState);
            *stages[k].delay = previous;
            next.storeTo (stages);
        }

        [[gnu::always_inline]] Above& above() noexcept
        {
            if constexpr (isLast)
                return next;
            else
                return next.above();
        }

        // (even, odd) of the two channels entering this stage at step j.
        [[gnu::always_inline]] Vector input (std::size_t j) noexcept { return next.pairOfOutputs (j); }

        // This stage's outputs 2m and 2m + 1, laid out as the stage below reads them.
        [[gnu::always_inline]] Vector pairOfOutputs (std::size_t m) noexcept
        {
            const auto first = cascade.run (input (2 * m));
            const auto second = cascade.run (input (2 * m + 1));
            const auto outputs = Lanes::halfSumPairs (previous, first, second);
            previous = second;
            return outputs;
        }
    };

    // With more than one stage, the last stage runs a loop step apart from the
    // others: on the way up it takes, in step i, what the stages below gave in step
    // i - 1; on the way down the stages below take, in step i, what it gave in step
    // i - 1. Its recurrences, which set the pace, then never wait for the other
    // stages' values to come through their cascades, and the other stages' work
    // fills the time the last stage's chain leaves idle.
    template <std::size_t numStages>
    inline constexpr std::size_t handedOverPerStep = std::size_t { 1 } << (numStages - 2);

    // Both channels up through every stage; the last stage's output goes to out0 and out1.
    template <typename Lanes, std::size_t numStages>
    void up (const StageState<typename Lanes::Family>* stages, const float* in0, const float* in1, float* out0, float* out1,
             std::size_t numSamples) noexcept
    {
        StoreToBlock<Lanes> block { out0, out1 };

        if constexpr (numStages == 1)
        {
            UpChain<Lanes, 0, 1> chain (stages);

            for (std::size_t i = 0; i < numSamples; ++i)
                chain.push (Lanes::pairs (in0[i], in1[i]), i, block);

            chain.storeTo (stages);
        }
        else
        {
            constexpr auto top = numStages - 1;
            constexpr auto count = handedOverPerStep<numStages>;
            UpChain<Lanes, 0, top> lower (stages);
            UpChain<Lanes, top, numStages> last (stages);
            Handover<Lanes, count> handover;

            // Step i's values from the stages below are numbered from 0; the last
            // stage's input sample from those of step i is count i + j.
            const auto runLast = [&] (std::size_t i, const Handover<Lanes, count>& from) __attribute__ ((always_inline))
            {
                for (std::size_t j = 0; j < count; ++j)
                {
                    last.push (Lanes::evenPairs (from.values[j]), 2 * (count * i + j), block);
                    last.push (Lanes::oddPairs (from.values[j]), 2 * (count * i + j) + 1, block);
                }
            };

            if (numSamples > 0)
            {
                lower.push (Lanes::pairs (in0[0], in1[0]), 0, handover);

                for (std::size_t i = 1; i < numSamples; ++i)
                {
                    const auto ready = handover;
                    lower.push (Lanes::pairs (in0[i], in1[i]), 0, handover);
                    runLast (i - 1, ready);
                }

                runLast (numSamples - 1, handover);
            }

            lower.storeTo (stages);
            last.storeTo (stages);
        }
    }

    // Output sample i from the first stage on the way down, whose input comes from `chain`.
    template <typename Lanes, std::size_t numStages, typename Chain>
    [[gnu::always_inline]] inline void stepFirstStageDown (Chain& chain, std::size_t i, float* first0, float* first1, float* out0,
                                                           float* out1) noexcept
    {
        const auto in = chain.input (i);
        if constexpr (numStages > 1)
            Lanes::storePairs (in, first0 + 2 * i, first1 + 2 * i);

        const auto branches = chain.cascade.run (in);
        Lanes::storeHalfSums (chain.previous, branches, out0 + i, out1 + i);
        chain.previous = branches;
    }

    // Both channels down from the last stage's block (last0, last1) to out0 and out1, one
    // output sample per step. The first stage's input is also written to first0 and
    // first1, as the stage-by-stage path leaves it there.
    template <typename Lanes, std::size_t numStages>
    void down (const StageState<typename Lanes::Family>* stages, const float* last0, const float* last1, float* first0,
               float* first1, float* out0, float* out1, std::size_t numSamples) noexcept
    {
        const LastStageInput<Lanes> block { last0, last1 };
        const auto step = [=] (auto& chain, std::size_t i) __attribute__ ((always_inline))
        { stepFirstStageDown<Lanes, numStages> (chain, i, first0, first1, out0, out1); };

        if constexpr (numStages == 1)
        {
            DownChain<Lanes, 0, 1, LastStageInput<Lanes>> chain (stages, block);

            for (std::size_t i = 0; i < numSamples; ++i)
                step (chain, i);

            chain.storeTo (stages);
        }
        else
        {
            constexpr auto top = numStages - 1;
            constexpr auto count = handedOverPerStep<numStages>;
            using Lower = DownChain<Lanes, 0, top, Handover<Lanes, count>>;
            Lower lower (stages, {});
            DownChain<Lanes, top, numStages, LastStageInput<Lanes>> last (stages, block);

            // What the stages below take for output sample i: the last stage's pairs
            // of outputs count i to count i + count - 1.
            const auto runLast = [&] (std::size_t i, Handover<Lanes, count>& into) __attribute__ ((always_inline))
            {
                for (std::size_t j = 0; j < count; ++j)
                    into.values[j] = last.pairOfOutputs (count * i + j);
            };

            if (numSamples > 0)
            {
                auto& handover = lower.above();
                runLast (0, handover);

                for (std::size_t i = 0; i + 1 < numSamples; ++i)
                {
                    step (lower, i);
                    runLast (i + 1, handover);
                }

                step (lower, numSamples - 1);
            }

            lower.storeTo (stages);
            last.storeTo (stages);
        }
    }

    // Where the values between the last stage and the others wait for the next
    // kernel, in runs of process().
    template <typename Lanes>
    struct HandoverOut
    {
        typename Lanes::V* values;

        [[gnu::always_inline]] void take (std::size_t index, typename Lanes::V branches) noexcept { values[index] = branches; }
    };

    template <typename Lanes>
    struct HandoverIn
    {
        const typename Lanes::V* values;

        template <typename States>
        void storeTo (States) const noexcept
        {
        }

        [[gnu::always_inline]] typename Lanes::V pairOfOutputs (std::size_t m) const noexcept { return values[m]; }
    };

    // One step of a block going through two or more stages in runs of input samples
    // (PolyphaseOversampler::process). The stages split in two: the upper ones, the
    // last and (from 8x) the one below it, which set the pace, and the lower ones.
    // Run t goes up through the lower stages and then the upper; run t - 1, whose
    // up-sampled signal the caller has processed since, goes down through the upper
    // stages; run t - 2 goes down through the lower. The values between the two parts
    // wait in memory, `handedOverPerSample` per input sample. A run of 0 samples does
    // nothing.
    template <std::size_t numStages>
    inline constexpr std::size_t firstUpperStage = numStages > 2 ? numStages - 2 : 1;

    template <std::size_t numStages>
    inline constexpr std::size_t handedOverPerSample = std::size_t { 1 } << (firstUpperStage<numStages> - 1);

    template <typename Family>
    struct Step
    {
        using Vector = typename Family::V;

        // Up, run t.
        const float *in0, *in1;
        Vector* upHandover;
        float *last0, *last1;
        std::size_t upSamples;

        // Down through the upper stages, run t - 1.
        const float *processed0, *processed1;
        Vector* downHandoverOut;
        std::size_t upperDownSamples;

        // Down through the lower stages, run t - 2.
        const Vector* downHandoverIn;
        float *first0, *first1, *out0, *out1;
        std::size_t lowerDownSamples;
    };

    // The lower stages, up for run t and down for run t - 2 in one loop, so that the
    // two directions' recurrences overlap.
    template <typename Lanes, std::size_t numStages>
    void lowerStagesOfStep (const StageState<typename Lanes::Family>* stages, const Step<typename Lanes::Family>& step) noexcept
    {
        constexpr auto split = firstUpperStage<numStages>;
        constexpr auto count = handedOverPerSample<numStages>;
        UpChain<Lanes, 0, split> up (stages);
        DownChain<Lanes, 0, split, HandoverIn<Lanes>> down (stages, { step.downHandoverIn });
        const auto upSamples = step.upSamples, downSamples = step.lowerDownSamples;

        const auto upStep = [&] (std::size_t i) __attribute__ ((always_inline))
        {
            HandoverOut<Lanes> out { step.upHandover + count * i };
            up.push (Lanes::pairs (step.in0[i], step.in1[i]), 0, out);
        };
        const auto downStep = [&] (std::size_t i) __attribute__ ((always_inline))
        { stepFirstStageDown<Lanes, numStages> (down, i, step.first0, step.first1, step.out0, step.out1); };

        const auto together = std::min (upSamples, downSamples);
        for (std::size_t i = 0; i < together; ++i)
        {
            upStep (i);
            downStep (i);
        }

        for (auto i = together; i < upSamples; ++i)
            upStep (i);
        for (auto i = together; i < downSamples; ++i)
            downStep (i);

        up.storeTo (stages);
        down.storeTo (stages);
    }

    // The upper stages, up for run t and down for run t - 1 in one loop. With two
    // upper stages the last runs a sample apart from the other, as in up() and down().
    template <typename Lanes, std::size_t numStages>
    void upperStagesOfStep (const StageState<typename Lanes::Family>* stages, const Step<typename Lanes::Family>& step) noexcept
    {
        constexpr auto split = firstUpperStage<numStages>;
        constexpr auto top = numStages - 1;
        constexpr auto count = handedOverPerSample<numStages>;
        const auto upSamples = step.upSamples, downSamples = step.upperDownSamples;
        StoreToBlock<Lanes> block { step.last0, step.last1 };
        const LastStageInput<Lanes> processed { step.processed0, step.processed1 };
        UpChain<Lanes, top, numStages> upLast (stages);
        DownChain<Lanes, top, numStages, LastStageInput<Lanes>> downLast (stages, processed);

        // The last stage's input sample p on the way up is output p of the stage
        // below, half of a pair of branches.
        const auto upThroughLast = [&] (std::size_t p, typename Lanes::V branches) __attribute__ ((always_inline))
        {
            upLast.push (Lanes::evenPairs (branches), 2 * p, block);
            upLast.push (Lanes::oddPairs (branches), 2 * p + 1, block);
        };

        if constexpr (split == top)
        {
            for (std::size_t i = 0; i < upSamples || i < downSamples; ++i)
            {
                for (std::size_t j = 0; j < count; ++j)
                {
                    const auto m = count * i + j;
                    if (i < upSamples)
                        upThroughLast (m, step.upHandover[m]);
                    if (i < downSamples)
                        step.downHandoverOut[m] = downLast.pairOfOutputs (m);
                }
            }
        }
        else
        {
            // What the stage below the last gives or takes per input sample.
            constexpr auto between = std::size_t { 1 } << (top - 1);
            using Between = Handover<Lanes, between>;
            UpChain<Lanes, split, top> upBelow (stages);
            DownChain<Lanes, split, top, Between> downBelow (stages, {});
            // The stage below the last hands sample i to the last in upBetween[i % 2].
            Between upBetween[2] {};
            auto& downBetween = downBelow.above();

            const auto upBelowLast = [&] (std::size_t i, Between& into) __attribute__ ((always_inline))
            {
                for (std::size_t c = 0; c < count; ++c)
                {
                    const auto branches = step.upHandover[count * i + c];
                    upBelow.push (Lanes::evenPairs (branches), 2 * c, into);
                    upBelow.push (Lanes::oddPairs (branches), 2 * c + 1, into);
                }
            };
            const auto downThroughLast = [&] (std::size_t i) __attribute__ ((always_inline))
            {
                for (std::size_t j = 0; j < between; ++j)
                    downBetween.values[j] = downLast.pairOfOutputs (between * i + j);
            };
            const auto downBelowLast = [&] (std::size_t i) __attribute__ ((always_inline))
            {
                for (std::size_t c = 0; c < count; ++c)
                    step.downHandoverOut[count * i + c] = downBelow.pairOfOutputs (count * i + c);
            };

            // Loop step i takes sample i up through the stage below the last and
            // sample i - 1 through the last; sample i down through the stage below
            // the last, and sample i + 1 through the last.
            const auto anyStep = [&] (std::size_t i, Between& into, const Between& ready) __attribute__ ((always_inline))
            {
                if (i < upSamples)
                    upBelowLast (i, into);
                if (i >= 1 && i <= upSamples)
                    for (std::size_t j = 0; j < between; ++j)
                        upThroughLast (between * (i - 1) + j, ready.values[j]);

                if (i < downSamples)
                {
                    if (i == 0)
                        downThroughLast (0);
                    downBelowLast (i);
                    if (i + 1 < downSamples)
                        downThroughLast (i + 1);
                }
            };

            const auto everyPartEnd = std::min (upSamples, downSamples > 0 ? downSamples - 1 : 0);
            anyStep (0, upBetween[0], upBetween[1]);

            // Where every part runs, the two directions' last stages take turns, so
            // their recurrences are in flight together. Two steps at a time, so that
            // each knows its buffers at compile time (i is odd here): `oneStep (k,
            // into, ready)` runs loop step k, from step `from` on; gives the step after.
            std::size_t i = 1;
            const auto stepsInTwos = [&] (std::size_t from, auto&& oneStep) __attribute__ ((always_inline))
            {
                for (; from + 1 < everyPartEnd; from += 2)
                {
#pragma GCC unroll 2
                    for (std::size_t half = 0; half < 2; ++half)
                        oneStep (from + half, upBetween[(half + 1) % 2], upBetween[half % 2]);
                }
                return from;
            };

            // Where the lanes can pair the directions and each upper stage's up and down
            // cascades are as long, one instruction runs both directions' sections: the
            // same steps as below, in half the instructions. The chains hand their state
            // over through the stages' arrays and take it back after.
            if constexpr (HasPairs<Lanes> && upShapes[split].rounds == downShapes[split].rounds
                          && upShapes[top].rounds == downShapes[top].rounds)
            {
                if (i + 1 < everyPartEnd)
                {
                    using Pairs = typename Lanes::template Pairs<>;
                    upBelow.storeTo (stages);
                    downBelow.storeTo (stages);
                    upLast.storeTo (stages);
                    downLast.storeTo (stages);
                    PairRegisters<Lanes, upShapes[split], downShapes[split]> below (stages[split]);
                    PairRegisters<Lanes, upShapes[top], downShapes[top]> last (stages[top]);
                    auto previousBelow = *stages[split].delay;
                    auto previousLast = *stages[top].delay;

                    i = stepsInTwos (i, [&] (std::size_t k, Between& into, const Between& ready) __attribute__ ((always_inline))
                    {
                        for (std::size_t c = 0; c < count; ++c)
                        {
                            const auto branches = step.upHandover[count * k + c];
                            const auto m = count * k + c;
                            const auto first = below.run (Pairs::combine (Lanes::evenPairs (branches), downBetween.values[(2 * m) % between]));
                            const auto second = below.run (Pairs::combine (Lanes::oddPairs (branches), downBetween.values[(2 * m + 1) % between]));
                            into.values[2 * c] = Pairs::low (first);
                            into.values[2 * c + 1] = Pairs::low (second);
                            step.downHandoverOut[m] = Lanes::halfSumPairs (previousBelow, Pairs::high (first), Pairs::high (second));
                            previousBelow = Pairs::high (second);
                        }

                        for (std::size_t j = 0; j < between; ++j)
                        {
                            const auto p = between * (k - 1) + j;
                            const auto m = between * (k + 1) + j;
                            const auto first = last.run (Pairs::combine (Lanes::evenPairs (ready.values[j]), processed.pairOfOutputs (2 * m)));
                            const auto second = last.run (Pairs::combine (Lanes::oddPairs (ready.values[j]), processed.pairOfOutputs (2 * m + 1)));
                            block.take (2 * p, Pairs::low (first));
                            block.take (2 * p + 1, Pairs::low (second));
                            downBetween.values[j] = Lanes::halfSumPairs (previousLast, Pairs::high (first), Pairs::high (second));
                            previousLast = Pairs::high (second);
                        }
                    });

                    below.storeTo (stages[split]);
                    last.storeTo (stages[top]);
                    *stages[split].delay = previousBelow;
                    *stages[top].delay = previousLast;
                    const auto waiting = downBetween;
                    upBelow = decltype (upBelow) (stages);
                    upLast = decltype (upLast) (stages);
                    downLast = decltype (downLast) (stages, processed);
                    downBelow = decltype (downBelow) (stages, waiting);
                }
            }

            i = stepsInTwos (i, [&] (std::size_t k, Between& into, const Between& ready) __attribute__ ((always_inline))
            {
                upBelowLast (k, into);
                downBelowLast (k);

                for (std::size_t j = 0; j < between; ++j)
                {
                    upThroughLast (between * (k - 1) + j, ready.values[j]);
                    downBetween.values[j] = downLast.pairOfOutputs (between * (k + 1) + j);
                }
            });

            for (; i <= upSamples || i < downSamples; ++i)
            {
                if (i % 2 == 0)
                    anyStep (i, upBetween[0], upBetween[1]);
                else
                    anyStep (i, upBetween[1], upBetween[0]);
            }

            upBelow.storeTo (stages);
            downBelow.storeTo (stages);
        }

        upLast.storeTo (stages);
        downLast.storeTo (stages);
    }

    // The kernels for 1 to 4 stages; a step's for 2 to 4.
    template <typename Family>
    struct Functions
    {
        using Up = void (*) (const StageState<Family>*, const float*, const float*, float*, float*, std::size_t) noexcept;
        using Down = void (*) (const StageState<Family>*, const float*, const float*, float*, float*, float*, float*, std::size_t) noexcept;
        using OfStep = void (*) (const StageState<Family>*, const Step<Family>&) noexcept;

        Up up[maxStages];
        Down down[maxStages];
        OfStep lowerStages[maxStages];
        OfStep upperStages[maxStages];
    };

    // The oversampler in `Lanes`.
    template <typename Lanes>
    constexpr Functions<typename Lanes::Family> functionsFor() noexcept
    {
        return { { &up<Lanes, 1>, &up<Lanes, 2>, &up<Lanes, 3>, &up<Lanes, 4> },
                 { &down<Lanes, 1>, &down<Lanes, 2>, &down<Lanes, 3>, &down<Lanes, 4> },
                 { nullptr, &lowerStagesOfStep<Lanes, 2>, &lowerStagesOfStep<Lanes, 3>, &lowerStagesOfStep<Lanes, 4> },
                 { nullptr, &upperStagesOfStep<Lanes, 2>, &upperStagesOfStep<Lanes, 3>, &upperStagesOfStep<Lanes, 4> } };
    }
} // namespace OversamplerKernels

} // namespace morvelle
