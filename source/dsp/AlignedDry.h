#pragma once

#include "AlignedDryKernels.h"
#include "SimdLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace morvelle
{

// The dry signal made as late as the wet one at every frequency, for one oversampling
// factor: what the wet signal meets in the oversampler, with the saturation taken as
// linear. The first 2x stage is copied exactly, up and straight down again, which at
// the sample rate is 1/2 [Dd Du + z^-1 Ed Eu]: the same sections in the same four lanes
// as the oversampler's (channel 0 direct, delayed, channel 1 direct, delayed), the
// direct branch's up and down sections in series and the delayed branch's likewise.
// The stages above it are followed by a few more all-pass sections (AlignedDryDesign.h),
// run in every lane ahead of the rest. Same bits on every instruction set
// (AlignedDryKernels.h).
class AlignedDryFilter
{
public:
    using Family = SimdLanes::NativeFour::Family;

    // 1 to 4 for 2x to 16x. Allocates nothing.
    explicit AlignedDryFilter (std::size_t factorExponent);

    // The kernels to run in, those of an instruction set's Kernels::Set. Not while processing.
    void useKernels (const AlignedDryKernels::Functions<Family>& functions) noexcept { run = functions.run[exponent - 1]; }

    void reset() noexcept;

    // Channel 1 may be channel 0 again, for one channel; its output then goes nowhere useful.
    void process (const float* in0, const float* in1, float* out0, float* out1, std::size_t numSamples) noexcept;

private:
    std::size_t exponent, rounds;
    AlignedDryKernels::State<Family> filter {};
    AlignedDryKernels::Functions<Family>::Run run;
};

// The dry copy of the mix, aligned with the oversampled wet copy or left as it is.
// Chosen block by block: with the setting on and a factor of 2x or more, the dry copy
// goes through that factor's AlignedDryFilter; otherwise it stays the input. A change of
// either fades from the old dry copy to the new over a few milliseconds.
class AlignedDry
{
public:
    // Allocates for blocks of up to spec.maximumBlockSize samples of up to two channels, and
    // picks the instruction set.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Every factor's filter forgets past input, and the next block takes its dry copy
    // as chosen then, without a fade.
    void reset() noexcept;

    // In place. `factorExponent` is 1 to 4 for 2x to 16x and 0 for none, as the wet copy
    // is oversampled in the same block.
    void process (const juce::dsp::AudioBlock<float>& dry, int factorExponent, bool aligned) noexcept;

    static constexpr double fadeSeconds = 0.005;

    // A filter that starts afresh (from silence) gets this many samples before it is heard,
    // for its start to die away: its slowest pole falls by 70 dB in them, at any rate.
    static constexpr int warmUpSamples = 128;

private:
    // 0 is the input as it is, 1 to 4 a factor's filter.
    void runSource (int source, const juce::dsp::AudioBlock<float>& block) noexcept;

    std::array<AlignedDryFilter, 4> filters { AlignedDryFilter (1), AlignedDryFilter (2), AlignedDryFilter (3), AlignedDryFilter (4) };
    juce::AudioBuffer<float> fadingOut; // the dry copy being faded out, while a fade runs
    std::vector<float> discarded;       // where a filter writes channel 1 of a one-channel block

    static constexpr int chosenAtNextBlock = -1;
    int current = chosenAtNextBlock, fadingFrom = 0;
    // A fade runs while fadeDone < fadeLength; it starts at -warmUpSamples, and the new copy
    // is heard from 0 on.
    int fadeLength = 1, fadeDone = 1;
};

} // namespace morvelle
