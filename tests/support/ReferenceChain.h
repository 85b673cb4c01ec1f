/*
 * Holds fourteen IIR filters (seven stages per side), the smoothed parameters, and oversamplers
 * for factors 2, 4, 8 and 16, all built in the constructor. process copies the block into dry and
 * wet, runs wet through the stages, mixes, then applies output gain. Smoothed values advance once
 * per block for drive, output and the EQ design, but per sample inside saturation and the noise
 * step, so the call order fixes which values each stage sees. setParameters only sets targets for
 * the smoothed values; oversample and mix take effect at the next block without smoothing.
 */
#pragma once

// The signal chain written plainly, straight from its description: JUCE's own filter
// designs and IIR filters, std::tanh, a fresh design every block, one sample at a time.
// It is slow on purpose. The golden renders were recorded from it, and the plug-in's
// optimised code is held to them. Its stages are the plug-in's (ConsoleChain.h), in the
// same order: drive, colour EQ, oversampled saturation, noise floor, dry/wet mix, output gain.

#include "MorvelleAnalogConsole.h"
#include "SmoothedParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>

namespace morvelle
{

class ReferenceChain
{
public:
    struct Settings
    {
        // Drive and output are decibels, mix is a percentage, and channel, type and oversample are
        // read as whole numbers by truncation.
        float channel = 0.0f, drive = 0.0f, type = 0.0f, noise = 0.0f, output = 0.0f, oversample = 0.0f, mix = 100.0f;
    };

    // As the processor is after prepareToPlay with the given settings (noise is left out:
    // renders compared with it run with the noise at 0, where it adds exactly nothing).
    ReferenceChain (int channels, double rate, int maximumBlockSize, const Settings& initial)
        : numChannels (channels), sampleRate ((float) rate)
    {
        for (auto& filter : filters)
            filter.reset();

        // Gives every filter a design before the first block; it reads the smoothed channel and
        // type before they are restarted below.
        updateEQCurves();

        smoothed.restartFromZero ((double) sampleRate);

        for (size_t i = 0; i < oversamplers.size(); ++i)
        {
            oversamplers[i] = std::make_unique<juce::dsp::Oversampling<float>> (
                (size_t) channels, i + 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
            // Each oversampler's buffers are sized here, so process must not be given blocks
            // longer than maximumBlockSize.
            oversamplers[i]->initProcessing ((size_t) maximumBlockSize);
        }

        setParameters (initial);
    }

    void setParameters (const Settings& s)
    {
        smoothed.smoothedChannel.setTargetValue (s.channel);
        smoothed.smoothedDrive.setTargetValue (s.drive);
        smoothed.smoothedType.setTargetValue (s.type);
        smoothed.smoothedNoise.setTargetValue (s.noise);
        smoothed.smoothedOutput.setTargetValue (s.output);
        oversample = s.oversample;
        mix = s.mix;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        // dry keeps the untouched input for the mix; every stage works on wet.
        juce::AudioBuffer<float> dry, wet;
        dry.makeCopyOf (buffer);
        wet.makeCopyOf (buffer);

        applyGain (wet, smoothed.smoothedDrive);      // drive
        updateEQCurves();                             // colour EQ
        processColourBlock (wet);
        saturateOversampled (wet);                    // oversampled saturation
        stepNoiseAmount (wet);                        // noise floor
        mixDryAndWet (dry, wet, buffer);              // dry/wet mix
        applyGain (buffer, smoothed.smoothedOutput);  // output gain
    }

private:
    static void applyGain (juce::AudioBuffer<float>& buffer, LinearSmoothedValue& decibels)
    {
        // One gain for the whole block: the decibel value advances a single step per call, not per
        // sample.
        const auto gain = juce::Decibels::decibelsToGain (decibels.getNextValue());
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (c, n, buffer.getSample (c, n) * gain);
    }

    void saturateOversampled (juce::AudioBuffer<float>& wet)
    {
        juce::dsp::AudioBlock<float> wetBlock (wet);
        // Truncation turns 2.7 into 2. Settings 1 to 4 pick factors 2, 4, 8 and 16 (3 uses
        // oversamplers[2], built with three stages); anything else saturates at the base rate.
        const auto setting = (int) oversample;

        if (setting >= 1 && setting <= 4)
        {
            auto& oversampler = *oversamplers[(size_t) setting - 1];
            auto up = oversampler.processSamplesUp (wetBlock);
            saturate (up);
            // Filters the oversampled samples back down, writing the result into wet itself.
            oversampler.processSamplesDown (wetBlock);
        }
        else
        {
            saturate (wetBlock);
        }
    }

    // The noise amount steps even where it adds nothing.
    void stepNoiseAmount (const juce::AudioBuffer<float>& wet)
    {
        // With two channels of 256 samples the noise value advances 512 steps per block.
        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < wet.getNumSamples(); ++n)
                smoothed.smoothedNoise.getNextValue();
    }

