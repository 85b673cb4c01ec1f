#pragma once

#include "AlignedDryDesign.h"
#include "OversamplerKernels.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace morvelle
{

// The aligned dry path's inner loop (AlignedDry.h), written once over the oversampler's
// lanes (SimdLanes.h) and compiled for each instruction set as the oversampler's kernels
// are (Kernels.h). Every build does the same operations in every lane, so all give the
// same bits.
//
// One factor's filter is a cascade of rounds of first-order all-pass sections in four
// lanes (channel 0 direct, delayed, channel 1 direct, delayed), then half the sum of the
// direct branch and the delayed branch of the sample before. A lane that a round leaves
// alone has the coefficient 1: that section passes its input through exactly (its state
// stays 0), so no round needs a shape of its own.
namespace AlignedDryKernels
{
    // Rounds per factor exponent 1 to 4: the first 2x stage's seven (its direct branch's
    // up and down sections) and the sections that follow the stages above it.
    constexpr std::size_t roundsFor (std::size_t factorExponent) noexcept
    {
        return 7 + AlignedDryDesign::aboveFirstStage[factorExponent - 1].count;
    }

    inline constexpr std::size_t maxRounds = 7 + AlignedDryDesign::maxSections;

    template <typename Family>
    struct State
    {
        using Vector = typename Family::V;
        Vector coefficients[maxRounds];
        Vector state[maxRounds];
        Vector previous; // the last output of the delayed branch
    };

    // `numSamples` samples through `rounds` rounds as a wavefront: loop step t runs round r
    // on sample t - r, so the rounds of one step do not wait for one another and their
    // recurrences are in flight together (a sample through the rounds one after another
    // would wait for each). Every lane still sees its samples in order, so the bits are
    // those of running each sample through every round in turn. The steps at either end,
    // where the wave enters or leaves the block, run only the rounds that have a sample:
    // a block ends with all its samples out.
    template <typename Lanes, std::size_t rounds>
    void runAsWave (State<typename Lanes::Family>& filter, const float* in0, const float* in1, float* out0, float* out1, std::size_t numSamples) noexcept
    {
        using Vector = typename Lanes::V;
        Vector a[rounds], s[rounds];
        Vector waiting[rounds]; // waiting[r]: round r - 1's output, for round r at the next step
        auto previous = filter.previous;

        for (std::size_t r = 0; r < rounds; ++r)
        {
            a[r] = filter.coefficients[r];
            s[r] = filter.state[r];
            waiting[r] = Lanes::zero();
        }

        // Round r on sample t - r, if `everyRound` or that sample is in the block. The
        // rounds go last to first, so that each reads what the one before it left at the
        // previous step.
        const auto step = [&]<bool everyRound, std::size_t... r> (std::size_t t, std::index_sequence<r...>) __attribute__ ((always_inline))
        {
            const auto runs = [&] (std::size_t round) { return everyRound || (round <= t && t - round < numSamples); };

            (
                [&]
                {
                    constexpr auto round = rounds - 1 - r;

                    if (! runs (round))
                        return;

                    const auto x = round == 0 ? Lanes::pairs (in0[t], in1[t]) : waiting[round];
                    const auto y = OversamplerKernels::section<Lanes> (a[round], s[round], x);

                    if constexpr (round + 1 < rounds)
                    {
                        waiting[round + 1] = y;
                    }
                    else
                    {
                        Lanes::storeHalfSums (previous, y, out0 + t - round, out1 + t - round);
                        previous = y;
                    }
                }(),
                ...);
        };

        constexpr auto order = std::make_index_sequence<rounds>();
        const auto lastStep = numSamples + rounds - 1; // one past
        const auto fullFrom = rounds - 1, fullTo = std::max (numSamples, fullFrom);
        std::size_t t = 0;

        for (; t < std::min (fullFrom, lastStep); ++t)
            step.template operator()<false> (t, order);
        for (; t < fullTo; ++t)
            step.template operator()<true> (t, order);
        for (; t < lastStep; ++t)
            step.template operator()<false> (t, order);

        for (std::size_t r = 0; r < rounds; ++r)
            filter.state[r] = s[r];
        filter.previous = previous;
    }

    template <typename Lanes, std::size_t factorExponent>
    void run (State<typename Lanes::Family>& filter, const float* in0, const float* in1, float* out0, float* out1, std::size_t numSamples) noexcept
    {
        if (numSamples > 0)
            runAsWave<Lanes, roundsFor (factorExponent)> (filter, in0, in1, out0, out1, numSamples);
    }

    // One kernel per factor exponent, 1 to 4.
    template <typename Family>
    struct Functions
    {
        using Run = void (*) (State<Family>&, const float*, const float*, float*, float*, std::size_t) noexcept;
        Run run[4];
    };

    template <typename Lanes>
    constexpr Functions<typename Lanes::Family> functionsFor() noexcept
    {
        return { { &run<Lanes, 1>, &run<Lanes, 2>, &run<Lanes, 3>, &run<Lanes, 4> } };
    }
} // namespace AlignedDryKernels

} // namespace morvelle
