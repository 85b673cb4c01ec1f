#pragma once

#include "Biquad.h"
#include "BiquadLockstep.h"
#include "ConsoleTables.h"
#include "LinearSmoothedValue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

// The console colour model: one channel pair of one console, as a high-pass, a high
// shelf and five peaking bands per side plus a small level trim. It follows the smoothed
// channel and type values it is handed, taking their steps itself.
//
// The curves are those of the framework's own designs in single precision, so the
// coefficients are computed with its non-allocating design functions and normalised the
// way its coefficient objects do it (the step itself is in Biquad.h, the console's
// values in ConsoleTables.h). Nothing here allocates after construction.
template <typename SampleType>
class Morvelle
{
public:
    // The filters of one side, in the order the signal passes them.
    enum FilterSlot
    {
        highPass,
        highShelf,
        band1,
        band2,
        band3,
        band4,
        band5,
        numFilterSlots
    };

    using Biquad = morvelle::Biquad<SampleType>;
    using LinearSmoothedValue = morvelle::LinearSmoothedValue;

    Morvelle() : highPassQ (1.0 / (2.0 * std::cos (juce::MathConstants<double>::pi / 12.0))) {}

    float sampleRate = 44100.0f;

    // The console's tables, under the names the designs read them by.
    static constexpr const auto& channelTrimDb = morvelle::ConsoleTables::channelTrimDb;
    static constexpr const auto& highPassFrequency = morvelle::ConsoleTables::highPassFrequency;
    static constexpr const auto& highShelfFrequency = morvelle::ConsoleTables::highShelfFrequency;
    static constexpr const auto& highShelfQ = morvelle::ConsoleTables::highShelfQ;
    static constexpr const auto& highShelfGain = morvelle::ConsoleTables::highShelfGain;
    static constexpr const auto& bandTable = morvelle::ConsoleTables::bandTable;

    // A rate that the float conversion leaves non-positive (or NaN) would divide every design
    // by nothing; the model then keeps designing at the last rate it could use.
    // Designs need a finite rate above zero; anything else keeps the last one that worked.
    static bool isUsableSampleRate (double rate) noexcept
    {
        const auto asFloat = static_cast<float> (rate);
        return asFloat > 0.0f && std::isfinite (asFloat);
    }

    void setSampleRate (double newRate) noexcept
    {
        if (isUsableSampleRate (newRate))
            sampleRate = static_cast<float> (newRate);
    }

    void resetFilters() noexcept
    {
        for (auto& side : filters)
            for (auto& filter : side)
                filter.reset();
    }

    // Audio thread. Always one step of each smoothed value, whether or not anything is redesigned.
    void updateEQCurves (LinearSmoothedValue& smoothedChannel, LinearSmoothedValue& smoothedType) noexcept
    {
        const auto pair = toIndex (smoothedChannel.getNextValue());

        if (sampleRate != designedRate)
        {
            designedRate = sampleRate;
            designedPair = designedType = noDesign;
        }

        if (pair != designedPair)
        {
            designedPair = pair;
            designPairFilters (pair);
        }

        const auto type = toIndex (smoothedType.getNextValue());

        if (type != designedType)
        {
            designedType = type;
            designBands (type);
        }
    }

    // Audio thread. The trim reads the channel value one step later than the filters were
    // designed with, so during a ramp it can already belong to a later pair.
    void processColourBlock (juce::AudioBuffer<SampleType>& buffer, LinearSmoothedValue& smoothedChannel) noexcept
    {
        trimPair = toIndex (smoothedChannel.getNextValue());

        const auto numChannels = buffer.getNumChannels();
        const auto numSamples = buffer.getNumSamples();

        if (numChannels <= 0 || numSamples <= 0)
            return;

        const bool lockstep = numChannels == 2 && canRunSidesInLockstep();

        if (lockstep)
            runSidesInLockstep (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples);

        // A cascade of filters gives the same samples whether each sample passes all seven
        // in turn or each filter runs over the whole channel first.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto side = channel % 2;
            auto* samples = buffer.getWritePointer (channel);

            if (! lockstep)
                for (auto& filter : filters[(size_t) side])
                    filter.process (samples, numSamples);

            const auto trimDb = static_cast<SampleType> (channelTrimDb[2 * trimPair + side]);
            const auto gain = juce::Decibels::decibelsToGain (trimDb);

            for (int i = 0; i < numSamples; ++i)
                samples[i] *= gain;
        }

        // A NaN or infinity that got in would otherwise circulate in the state for good.
        for (auto& side : filters)
            for (auto& filter : side)
                if (! filter.hasFiniteState())
                    filter.reset();
    }

    // Both sides through all seven filters at once, one SIMD lane per side, when every
    // filter runs in single precision (BiquadLockstep.h).
    bool canRunSidesInLockstep() const noexcept
    {
        if constexpr (std::is_same_v<SampleType, float>)
            return morvelle::BiquadLockstep<(size_t) numFilterSlots>::canRun (filters[0], filters[1]);
        else
            return false;
    }

    void runSidesInLockstep (SampleType* left, SampleType* right, int numSamples) noexcept
    {
        if constexpr (std::is_same_v<SampleType, float>)
            morvelle::BiquadLockstep<(size_t) numFilterSlots>::run (filters[0], filters[1], left, right, numSamples);
        else
            juce::ignoreUnused (left, right, numSamples);
    }

    const Biquad& getFilter (int side, FilterSlot slot) const noexcept
    {
        return filters[(size_t) (side & 1)][(size_t) slot];
    }

    // The pair and type the filters were last designed for, and the pair the last trim used.
    int getDesignedPair() const noexcept { return designedPair; }
    int getDesignedType() const noexcept { return designedType; }
    int getTrimPair() const noexcept { return trimPair; }

    // Design frequencies are held below this share of the sample rate. At 44.1 kHz and
    // above no table frequency comes near it; at lower rates the shelves and the top band
    // would otherwise sit at or beyond half the rate, where the designs turn unstable.
    static constexpr float highestDesignFrequencyRatio = 0.45f;

