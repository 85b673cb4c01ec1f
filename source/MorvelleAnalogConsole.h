#pragma once

#include "LinearSmoothedValue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The console colour model: one channel pair of one console, as a high-pass, a high
// shelf and five peaking bands per side plus a small level trim, together with the
// smoothed parameter values that all the signal stages read.
//
// The curves are those of the framework's own designs in single precision, so the
// coefficients are computed with its non-allocating design functions and normalised the
// way its coefficient objects do it; the biquad step is its transposed direct form II,
// operation for operation. Nothing here allocates after construction.
template <typename SampleType>
class Morvelle
{
public:
    // A constant table whose reads beyond either end give 0, so that an index outside the
    // console can never reach stray memory.
    template <int Size>
    struct ConstantTable
    {
        std::array<float, (size_t) Size> values;

        constexpr float operator[] (int index) const noexcept
        {
            return index >= 0 && index < Size ? values[(size_t) index] : 0.0f;
        }
    };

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

    // A second-order section. It runs the single-precision design unless that design has
    // lost its poles to rounding (very low corners at high rates), in which case the same
    // design runs in double precision, where it stays well inside the unit circle.
    class Biquad
    {
    public:
        // b0, b1, b2, a1, a2, already divided by a0: the layout of the framework's raw coefficients.
        using Coefficients = std::array<SampleType, 5>;
        using WideCoefficients = std::array<double, 5>;

        const Coefficients& getCoefficients() const noexcept { return coefficients; }
        const WideCoefficients& getWideCoefficients() const noexcept { return wideCoefficients; }
        bool isRunningWide() const noexcept { return runsWide; }

        // Coefficient changes keep the state, whichever precision runs before and after.
        void use (const Coefficients& newCoefficients) noexcept
        {
            if (runsWide)
            {
                z1 = static_cast<SampleType> (wideZ1);
                z2 = static_cast<SampleType> (wideZ2);
            }

            coefficients = newCoefficients;
            runsWide = false;
        }

        void useWide (const WideCoefficients& newCoefficients) noexcept
        {
            if (! runsWide)
            {
                wideZ1 = static_cast<double> (z1);
                wideZ2 = static_cast<double> (z2);
            }

            wideCoefficients = newCoefficients;
            runsWide = true;
        }

        void passThrough() noexcept
        {
            use ({ SampleType (1), SampleType(), SampleType(), SampleType(), SampleType() });
        }

        void reset() noexcept
        {
            z1 = z2 = SampleType();
            wideZ1 = wideZ2 = 0.0;
        }

        bool hasFiniteState() const noexcept
        {
            if (runsWide)
                return std::isfinite (wideZ1) && std::isfinite (wideZ2);

            return std::isfinite (z1) && std::isfinite (z2);
        }

        void process (SampleType* samples, int numSamples) noexcept
        {
            if (runsWide)
                runOver (samples, numSamples, wideCoefficients, wideZ1, wideZ2);
            else
                runOver (samples, numSamples, coefficients, z1, z2);
        }

    private:
        template <typename Value>
        static void runOver (SampleType* samples, int numSamples, const std::array<Value, 5>& c, Value& state1,
                             Value& state2) noexcept
        {
            const auto b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
            auto s1 = state1, s2 = state2;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = static_cast<Value> (samples[i]);
                const auto y = (b0 * x) + s1;
                s1 = (b1 * x) - (a1 * y) + s2;
                s2 = (b2 * x) - (a2 * y);
                samples[i] = static_cast<SampleType> (y);
            }

            state1 = s1;
            state2 = s2;
        }

        Coefficients coefficients { SampleType (1), SampleType(), SampleType(), SampleType(), SampleType() };
        WideCoefficients wideCoefficients { 1.0, 0.0, 0.0, 0.0, 0.0 };
        SampleType z1 {}, z2 {};

