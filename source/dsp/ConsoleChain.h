#pragma once

#include "AlignedDry.h"
#include "DryWetMix.h"
#include "MorvelleAnalogConsole.h"
#include "NoiseFloor.h"
#include "OversampledSaturation.h"
#include "SmoothedGain.h"
#include "SmoothedParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace morvelle
{

// The sound of one channel pair of the console, stage by stage. A copy of the input (the
// wet signal) goes through
//
//     drive -> colour EQ -> oversampled saturation -> noise floor
//
// and is mixed with the untouched input (dry), then the output gain applies. With the
// aligned mix on, the dry copy is first made as late as the oversampled wet copy. The stages
// are wired together here and nowhere else; each prepares, resets and processes on its own.
class ConsoleChain
{
public:
    // The raw "oversample" and "mix" values are read as they stand, block by block and
    // sample by sample, and the aligned-mix setting block by block; they must outlive the chain.
    ConsoleChain (const std::atomic<float>& oversample, const std::atomic<float>& mix, const std::atomic<bool>& alignedMix);

    // Allocates for blocks of up to spec.maximumBlockSize samples on up to spec.numChannels
    // channels, then resets. A rate the colour model cannot design at keeps the last one
    // that worked, and the smoothing as it was.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Starts the sound afresh, as a newly prepared chain begins: the filters and oversamplers
    // forget past input and the smoothed values stand at 0. Never allocates or locks.
    void reset() noexcept;

    // Audio thread. Processes `numSamples` samples from `startSample` on, in place, on the
    // first `numChannels` channels (at most the prepared number); noise goes to the first
    // `noiseChannels` of them.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels, int noiseChannels) noexcept;

    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }

    SmoothedParameters smoothed;
    Morvelle<float> colourModel;

private:
    const std::atomic<float>& rawOversample;
    const std::atomic<float>& rawMix;
    const std::atomic<bool>& alignedMix;

    SmoothedGain driveGain;
    OversampledSaturation saturation;
    NoiseFloor noiseFloor;
    AlignedDry alignedDry;
    DryWetMix dryWetMix;
    SmoothedGain outputGain;

    // Scratch copies of the block, sized when preparing (and for a default size at
    // construction, so a block that arrives unprepared is still processed safely).
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;
    int maximumBlockSize = 0;
    int numChannels = 0;
    bool smoothingRestarts = false; // prepared at a rate the colour model can design at
};

} // namespace morvelle
