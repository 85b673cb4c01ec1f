/*
 * Runs the saturation curve on a block, either directly or inside one of four polyphase
 * oversamplers chosen by a factor exponent. prepare() must run first: it builds every oversampler
 * and fetches the kernels for the path the CPU reports. process() applies one curve to the whole
 * block when the type's ramp has settled, and steps the type sample by sample otherwise.
 * Afterwards it resets the oversampler if any channel ends on a non-finite sample.
 */
#include "OversampledSaturation.h"

#include "Kernels.h"
#include "SimdPath.h"

#include <cmath>

namespace morvelle
{

void OversampledSaturation::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto kernels = Kernels::forPath (SimdPaths::choose());

    for (size_t n = 0; n < oversamplers.size(); ++n)
    {
        // Index n runs at 2^(n + 1) times the rate: n = 0 gives 2x, n = 3 gives 16x.
        auto oversampler = std::make_unique<PolyphaseOversampler> ((size_t) spec.numChannels, n + 1);
        oversampler->initProcessing ((size_t) spec.maximumBlockSize);
        // Every oversampler takes the same kernel set, so the filters and the curve run on one
        // instruction set.
        oversampler->useKernels (kernels.oversampler);
        oversamplers[n] = std::move (oversampler);
    }

    saturationKernel = kernels.saturate;
}

void OversampledSaturation::reset() noexcept
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();
}

// For example, 2.7 truncates to 2 (4x), while 0.5, 5.0 and NaN all give 0.
int OversampledSaturation::factorExponentOf (float setting) noexcept
{
    // Compared before the conversion, which a NaN would make undefined.
    return setting >= 1.0f && setting < 5.0f ? (int) setting : 0;
}

PolyphaseOversampler* OversampledSaturation::oversamplerFor (int factorExponent) const noexcept
{
    const auto index = factorExponent - 1;
    // Exponent 0 gives index -1 and exponents above 4 fall past the array, so both give nullptr,
    // as does a slot never prepared.
    return juce::isPositiveAndBelow (index, (int) oversamplers.size()) ? oversamplers[(size_t) index].get() : nullptr;
}

void OversampledSaturation::process (const juce::dsp::AudioBlock<float>& block, LinearSmoothedValue& type, int factorExponent) noexcept
{
    auto* oversampler = oversamplerFor (factorExponent);

    // A settled ramp's every step returns its target: one curve for the whole block.
    type.takeRequestedTarget();
    const bool typeSettled = ! type.isSmoothing();
    const auto settledType = (int) type.getTargetValue();
    const auto kernel = saturationKernel;

    const auto saturateSettled = [kernel, settledType] (const juce::dsp::AudioBlock<float>& run) noexcept
    {
        for (size_t channel = 0; channel < run.getNumChannels(); ++channel)
            kernel (run.getChannelPointer (channel), (int) run.getNumSamples(), settledType);
    };

    // The type is captured by reference because each sample advances the shared ramp, so each
    // channel continues the ramp where the previous channel stopped.
    const auto saturateStepped = [kernel, &type] (const juce::dsp::AudioBlock<float>& run) noexcept
    {
        for (size_t channel = 0; channel < run.getNumChannels(); ++channel)
            Saturation::saturateStepped (run.getChannelPointer (channel), (int) run.getNumSamples(),
                                         [&type] { return (int) type.getNextValue(); }, kernel);
    };

    if (oversampler == nullptr)
    {
        if (typeSettled)
            saturateSettled (block);
        else
            saturateStepped (block);
        return;
    }

    auto io = block;

    if (typeSettled)
    {
        // The saturation can take the up-sampled signal a run at a time, between the
        // oversampler's paths.
        oversampler->process (io, [&saturateSettled] (juce::dsp::AudioBlock<float>& run) noexcept { saturateSettled (run); });
    }
    else
    {
        // The ramp steps over the up-sampled block, so it advances once per oversampled sample.
        saturateStepped (oversampler->processSamplesUp (io));
        oversampler->processSamplesDown (io);
    }

    recoverFromNonFinite (*oversampler, block);
}

void OversampledSaturation::recoverFromNonFinite (PolyphaseOversampler& oversampler, const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Only each channel's last sample is tested, and a single non-finite channel resets the whole
    // oversampler.
    const auto last = block.getNumSamples() - 1;

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
        if (! std::isfinite (block.getSample ((int) channel, (int) last)))
        {
            oversampler.reset();
            return;
        }
}

} // namespace morvelle
