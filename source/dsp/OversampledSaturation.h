#pragma once

#include "LinearSmoothedValue.h"
#include "PolyphaseOversampler.h"
#include "Saturation.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace morvelle
{

// The drive curve of the console type, run at the sample rate or 2, 4, 8 or 16 times it
// inside one of four oversamplers, picked block by block by the "oversample" setting.
class OversampledSaturation
{
public:
    // Builds the four oversamplers for the rate, block size and channels given, and picks
    // the instruction set; allocates.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // The oversamplers forget past input.
    void reset() noexcept;

    // Shapes the block in place. `oversample` is the raw setting: 1 to 4 for 2x to 16x,
    // anything else for none. The type is stepped once per sample while it ramps.
    void process (const juce::dsp::AudioBlock<float>& block, LinearSmoothedValue& type, float oversample) noexcept;

private:
    // The oversampler a raw setting picks, truncated toward zero, or nullptr.
    PolyphaseOversampler* oversamplerFor (float setting) const noexcept;

    // Non-finite input leaves an oversampler's filters poisoned: they start afresh, so the
    // output recovers as soon as the input is finite again.
    static void recoverFromNonFinite (PolyphaseOversampler& oversampler, const juce::dsp::AudioBlock<float>& block) noexcept;

    // Index n runs at 2^(n + 1) times the sample rate.
    std::array<std::unique_ptr<PolyphaseOversampler>, 4> oversamplers;

    // The saturation's instruction set, chosen when preparing from what the CPU reports.
    Saturation::Kernel saturationKernel = &Saturation::saturateBlock;
};

} // namespace morvelle
