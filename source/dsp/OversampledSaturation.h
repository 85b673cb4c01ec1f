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

    // The factor a raw "oversample" setting picks, truncated toward zero: 1 to 4 for 2x
    // to 16x, 0 for none (and for anything outside 1 to 4).
    static int factorExponentOf (float setting) noexcept;

    // Shapes the block in place, oversampled by 2 to the `factorExponent` (none for 0).
    // The type is stepped once per sample while it ramps.
    void process (const juce::dsp::AudioBlock<float>& block, LinearSmoothedValue& type, int factorExponent) noexcept;

private:
    // The oversampler of a factor exponent, or nullptr for none.
    PolyphaseOversampler* oversamplerFor (int factorExponent) const noexcept;

    // Non-finite input leaves an oversampler's filters poisoned: they start afresh, so the
    // output recovers as soon as the input is finite again.
    static void recoverFromNonFinite (PolyphaseOversampler& oversampler, const juce::dsp::AudioBlock<float>& block) noexcept;

    // Index n runs at 2^(n + 1) times the sample rate.
    std::array<std::unique_ptr<PolyphaseOversampler>, 4> oversamplers;

    // The saturation's instruction set, chosen when preparing from what the CPU reports.
    Saturation::Kernel saturationKernel = &Saturation::saturateBlock;
};

} // namespace morvelle
