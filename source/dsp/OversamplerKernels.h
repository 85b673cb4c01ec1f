#pragma once

#include "SimdPath.h"

#include <cstddef>
#include <type_traits>

// The oversampler's inner loops with all its stages running together (used by
// PolyphaseOversampler.h). Written once over a set of lanes (OversamplerLanes.h);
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
    // one family of lanes.
    template <typename Family>
    struct StageState
    {
        using Vector = typename Family::Vector;
        const Vector* upCoefficients;
        Vector* upState;
        const Vector* downCoefficients;
        Vector* downState;
        Vector* delay; // the down path's delayed branch, last output
    };

    // One first-order allpass in z^-2 per section: y = a x + s, then s = x - a y.
    template <typename Lanes>
    inline typename Lanes::Vector section (typename Lanes::Vector a, typename Lanes::Vector& s, typename Lanes::Vector x) noexcept
    {
        const auto y = Lanes::add (Lanes::mul (a, x), s);
        s = Lanes::sub (x, Lanes::mul (a, y));
        return y;
    }

    // A cascade's coefficients and state held in locals for a block.
    template <typename Lanes, Shape shape>
    struct Registers
    {
        using Vector = typename Lanes::Vector;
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

        [[gnu::always_inline]] void take (std::size_t index, typename Lanes::Vector branches) noexcept
        {
            Lanes::storePairs (branches, out0 + 2 * index, out1 + 2 * index);
        }
    };

    // Values handed from one stage to the next a loop step later: the step's
    // `count` values, by their index within the step.
    template <typename Lanes, std::size_t count>
    struct Handover
    {
        typename Lanes::Vector values[count];

        [[gnu::always_inline]] void take (std::size_t index, typename Lanes::Vector branches) noexcept { values[index] = branches; }

        template <typename States>
        void storeTo (States) const noexcept
        {
        }

        [[gnu::always_inline]] typename Lanes::Vector pairOfOutputs (std::size_t m) const noexcept { return values[m % count]; }
    };

    // The up path from stage k to the last of `numStages`, one input sample at a time:
    // each stage's two outputs go straight on into the next stage, so the recurrences
    // of all these stages are in flight together instead of one stage's cascade
    // finishing its block before the next begins. Each lane still sees its samples in
    // the same order.
    template <typename Lanes, std::size_t k, std::size_t numStages>
    struct UpChain
    {
        using Vector = typename Lanes::Vector;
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
        using Vector = typename Lanes::Vector;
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
        using Vector = typename Lanes::Vector;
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
            const auto runLast = [&] (std::size_t i, const Handover<Lanes, count>& from) [[gnu::always_inline]]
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

    // Both channels down from the last stage's block (last0, last1) to out0 and out1, one
    // output sample per step. The first stage's input is also written to first0 and
    // first1, as the stage-by-stage path leaves it there.
    template <typename Lanes, std::size_t numStages>
    void down (const StageState<typename Lanes::Family>* stages, const float* last0, const float* last1, float* first0,
               float* first1, float* out0, float* out1, std::size_t numSamples) noexcept
    {
        const LastStageInput<Lanes> block { last0, last1 };

        // Output sample i from the first stage, whose input comes from `chain`.
        const auto step = [=] (auto& chain, std::size_t i) [[gnu::always_inline]]
        {
            const auto in = chain.input (i);
            if constexpr (numStages > 1)
                Lanes::storePairs (in, first0 + 2 * i, first1 + 2 * i);

            const auto branches = chain.cascade.run (in);
            Lanes::storeHalfSums (chain.previous, branches, out0 + i, out1 + i);
            chain.previous = branches;
        };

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
            const auto runLast = [&] (std::size_t i, Handover<Lanes, count>& into) [[gnu::always_inline]]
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

    // The kernels for 1 to 4 stages.
    template <typename Family>
    struct Functions
    {
        using Up = void (*) (const StageState<Family>*, const float*, const float*, float*, float*, std::size_t) noexcept;
        using Down = void (*) (const StageState<Family>*, const float*, const float*, float*, float*, float*, float*, std::size_t) noexcept;

        Up up[maxStages];
        Down down[maxStages];
    };

    // The oversampler in `Lanes`.
    template <typename Lanes>
    constexpr Functions<typename Lanes::Family> functionsFor() noexcept
    {
        return { { &up<Lanes, 1>, &up<Lanes, 2>, &up<Lanes, 3>, &up<Lanes, 4> },
                 { &down<Lanes, 1>, &down<Lanes, 2>, &down<Lanes, 3>, &down<Lanes, 4> } };
    }
} // namespace OversamplerKernels
