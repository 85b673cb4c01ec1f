#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <vector>

namespace morvelle
{

// The half-band filters of the oversampler's 2x stages: the framework's polyphase
// all-pass designs at its maximum quality, each a direct and a delayed branch of
// first-order all-pass sections (a + z^-1) / (1 + a z^-1) at the stage's input rate.
namespace HalfBandDesign
{
    struct Branches
    {
        std::vector<float> direct, delayed; // one coefficient per section
    };

    // One design, split between the branches as the framework splits it, whatever the
    // design's own branches hold; the delayed branch's pure delay is left out.
    inline Branches design (float normalisedTransitionWidth, float stopbandAmplitudedB)
    {
        const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (normalisedTransitionWidth, stopbandAmplitudedB);

        std::vector<float> alphas;
        for (int i = 0; i < structure.directPath.size(); ++i)
            alphas.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            alphas.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        const auto numDirect = alphas.size() - alphas.size() / 2;
        return { { alphas.begin(), alphas.begin() + (std::ptrdiff_t) numDirect }, { alphas.begin() + (std::ptrdiff_t) numDirect, alphas.end() } };
    }

    // Stage n counts from the audio band: the first stage is twice as steep, and later
    // stages need less rejection each.
    inline Branches up (std::size_t stage)
    {
        const auto firstStage = stage == 0 ? 0.5f : 1.0f;
        return design (0.10f * firstStage, -90.0f + 10.0f * (float) stage);
    }

    inline Branches down (std::size_t stage)
    {
        const auto firstStage = stage == 0 ? 0.5f : 1.0f;
        return design (0.12f * firstStage, -75.0f + 10.0f * (float) stage);
    }
} // namespace HalfBandDesign

} // namespace morvelle
