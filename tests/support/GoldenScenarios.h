/*
 * Lists the fixed scenarios whose renders pin the plug-in's sound, the input each starts from, and
 * the file holding its recorded output. A scenario gives channel count, rate, block size and
 * count, starting settings, and settings changes keyed by block. A render asks settingsBefore at
 * each block to fold those changes in as it goes. goldenInput builds the same samples on every
 * call, so a fresh render can be held against the stored file.
 */
#pragma once

// Renders that pin the sound down: the plug-in must reproduce them within float rounding.

#include "ReferenceChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace morvelle
{

struct GoldenScenario
{
    const char* name;
    int numChannels;
    double sampleRate;
    int blockSize;
    int numBlocks;
    ReferenceChain::Settings initial;
    std::vector<std::pair<int, ReferenceChain::Settings>> changes; // new settings before the given block
    bool alignedMix = false;

    int numSamples() const { return blockSize * numBlocks; }

    // Applies each change listed for `block` to `current`, with a later entry for the same block
    // winning. A block with no entry returns `current` unchanged, so callers pass back what the
    // previous block used; for example, pair35_typeT_8x switches at blocks 8 and 20 only.
    ReferenceChain::Settings settingsBefore (int block, ReferenceChain::Settings current) const
    {
        for (const auto& [atBlock, settings] : changes)
            if (atBlock == block)
                current = settings;
        return current;
    }
};

inline const std::vector<GoldenScenario>& goldenScenarios()
{
    using S = ReferenceChain::Settings;
    //                      channel drive type noise output oversample mix
    static const std::vector<GoldenScenario> scenarios {
        { "defaults", 2, 48000.0, 256, 30, S { 0, 0, 0, 0, 0, 0, 100 }, {} },
        { "pair17_typeA_drive9", 2, 48000.0, 256, 30, S { 17, 9, 2, 0, 0, 0, 100 },
          { { 10, S { 30, 9, 4, 0, 0, 0, 100 } } } },
        { "pair5_typeN_2x_to_16x", 2, 48000.0, 256, 30, S { 5, 12, 1, 0, 0, 1, 50 },
          { { 15, S { 5, 12, 1, 0, 0, 4, 80 } } } },
        { "pair35_typeT_8x", 2, 44100.0, 128, 40, S { 35, 6, 4, 0, -6, 3, 100 },
          { { 8, S { 35, 0, 3, 0, -6, 3, 100 } }, { 20, S { 12, 3, 3, 0, -12, 3, 65 } } } },
        { "mono_pair9_typeA_16x", 1, 48000.0, 256, 24, S { 9, 10, 2, 0, 0, 4, 100 },
          { { 12, S { 9, 10, 0, 0, 0, 2, 100 } } } },
        { "pair20_typeW_4x_mix30", 2, 96000.0, 512, 16, S { 20, 4, 3, 0, -3, 2, 30 },
          { { 6, S { 21, 4, 1, 0, -3, 0, 30 } } } },
    };
    return scenarios;
}

// The input every golden render starts from: two tones, a little deterministic noise,
// and a DC offset on the right for the high-pass to remove.
inline juce::AudioBuffer<float> goldenInput (const GoldenScenario& scenario)
{
    juce::AudioBuffer<float> input (scenario.numChannels, scenario.numSamples());
    // A fixed seed makes the noise identical on every call.
    juce::uint32 lcg = 12345;

    for (int n = 0; n < scenario.numSamples(); ++n)
    {
        const auto t = (double) n / scenario.sampleRate;

        for (int c = 0; c < scenario.numChannels; ++c)
        {
            lcg = lcg * 1664525u + 1013904223u;
            // The top 24 of the 32 bits become a value in [0, 1), shifted and scaled to [-0.05,
            // 0.05). The generator advances once per channel per sample, so the two channels get
            // different noise.
            const auto noise = ((double) (lcg >> 8) / (double) (1u << 24) - 0.5) * 0.1;
            // The 110 Hz tone is shifted by c radians per channel, and 0.1 * c puts a 0.1 DC
            // offset on channel 1 only, none on channel 0.
            const auto value = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t + c)
                             + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t) + noise + 0.1 * c;
            input.setSample (c, n, (float) value);
        }
    }
    return input;
}

inline juce::File goldenFile (const GoldenScenario& scenario)
{
    // MORVELLE_GOLDEN_DIR must be defined wherever this header is compiled; scenario "defaults",
    // for example, maps to defaults.f32 in that folder.
    return juce::File (MORVELLE_GOLDEN_DIR).getChildFile (juce::String (scenario.name) + ".f32");
}

} // namespace morvelle
