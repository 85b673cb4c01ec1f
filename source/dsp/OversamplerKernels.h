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

    // The up path from stage k to the last, one input sample at a time: each stage's
    // two outputs go straight on into the next stage, so the recurrences of all the
    // stages are in flight together instead of one stage's cascade finishing its block
    // before the next begins. Each lane still sees its samples in the same order.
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
        [[gnu::always_inline]] void push (Vector pairs, std::size_t index, float* out0, float* out1) noexcept
        {
            const auto branches = cascade.run (pairs);

            if constexpr (isLast)
            {
                Lanes::storePairs (branches, out0 + 2 * index, out1 + 2 * index);
            }
            else
            {
                next.push (Lanes::evenPairs (branches), 2 * index, out0, out1);
                next.push (Lanes::oddPairs (branches), 2 * index + 1, out0, out1);
            }
        }
    };

    // The last stage's input on the way down: its up-sampled (and saturated) values
    // from step `base` on.
    template <typename Lanes>
    struct LastStageInput
    {
        using Vector = typename Lanes::Vector;
        const float* in0;
        const float* in1;
        std::size_t base = 0;

        template <typename States>
        void storeTo (States) const noexcept
        {
        }

        Vector pairOfOutputs (std::size_t m) const noexcept
        {
            return Lanes::loadPairs (in0 + 2 * (m - base), in1 + 2 * (m - base));
        }
    };

    // The down path below stage k, pulled from the top: stage k's step j takes its
    // input from stage k + 1's outputs 2j and 2j + 1 (or from the last stage's block).
    template <typename Lanes, std::size_t k, std::size_t numStages>
    struct DownChain
    {
        using Vector = typename Lanes::Vector;
        static constexpr bool isLast = k + 1 == numStages;

        Registers<Lanes, downShapes[k]> cascade;
        Vector previous;
        std::conditional_t<isLast, LastStageInput<Lanes>, DownChain<Lanes, k + 1, numStages>> next;

        DownChain (const StageState<typename Lanes::Family>* stages, const float* last0, const float* last1) noexcept
            : cascade (stages[k].downCoefficients, stages[k].downState), previous (*stages[k].delay), next (makeNext (stages, last0, last1))
        {
        }

        static decltype (next) makeNext (const StageState<typename Lanes::Family>* stages, const float* last0, const float* last1) noexcept
        {
            if constexpr (isLast)
                return { last0, last1, 0 };
            else
                return { stages, last0, last1 };
        }

        void storeTo (const StageState<typename Lanes::Family>* stages) const noexcept
        {
            cascade.storeTo (stages[k].downState);
            *stages[k].delay = previous;
            next.storeTo (stages);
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

    // Both channels up through every stage; the last stage's output goes to out0 and out1.
    template <typename Lanes, std::size_t numStages>
    void up (const StageState<typename Lanes::Family>* stages, const float* in0, const float* in1, float* out0, float* out1,
             std::size_t numSamples) noexcept
    {
        UpChain<Lanes, 0, numStages> chain (stages);

        for (std::size_t i = 0; i < numSamples; ++i)
            chain.push (Lanes::pairs (in0[i], in1[i]), i, out0, out1);

        chain.storeTo (stages);
    }

    // Both channels down from the last stage's block (last0, last1) to out0 and out1, one
    // output sample per step. The first stage's input is also written to first0 and
    // first1, as the stage-by-stage path leaves it there.
    template <typename Lanes, std::size_t numStages>
    struct DownPath
    {
        DownChain<Lanes, 0, numStages> chain;
        float *first0, *first1, *out0, *out1;

        // Inlined into the loops that call it, so the chain's state stays in registers.
        [[gnu::always_inline]] void step (std::size_t i) noexcept
        {
            const auto in = chain.input (i);
            if constexpr (numStages > 1)
                Lanes::storePairs (in, first0 + 2 * i, first1 + 2 * i);

            const auto branches = chain.cascade.run (in);
            Lanes::storeHalfSums (chain.previous, branches, out0 + i, out1 + i);
            chain.previous = branches;
        }
    };

    template <typename Lanes, std::size_t numStages>
    void down (const StageState<typename Lanes::Family>* stages, const float* last0, const float* last1, float* first0,
               float* first1, float* out0, float* out1, std::size_t numSamples) noexcept
    {
        DownPath<Lanes, numStages> path { { stages, last0, last1 }, first0, first1, out0, out1 };

        for (std::size_t i = 0; i < numSamples; ++i)
            path.step (i);

        path.chain.storeTo (stages);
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