private:
    static constexpr int noDesign = std::numeric_limits<int>::min();

    // Truncation toward zero, as the index of a table. A value no table could hold (or
    // NaN) becomes an index beyond every table rather than an undefined conversion.
    static int toIndex (float value) noexcept
    {
        return value > -1.0f && value < 1.0e6f ? static_cast<int> (value) : -1;
    }

    template <typename Value>
    static std::array<Value, 5> normalised (const std::array<Value, 6>& c) noexcept
    {
        // As the framework stores them: multiplied by the inverse of a0, not divided by it.
        const auto a0 = c[3];
        const auto a0Inverse = a0 != Value() ? static_cast<Value> (1) / a0 : Value();
        return { c[0] * a0Inverse, c[1] * a0Inverse, c[2] * a0Inverse, c[4] * a0Inverse, c[5] * a0Inverse };
    }

    // The stability triangle, evaluated exactly on the values the filter would run with,
    // at least `margin` inside its edges at z = 1 and z = -1.
    template <typename Value>
    static bool keepsPolesInside (const std::array<Value, 5>& c, double margin) noexcept
    {
        for (auto value : c)
            if (! std::isfinite (value))
                return false;

        const auto a1 = static_cast<double> (c[3]);
        const auto a2 = static_cast<double> (c[4]);
        return std::abs (a2) < 1.0 && 1.0 + a1 + a2 >= margin && 1.0 - a1 + a2 >= margin;
    }

    // A single-precision design whose poles sit within one float step of z = 1 is stable
    // on paper but rounds its way into a lasting DC offset: it runs in double instead.
    static constexpr double narrowDesignMargin = std::numeric_limits<float>::epsilon();

    // design (Value()) returns the unnormalised coefficients computed in Value precision.
    template <typename Design>
    static void install (Biquad& filter, Design&& design) noexcept
    {
        const auto narrow = normalised (design (SampleType()));

        if (keepsPolesInside (narrow, narrowDesignMargin))
        {
            filter.use (narrow);
            return;
        }

        const auto wide = normalised (design (0.0));

        if (keepsPolesInside (wide, std::numeric_limits<double>::denorm_min()))
            filter.useWide (wide);
        else
            filter.passThrough();
    }

    // Only reads beyond the tables give such values; they leave the filter transparent.
    static bool isDesignable (float frequency, float q, float gain) noexcept
    {
        return frequency > 0.0f && q > 0.0f && gain > 0.0f;
    }

    float designFrequency (float frequency) const noexcept
    {
        return juce::jmin (frequency, highestDesignFrequencyRatio * sampleRate);
    }

    void designPairFilters (int pair) noexcept
    {
        using namespace juce::dsp::IIR;
        const auto rate = static_cast<double> (sampleRate);

        for (int side = 0; side < 2; ++side)
        {
            const auto entry = 2 * pair + side;
            auto& sideFilters = filters[(size_t) side];

            const auto cutoff = designFrequency (highPassFrequency[entry]);

            if (isDesignable (cutoff, 1.0f, 1.0f))
                install (sideFilters[highPass],
                         [&] (auto precision)
                         {
                             using Value = decltype (precision);
                             // The first section of a sixth-order Butterworth high-pass.
                             return ArrayCoefficients<Value>::makeHighPass (rate, static_cast<Value> (cutoff),
                                                                            static_cast<Value> (highPassQ));
                         });
            else
                sideFilters[highPass].passThrough();

            const auto frequency = designFrequency (highShelfFrequency[entry]);
            const auto q = highShelfQ[entry];
            const auto gain = highShelfGain[entry];

            if (isDesignable (frequency, q, gain))
                install (sideFilters[highShelf],
                         [&] (auto precision)
                         {
                             using Value = decltype (precision);
                             return ArrayCoefficients<Value>::makeHighShelf (rate, static_cast<Value> (frequency),
                                                                             static_cast<Value> (q),
                                                                             static_cast<Value> (gain));
                         });
            else
                sideFilters[highShelf].passThrough();
        }
    }

    void designBands (int type) noexcept
    {
        using namespace juce::dsp::IIR;
        const auto rate = static_cast<double> (sampleRate);

        for (int band = 0; band < 5; ++band)
        {
            for (int side = 0; side < 2; ++side)
            {
                const auto index = 30 * band + 5 * side + type;
                const auto frequency = designFrequency (bandTable[index]);
                const auto q = bandTable[index + 10];
                const auto gain = bandTable[index + 20];
                auto& filter = filters[(size_t) side][(size_t) (band1 + band)];

                if (isDesignable (frequency, q, gain))
                    install (filter,
                             [&] (auto precision)
                             {
                                 using Value = decltype (precision);
                                 return ArrayCoefficients<Value>::makePeakFilter (rate, static_cast<Value> (frequency),
                                                                                  static_cast<Value> (q),
                                                                                  static_cast<Value> (gain));
                             });
                else
                    filter.passThrough();
            }
        }
    }

    // Worked out in double and rounded only where the single-precision design takes it.
    double highPassQ;

    std::array<std::array<Biquad, numFilterSlots>, 2> filters;

    float designedRate = 0.0f;
    int designedPair = noDesign;
    int designedType = noDesign;
    int trimPair = 0;
};
