#pragma once

#include "LinearSmoothedValue.h"

#include <juce_dsp/juce_dsp.h>

namespace morvelle
{

// A gain in decibels that follows a smoothed value one step per block: the drive into the
// colour stage and the output gain. It holds no state of its own.
struct SmoothedGain
{
    void prepare (const juce::dsp::ProcessSpec&) noexcept {}
    void reset() noexcept {}

    static void process (const juce::dsp::AudioBlock<float>& block, LinearSmoothedValue& decibels) noexcept
    {
        const auto gain = juce::Decibels::decibelsToGain (decibels.getNextValue());
        const auto numSamples = (int) block.getNumSamples();

        for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
            juce::FloatVectorOperations::multiply (block.getChannelPointer (channel), gain, numSamples);
    }
};

} // namespace morvelle