        friend class Morvelle; // runs the two sides' states in lockstep
        double wideZ1 = 0.0, wideZ2 = 0.0;
        bool runsWide = false;
    };

    Morvelle() : highPassQ (1.0 / (2.0 * std::cos (juce::MathConstants<double>::pi / 12.0))) {}

    float sampleRate = 44100.0f;

    LinearSmoothedValue smoothedChannel;
    LinearSmoothedValue smoothedDrive;
    LinearSmoothedValue smoothedType;
    LinearSmoothedValue smoothedNoise;
    LinearSmoothedValue smoothedOutput;

    // Per console channel: entry 2p is the left channel of pair p, entry 2p + 1 the right.
    static constexpr ConstantTable<72> channelTrimDb { {
        -0.23f, -0.07f, -0.1f,  -0.2f,  0.14f,  0.2f,  0.06f,  -0.08f, // pairs 0-3
        -0.22f, 0.04f,  -0.03f, 0.1f,   -0.14f, -0.11f, -0.08f, -0.15f, // 4-7
        0.06f,  -0.06f, -0.29f, 0.07f,  -0.01f, 0.27f, 0.23f,  0.23f,  // 8-11
        0.15f,  -0.13f, 0.09f,  0.03f,  -0.01f, 0.28f, -0.12f, 0.13f,  // 12-15
        -0.18f, -0.09f, 0.29f,  -0.16f, -0.01f, -0.22f, -0.1f,  -0.26f, // 16-19
        -0.19f, -0.1f,  -0.23f, -0.06f, -0.1f,  0.29f, 0.05f,  0.16f,  // 20-23
        -0.1f,  0.29f,  -0.11f, -0.12f, 0.22f,  -0.04f, 0.0f,   0.28f,  // 24-27
        0.28f,  0.2f,   0.29f,  -0.14f, -0.23f, 0.29f, -0.1f,  -0.3f,  // 28-31
        -0.2f,  -0.09f, 0.22f,  -0.23f, 0.05f,  0.04f, -0.19f, 0.18f,  // 32-35
    } };

    static constexpr ConstantTable<72> highPassFrequency { {
        5.01f,  15.88f, 14.77f, 17.97f, 6.58f,  12.32f, 6.34f,  8.21f,  // pairs 0-3
        15.97f, 5.33f,  17.88f, 16.52f, 13.38f, 5.43f,  15.83f, 9.44f,  // 4-7
        6.42f,  19.8f,  10.49f, 7.69f,  5.39f,  5.28f,  7.6f,   12.96f, // 8-11
        12.6f,  12.86f, 17.1f,  7.09f,  18.96f, 11.7f,  9.01f,  14.14f, // 12-15
        17.38f, 17.68f, 19.41f, 12.26f, 13.55f, 10.44f, 11.83f, 7.59f,  // 16-19
        8.28f,  9.29f,  6.84f,  7.97f,  11.81f, 16.62f, 19.86f, 17.7f,  // 20-23
        18.45f, 18.12f, 18.05f, 19.52f, 13.69f, 16.85f, 9.21f,  12.45f, // 24-27
        9.4f,   5.13f,  8.8f,   13.68f, 18.15f, 9.95f,  17.85f, 19.29f, // 28-31
        13.08f, 5.88f,  14.85f, 16.97f, 18.48f, 7.37f,  10.95f, 19.09f, // 32-35
    } };

    static constexpr ConstantTable<72> highShelfFrequency { {
        13625.44f, 13213.3f,  12287.97f, 13706.29f, 13520.47f, 12550.9f,  12343.51f, 12399.01f, // pairs 0-3
        12084.99f, 12037.63f, 14335.37f, 13238.58f, 14882.42f, 12811.29f, 12518.44f, 14957.88f, // 4-7
        14288.09f, 12559.14f, 13649.4f,  12577.68f, 12440.41f, 13459.55f, 12147.17f, 12028.06f, // 8-11
        13641.96f, 13155.08f, 13910.96f, 14661.21f, 13840.42f, 12832.25f, 12865.68f, 12664.22f, // 12-15
        12267.81f, 13653.98f, 13777.55f, 14615.83f, 12636.3f,  12260.25f, 14016.49f, 12447.92f, // 16-19
        12517.64f, 13206.18f, 12627.13f, 14322.5f,  12616.58f, 13941.73f, 14425.11f, 12989.04f, // 20-23
        13519.69f, 13177.94f, 14330.94f, 12202.02f, 13120.49f, 12577.59f, 14957.44f, 14126.87f, // 24-27
        14714.59f, 14842.34f, 12349.78f, 14573.25f, 13394.85f, 12919.99f, 12902.96f, 14699.7f,  // 28-31
        12408.34f, 14803.86f, 12115.11f, 14254.56f, 14056.12f, 14183.32f, 13387.26f, 14940.63f, // 32-35
    } };

    static constexpr ConstantTable<72> highShelfQ { {
        0.68f, 0.72f, 0.58f, 0.79f, 0.75f, 0.74f, 0.79f, 0.73f, // pairs 0-3
        0.79f, 0.75f, 0.67f, 0.62f, 0.65f, 0.59f, 0.54f, 0.5f,  // 4-7
        0.74f, 0.73f, 0.53f, 0.52f, 0.66f, 0.51f, 0.72f, 0.66f, // 8-11
        0.69f, 0.79f, 0.65f, 0.58f, 0.8f,  0.68f, 0.64f, 0.75f, // 12-15
        0.72f, 0.55f, 0.6f,  0.65f, 0.64f, 0.71f, 0.69f, 0.79f, // 16-19
        0.6f,  0.51f, 0.72f, 0.73f, 0.55f, 0.55f, 0.69f, 0.63f, // 20-23
        0.68f, 0.73f, 0.63f, 0.53f, 0.54f, 0.64f, 0.78f, 0.68f, // 24-27
        0.59f, 0.7f,  0.56f, 0.79f, 0.52f, 0.57f, 0.8f,  0.64f, // 28-31
        0.52f, 0.51f, 0.67f, 0.8f,  0.79f, 0.62f, 0.65f, 0.55f, // 32-35
    } };

    // Linear amplitude factors.
    static constexpr ConstantTable<72> highShelfGain { {
        1.02f, 1.04f, 0.96f, 0.98f, 1.0f,  1.0f,  1.04f, 1.03f, // pairs 0-3
        1.04f, 0.97f, 0.99f, 0.97f, 1.02f, 0.98f, 1.01f, 1.03f, // 4-7
        0.99f, 0.99f, 1.02f, 1.04f, 0.97f, 0.95f, 1.04f, 0.99f, // 8-11
        1.03f, 0.96f, 1.04f, 0.95f, 1.03f, 0.96f, 0.97f, 1.0f,  // 12-15
        0.96f, 0.96f, 1.01f, 0.95f, 1.04f, 1.02f, 1.01f, 0.98f, // 16-19
        1.0f,  1.0f,  1.04f, 1.01f, 0.97f, 1.01f, 1.0f,  1.0f,  // 20-23
        1.02f, 0.96f, 1.05f, 0.96f, 1.04f, 1.0f,  1.04f, 1.03f, // 24-27
        0.96f, 0.99f, 1.0f,  1.02f, 1.0f,  0.98f, 1.03f, 0.97f, // 28-31
        0.99f, 1.02f, 0.96f, 1.0f,  1.01f, 0.96f, 0.97f, 0.95f, // 32-35
    } };

    // Band b (0..4), quantity k (0 frequency in Hz, 1 Q, 2 linear gain factor), side s and
    // console type t live at 30b + 10k + 5s + t: each line is the left run then the right run.
    static constexpr ConstantTable<150> bandTable { {
        90.0f,   100.0f,  85.0f,   92.0f,   87.0f,   89.0f,   96.0f,   90.0f,   88.0f,   89.0f,   // band 1
        0.6f,    0.3f,    0.5f,    0.4f,    0.8f,    0.61f,   0.32f,   0.51f,   0.43f,   0.82f,   //
        1.0f,    1.1f,    1.0f,    1.04f,   1.0f,    1.0f,    1.11f,   1.03f,   1.02f,   1.02f,   //
        240.0f,  238.0f,  243.0f,  246.0f,  250.0f,  242.0f,  237.0f,  241.0f,  244.0f,  246.0f,  // band 2
        0.58f,   0.32f,   0.49f,   0.43f,   0.86f,   0.6f,    0.31f,   0.52f,   0.42f,   0.89f,   //
        1.0f,    1.0f,    1.03f,   0.97f,   0.95f,   1.0f,    0.99f,   1.04f,   0.99f,   0.93f,   //
        1200.0f, 1250.0f, 1227.0f, 1203.0f, 1244.0f, 1208.0f, 1243.0f, 1235.0f, 1260.0f, 1228.0f, // band 3
        0.61f,   0.26f,   0.51f,   0.36f,   0.75f,   0.59f,   0.28f,   0.53f,   0.39f,   0.71f,   //
        1.0f,    1.0f,    0.96f,   1.0f,    1.03f,   1.0f,    1.1f,    0.92f,   1.02f,   1.0f,    //
        2820.0f, 2886.0f, 2750.0f, 2831.0f, 2896.0f, 2814.0f, 2874.0f, 2833.0f, 2898.0f, 2912.0f, // band 4
        0.63f,   0.31f,   0.53f,   0.37f,   0.82f,   0.61f,   0.3f,    0.56f,   0.33f,   0.8f,    //
        1.05f,   1.08f,   1.0f,    0.95f,   1.12f,   1.05f,   1.08f,   1.0f,    0.95f,   1.12f,   //
        8899.0f, 8030.0f, 7986.0f, 8111.0f, 8382.0f, 8595.0f, 8673.0f, 7682.0f, 8036.0f, 8442.0f, // band 5
        0.59f,   0.3f,    0.47f,   0.42f,   0.76f,   0.57f,   0.33f,   0.49f,   0.4f,    0.75f,   //
        1.0f,    1.13f,   1.0f,    0.98f,   1.02f,   1.0f,    1.12f,   1.02f,   0.99f,   1.06f,   //
    } };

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
    void updateEQCurves() noexcept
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
    void processColourBlock (juce::AudioBuffer<SampleType>& buffer) noexcept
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

    // Both sides through all seven filters at once, one SIMD lane per side. Every lane
    // does exactly the scalar step's operations in the same order, so the samples are
    // identical; running the cascade per sample also lets the filters overlap in the CPU.
    bool canRunSidesInLockstep() const noexcept
    {
       #if defined(__SSE2__)
        if constexpr (std::is_same_v<SampleType, float>)
        {
            for (const auto& side : filters)
                for (const auto& filter : side)
                    if (filter.isRunningWide())
                        return false;
            return true;
        }
       #endif
        return false;
    }

    void runSidesInLockstep (SampleType* left, SampleType* right, int numSamples) noexcept
    {
       #if defined(__SSE2__)
        if constexpr (std::is_same_v<SampleType, float>)
        {
            constexpr auto numStages = (size_t) numFilterSlots;
            __m128 c[numStages][5], s1[numStages], s2[numStages];

            for (size_t stage = 0; stage < numStages; ++stage)
            {
                auto& l = filters[0][stage];
                auto& r = filters[1][stage];
                for (size_t k = 0; k < 5; ++k)
                    c[stage][k] = _mm_setr_ps (l.getCoefficients()[k], r.getCoefficients()[k], 0.0f, 0.0f);
                s1[stage] = _mm_setr_ps (l.z1, r.z1, 0.0f, 0.0f);
                s2[stage] = _mm_setr_ps (l.z2, r.z2, 0.0f, 0.0f);
            }

            for (int i = 0; i < numSamples; ++i)
            {
                auto x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);

                for (size_t stage = 0; stage < numStages; ++stage)
                {
                    const auto& k = c[stage];
                    const auto y = _mm_add_ps (_mm_mul_ps (k[0], x), s1[stage]);
                    s1[stage] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k[1], x), _mm_mul_ps (k[3], y)), s2[stage]);
                    s2[stage] = _mm_sub_ps (_mm_mul_ps (k[2], x), _mm_mul_ps (k[4], y));
                    x = y;
                }

                alignas (16) float out[4];
                _mm_store_ps (out, x);
                left[i] = out[0];
                right[i] = out[1];
            }

            for (size_t stage = 0; stage < numStages; ++stage)
            {
                alignas (16) float a[4], b[4];
                _mm_store_ps (a, s1[stage]);
                _mm_store_ps (b, s2[stage]);
                filters[0][stage].z1 = a[0];
                filters[1][stage].z1 = a[1];
                filters[0][stage].z2 = b[0];
                filters[1][stage].z2 = b[1];
            }
        }
       #else
        juce::ignoreUnused (left, right, numSamples);
       #endif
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
