/*
 * Runs one channel pair through the console. Each block's input range is copied into the dry and
 * the wet scratch buffer. The wet copy goes through drive, colour EQ, oversampled saturation and
 * noise floor, and the dry copy through the aligned dry path. The mix then writes into the
 * caller's buffer, and output gain follows. prepare sizes every stage and the scratch buffers,
 * then resets.
 */
#include "ConsoleChain.h"

namespace morvelle
{

ConsoleChain::ConsoleChain (const std::atomic<float>& oversample, const std::atomic<float>& mix, const std::atomic<bool>& aligned)
    : rawOversample (oversample), rawMix (mix), alignedMix (aligned)
{
    // Two channels of 512 samples, so that a block arriving before prepare still has scratch
    // space.
    constexpr int defaultBlockSize = 512;
    numChannels = 2;
    maximumBlockSize = defaultBlockSize;
    dryBuffer.setSize (numChannels, defaultBlockSize);
    wetBuffer.setSize (numChannels, defaultBlockSize);
}

void ConsoleChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    colourModel.setSampleRate (spec.sampleRate);
    // reset restarts the smoothing only when this is true, so an unusable rate keeps the smoothing
    // as it was.
    smoothingRestarts = Morvelle<float>::isUsableSampleRate (spec.sampleRate);

    driveGain.prepare (spec);
    saturation.prepare (spec);
    noiseFloor.prepare (spec);
    alignedDry.prepare (spec);
    dryWetMix.prepare (spec);
    outputGain.prepare (spec);

    numChannels = (int) spec.numChannels;
    maximumBlockSize = (int) spec.maximumBlockSize;
    dryBuffer.setSize (numChannels, maximumBlockSize);
    wetBuffer.setSize (numChannels, maximumBlockSize);

    reset();
}

void ConsoleChain::reset() noexcept
{
    colourModel.resetFilters();
    // The curves are redone from the current smoothed values after the filters have been cleared.
    colourModel.updateEQCurves (smoothed.smoothedChannel, smoothed.smoothedType);

    if (smoothingRestarts)
        smoothed.restartFromZero ((double) colourModel.sampleRate);

    driveGain.reset();
    saturation.reset();
    noiseFloor.reset();
    alignedDry.reset();
    dryWetMix.reset();
    outputGain.reset();
}

void ConsoleChain::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int channels, int noiseChannels) noexcept
{
    // With avoidReallocating set, a block within the prepared size is handled without
    // reallocating, and each stage sees exactly numSamples.
    dryBuffer.setSize (channels, numSamples, false, false, true);
    wetBuffer.setSize (channels, numSamples, false, false, true);

    for (int channel = 0; channel < channels; ++channel)
    {
        dryBuffer.copyFrom (channel, 0, buffer, channel, startSample, numSamples);
        wetBuffer.copyFrom (channel, 0, buffer, channel, startSample, numSamples);
    }

    const juce::dsp::AudioBlock<float> wet (wetBuffer);
    // The mix and output gain write straight into the caller's range.
    const auto io = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) channels)
                        .getSubBlock ((size_t) startSample, (size_t) numSamples);

    driveGain.process (wet, smoothed.smoothedDrive);

    colourModel.updateEQCurves (smoothed.smoothedChannel, smoothed.smoothedType);
    colourModel.processColourBlock (wetBuffer, smoothed.smoothedChannel);

    // One factor for the block, for the wet copy and for the dry copy that follows it.
    const auto factorExponent = OversampledSaturation::factorExponentOf (rawOversample.load (std::memory_order_relaxed));
    saturation.process (wet, smoothed.smoothedType, factorExponent);
    noiseFloor.process (wet.getSubsetChannelBlock (0, (size_t) noiseChannels), smoothed.smoothedNoise);

    const juce::dsp::AudioBlock<float> dry (dryBuffer);
    // The aligned setting is read once per block, while the mix value is read sample by sample
    // inside dryWetMix.
    alignedDry.process (dry, factorExponent, alignedMix.load (std::memory_order_relaxed));
    dryWetMix.process (dry, wet, io, rawMix);
    outputGain.process (io, smoothed.smoothedOutput);
}

} // namespace morvelle
