#pragma once

#include "BrownNoise.h"
#include "LinearSmoothedValue.h"

#include <juce_dsp/juce_dsp.h>

namespace morvelle
{

// The console's noise floor: brown noise at -40 dB, scaled by the smoothed "noise" amount
// (percent), added to the signal. One table value is taken per sample and channel whatever
// the amount, so the noise runs on even while it is silent. At an amount of 0 nothing is
// added: a silent noise sample is a zero with the noise's sign, and added to a zero of the
// signal it would give that zero a random sign, so renders without noise would differ.
class NoiseFloor
{
public:
    static constexpr float level = 0.01f;

    void prepare (const juce::dsp::ProcessSpec&) noexcept {}

    // The noise runs on across a reset: a fresh start of the sound is not a fresh noise.
    void reset() noexcept {}

    void process (const juce::dsp::AudioBlock<float>& block, LinearSmoothedValue& amount) noexcept
    {
        const auto numChannels = (int) block.getNumChannels();
        const auto numSamples = (int) block.getNumSamples();
        brownNoise.prepareNextValues (numChannels * numSamples);
        amount.takeRequestedTarget();

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = block.getChannelPointer ((size_t) channel);
            const auto ramped = amount.isSmoothing() ? addWhileRamping (samples, numSamples, amount) : 0;

            // Then settled: every step would return the target. The table's values are
            // taken a run at a time, so the loop has no branch in it.
            const auto scale = amount.getTargetValue() / 100.0f;
            for (int i = ramped; i < numSamples;)
            {
                auto count = numSamples - i;
                const auto* noise = brownNoise.takeNextValues (count);

                if (scale != 0.0f)
                    for (int k = 0; k < count; ++k)
                        samples[i + k] += (level * noise[k]) * scale;

                i += count;
            }
        }
    }

private:
    // While the amount ramps (a fraction of a millisecond), a step a sample; returns how
    // many samples that took. Kept apart, so the settled path keeps its registers.
    [[gnu::noinline]] int addWhileRamping (float* samples, int numSamples, LinearSmoothedValue& amount) noexcept
    {
        int i = 0;
        for (; i < numSamples && amount.isSmoothing(); ++i)
        {
            const auto noise = brownNoise.getNextSample();
            const auto step = amount.getNextValue();
            if (step != 0.0f)
                samples[i] += (level * noise) * (step / 100.0f);
        }
        return i;
    }

    BrownNoise brownNoise;
};

} // namespace morvelle