    void mixDryAndWet (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>& out) const
    {
        // Unsmoothed percentage: mix 65 gives 0.35 of dry plus 0.65 of wet.
        const auto m = mix / 100.0f;
        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < out.getNumSamples(); ++n)
                out.setSample (c, n, (1.0f - m) * dry.getSample (c, n) + m * wet.getSample (c, n));
    }

    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    void updateEQCurves()
    {
        // Truncation means that a channel smoothing from 5 towards 12 designs from the whole pair
        // below its current value, such as 7 at 7.6.
        const auto pair = (int) smoothed.smoothedChannel.getNextValue();

        for (int side = 0; side < 2; ++side)
        {
            // Each pair owns two table entries, one per side; pair 17 reads entries 34 and 35.
            const auto i = 2 * pair + side;
            filter (highPass, side).coefficients =
                juce::dsp::FilterDesign<float>::designIIRHighpassHighOrderButterworthMethod (tables.highPassFrequency[i], sampleRate, 6)[0];
        }

        for (int side = 0; side < 2; ++side)
        {
            const auto i = 2 * pair + side;
            *filter (highShelf, side).coefficients = *Coefficients::makeHighShelf (
                sampleRate, tables.highShelfFrequency[i], tables.highShelfQ[i], tables.highShelfGain[i]);
        }

        const auto t = (int) smoothed.smoothedType.getNextValue();

        for (int band = 0; band < 5; ++band)
            for (int side = 0; side < 2; ++side)
            {
                // Each band takes 30 entries: frequency, Q and gain, each for 2 sides by 5 types.
                // Band 2, side 1, type 3 reads f at 68, q at 78 and g at 88.
                const auto f = tables.bandTable[30 * band + 5 * side + t];
                const auto q = tables.bandTable[30 * band + 10 + 5 * side + t];
                const auto g = tables.bandTable[30 * band + 20 + 5 * side + t];
                *filter (band1 + band, side).coefficients = *Coefficients::makePeakFilter (sampleRate, f, q, g);
            }
    }

    void processColourBlock (juce::AudioBuffer<float>& buffer)
    {
        // A second step of the smoothed channel, so during a change the trim can come from a later
        // step than the curves designed just before.
        const auto pair = (int) smoothed.smoothedChannel.getNextValue();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // Mono uses only the side-0 filters and trim.
            const auto side = c % 2;
            const auto trim = juce::Decibels::decibelsToGain ((float) tables.channelTrimDb[2 * pair + side]);

            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                auto y = buffer.getSample (c, n);
                // Runs high-pass, high shelf, then bands 1 to 5. Filter state carries across
                // blocks while the designs are replaced underneath it.
                for (int stage = 0; stage < 7; ++stage)
                    y = filter (stage, side).processSample (y);
                buffer.setSample (c, n, y * trim);
            }
        }
    }

    void saturate (juce::dsp::AudioBlock<float>& block)
    {
        for (size_t c = 0; c < block.getNumChannels(); ++c)
            for (size_t n = 0; n < block.getNumSamples(); ++n)
            {
                const auto x = block.getSample ((int) c, (int) n);
                // Type advances per sample per channel at the oversampled rate: two channels of
                // 256 samples at setting 3 take 4096 steps.
                const auto k = (int) smoothed.smoothedType.getNextValue();
                float y = x;

                // Types 1, 2 and 4 blend in |x|, x² or x³ before tanh; other types feed x to tanh
                // unchanged.
                if (k == 1)
                    y = (float) (0.8 * (double) x + 0.2 * (double) std::abs (x));
                else if (k == 2)
                    y = (float) (0.8 * (double) x + 0.2 * (double) (x * x));
                else if (k == 4)
                    y = (float) (0.8 * (double) x + 0.2 * (double) ((x * x) * x));

                // 10^0.125 is about 1.334, a fixed 2.5 dB after tanh.
                block.setSample ((int) c, (int) n, std::pow (10.0f, 0.125f) * std::tanh (y));
            }
    }

    enum Stage
    {
        highPass,
        highShelf,
        band1
    };

    // Index 2 * stage + side: band 3 (stage 4) on side 1 is filters[9].
    juce::dsp::IIR::Filter<float>& filter (int stage, int side) { return filters[(size_t) (2 * stage + side)]; }

    const int numChannels;
    const float sampleRate;
    const Morvelle<float> tables; // only its constant tables are read
    std::array<juce::dsp::IIR::Filter<float>, 14> filters;
    SmoothedParameters smoothed;
    float oversample = 0.0f, mix = 100.0f;
    // Index 0 to 3 hold factors 2, 4, 8 and 16, chosen by oversample settings 1 to 4.
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, 4> oversamplers;
};

} // namespace morvelle
