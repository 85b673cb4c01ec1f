/*
 * Builds one aligned dry filter per oversampling factor and switches the dry copy block by block
 * between the untouched input and one of those filters. The constructor fills one four-lane
 * coefficient vector per round: first the sections that follow the stages above the first, then
 * the first 2x stage's up and down sections. AlignedDry::prepare sizes the fade buffer and picks
 * the kernels, and until it has run, process leaves the dry copy as it is. A change of source
 * crossfades, with the old source running on a copy in fadingOut and the new one on the block.
 */
#include "AlignedDry.h"

#include "HalfBandDesign.h"
#include "Kernels.h"
#include "SimdPath.h"

#include <cmath>

namespace morvelle
{

AlignedDryFilter::AlignedDryFilter (std::size_t factorExponent)
    : exponent (factorExponent),
      rounds (AlignedDryKernels::roundsFor (factorExponent)),
      run (AlignedDryKernels::functionsFor<SimdLanes::NativeFour>().run[factorExponent - 1])
{
    jassert (factorExponent >= 1 && factorExponent <= 4);
    using Lanes = SimdLanes::NativeFour;
    // Row 0 (2x) has a count of 0, so the 2x filter is the first stage's seven rounds alone; the
    // rows above add their sections in front of them.
    const auto& above = AlignedDryDesign::aboveFirstStage[factorExponent - 1];
    std::size_t round = 0;

    for (std::size_t s = 0; s < above.count; ++s)
    {
        const auto a = above.coefficients[s];
        filter.coefficients[round++] = Lanes::make (a, a, a, a);
    }

    // Up then down through the first stage: each branch's sections in series. The delayed
    // branch has one section fewer; its lanes pass the last round through.
    const auto up = HalfBandDesign::up (0), down = HalfBandDesign::down (0);
    auto direct = up.direct, delayed = up.delayed;
    direct.insert (direct.end(), down.direct.begin(), down.direct.end());
    delayed.insert (delayed.end(), down.delayed.begin(), down.delayed.end());
    jassert (direct.size() == 7 && delayed.size() <= direct.size());

    for (std::size_t r = 0; r < direct.size() && round < rounds; ++r)
    {
        const auto d = direct[r];
        // A delayed lane past the end of its branch gets the coefficient 1, a section that passes
        // its input through while its state stays 0.
        const auto e = r < delayed.size() ? delayed[r] : 1.0f;
        filter.coefficients[round++] = Lanes::make (d, e, d, e);
    }

    // Zeroed state is what keeps the coefficient-1 lanes exact pass-throughs.
    reset();
}

void AlignedDryFilter::reset() noexcept
{
    std::fill (std::begin (filter.state), std::end (filter.state), SimdLanes::NativeFour::zero());
    filter.previous = SimdLanes::NativeFour::zero();
}

void AlignedDryFilter::process (const float* in0, const float* in1, float* out0, float* out1, std::size_t numSamples) noexcept
{
    run (filter, in0, in1, out0, out1, numSamples);

    // The oversampler's denormal guard, once per block, so both paths treat tails alike.
    for (std::size_t r = 0; r < rounds; ++r)
        filter.state[r] = SimdLanes::NativeFour::snapToZero (filter.state[r]);
}

void AlignedDry::prepare (const juce::dsp::ProcessSpec& spec)
{
    jassert (spec.numChannels <= 2);
    fadingOut.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    discarded.assign (spec.maximumBlockSize, 0.0f);
    // At 48000 Hz, 0.005 s gives 240 samples; jmax keeps it at least 1, so the fade step never
    // divides by zero.
    fadeLength = juce::jmax (1, juce::roundToInt (fadeSeconds * spec.sampleRate));

    const auto kernels = Kernels::forPath (SimdPaths::choose());
    for (auto& filter : filters)
        filter.useKernels (kernels.alignedDry);

    reset();
}

void AlignedDry::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();

    // With current set to chosenAtNextBlock and fadeDone equal to fadeLength, the next process
    // adopts its chosen source at once, with no fade.
    current = chosenAtNextBlock;
    fadeDone = fadeLength;
}

void AlignedDry::runSource (int source, const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (source == 0 || block.getNumSamples() == 0)
        return;

    const auto numSamples = block.getNumSamples();
    auto* channel0 = block.getChannelPointer (0);
    const auto stereo = block.getNumChannels() > 1;
    // For one channel, channel 0 is fed twice and the second output lands in discarded, so channel
    // 0 is written only once.
    auto* channel1 = stereo ? block.getChannelPointer (1) : channel0;
    auto& filter = filters[(std::size_t) source - 1];

    filter.process (channel0, channel1, channel0, stereo ? channel1 : discarded.data(), numSamples);

    // Non-finite input leaves the filter poisoned: it starts afresh, as the oversampler does.
    if (! std::isfinite (channel0[numSamples - 1]) || ! std::isfinite (channel1[numSamples - 1]))
        filter.reset();
}

void AlignedDry::process (const juce::dsp::AudioBlock<float>& dry, int factorExponent, bool aligned) noexcept
{
    const auto numSamples = dry.getNumSamples();
    const auto chosen = aligned && factorExponent >= 1 && factorExponent <= 4 ? factorExponent : 0;

    // Unprepared, or beyond what was prepared: the dry copy stays as it is.
    if (dry.getNumChannels() > (size_t) fadingOut.getNumChannels() || numSamples > discarded.size() || numSamples == 0)
        return;

    // First block after reset: the chosen source takes over directly.
    if (current == chosenAtNextBlock)
        current = chosen;

    // A change waits for a running fade to finish.
    if (chosen != current && fadeDone >= fadeLength)
    {
        fadingFrom = current;
        current = chosen;
        // Negative fadeDone is the warm-up: the new filter runs from silence while share stays 0
        // and only the old source is heard.
        fadeDone = -warmUpSamples;

        if (current != 0)
            filters[(std::size_t) current - 1].reset();
    }

    if (fadeDone >= fadeLength)
    {
        runSource (current, dry);
        return;
    }

    const auto channels = dry.getNumChannels();
    // The old source runs on a copy, so both sources keep their state moving through the fade.
    const auto old = juce::dsp::AudioBlock<float> (fadingOut).getSubsetChannelBlock (0, channels).getSubBlock (0, numSamples);
    old.copyFrom (dry);
    runSource (fadingFrom, old);
    runSource (current, dry);

    const auto step = 1.0f / (float) fadeLength;
    // Samples past the end of the fade already hold the new source alone. With fadeLength 240,
    // fadeDone 200 and 64 samples, 40 are blended.
    const auto faded = (size_t) juce::jmin (numSamples, (size_t) (fadeLength - fadeDone));

    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* from = old.getChannelPointer (channel);
        auto* to = dry.getChannelPointer (channel);

        for (size_t i = 0; i < faded; ++i)
        {
            // With fadeDone -128, a 512-sample block and fadeLength 240, faded is 368. Samples 0
            // to 127 get share 0, sample 128 gets 1/240 and sample 367 gets exactly 1.
            const auto share = (float) juce::jmax (0, fadeDone + (int) i + 1) * step;
            to[i] = (1.0f - share) * from[i] + share * to[i];
        }
    }

    fadeDone += (int) faded;
}

} // namespace morvelle
