#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace morvelle
{

// The dry and the wet signal mixed linearly by the raw "mix" value, in percent of wet. It
// is read for every sample, so a change takes effect at once; the division is only redone
// when the value moves. It holds no state of its own.
struct DryWetMix
{
    void prepare (const juce::dsp::ProcessSpec&) noexcept {}
    void reset() noexcept {}

    static void process (const juce::dsp::AudioBlock<const float>& dry, const juce::dsp::AudioBlock<const float>& wet,
                         const juce::dsp::AudioBlock<float>& output, const std::atomic<float>& mix) noexcept
    {
        auto mixValue = mix.load (std::memory_order_relaxed);
        auto wetShare = mixValue / 100.0f;
        const auto numSamples = output.getNumSamples();

        for (size_t channel = 0; channel < output.getNumChannels(); ++channel)
        {
            const auto* dryIn = dry.getChannelPointer (channel);
            const auto* wetIn = wet.getChannelPointer (channel);
            auto* out = output.getChannelPointer (channel);

            for (size_t i = 0; i < numSamples; ++i)
            {
                if (const auto latest = mix.load (std::memory_order_relaxed); latest != mixValue)
                {
                    mixValue = latest;
                    wetShare = mixValue / 100.0f;
                }

                out[i] = (1.0f - wetShare) * dryIn[i] + wetShare * wetIn[i];
            }
        }
    }
};

} // namespace morvelle
