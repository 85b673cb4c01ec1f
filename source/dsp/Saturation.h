#pragma once

#include "VectorTanh.h"

#include <cmath>

// The drive curve: a console-type dependent shaping term ahead of a tanh, lifted
// by +2.5 dB. The shaping mixes in double precision and rounds once, and every
// path takes the same tanh, so a sample's result depends only on its value and
// its type: not on where it falls in a block, nor on whether the type is ramping.
namespace Saturation
{
    // The single-precision value of 10^0.125 (+2.5 dB).
    inline constexpr float makeup = 1.3335215f;

    inline float shape (float x, int type) noexcept
    {
        switch (type)
        {
            case 1:
                return (float) (0.8 * (double) x + 0.2 * (double) std::abs (x));
            case 2:
                return (float) (0.8 * (double) x + 0.2 * (double) (x * x));
            case 4:
                return (float) (0.8 * (double) x + 0.2 * (double) ((x * x) * x));
            default:
                return x;
        }
    }

#if defined(__SSE2__)
    namespace Detail
    {
        // The same arithmetic as shape(), two lanes of double at a time: each
        // operation is a correctly rounded IEEE operation in both, so the results match bit for bit.
        inline __m128 mixInDouble (__m128 x, __m128 term) noexcept
        {
            const auto inputWeight = _mm_set1_pd (0.8);
            const auto termWeight = _mm_set1_pd (0.2);

            const auto mix = [&] (__m128 xs, __m128 terms)
            {
                return _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (inputWeight, _mm_cvtps_pd (xs)),
                                                 _mm_mul_pd (termWeight, _mm_cvtps_pd (terms))));
            };

            return _mm_movelh_ps (mix (x, term), mix (_mm_movehl_ps (x, x), _mm_movehl_ps (term, term)));
        }

        template <int type>
        inline __m128 shape4 (__m128 x) noexcept
        {
            if constexpr (type == 1)
                return mixInDouble (x, _mm_andnot_ps (_mm_set1_ps (-0.0f), x));
            else if constexpr (type == 2)
                return mixInDouble (x, _mm_mul_ps (x, x));
            else if constexpr (type == 4)
                return mixInDouble (x, _mm_mul_ps (_mm_mul_ps (x, x), x));
            else
                return x;
        }

        template <int type>
        inline void saturateBlockOfType (float* samples, int numSamples) noexcept
        {
            const auto gain = _mm_set1_ps (makeup);
            const auto run = [&] (__m128 x) { return _mm_mul_ps (gain, VectorTanh::tanh4 (shape4<type> (x))); };

            int i = 0;

            for (; i + 4 <= numSamples; i += 4)
                _mm_storeu_ps (samples + i, run (_mm_loadu_ps (samples + i)));

            if (i < numSamples)
            {
                alignas (16) float tail[4] = {};
                const auto remaining = numSamples - i;

                for (int k = 0; k < remaining; ++k)
                    tail[k] = samples[i + k];

                _mm_store_ps (tail, run (_mm_load_ps (tail)));

                for (int k = 0; k < remaining; ++k)
                    samples[i + k] = tail[k];
            }
        }
    } // namespace Detail
#endif

    // Shapes every sample by one console type, then applies the vector tanh and the
    // makeup gain, in place. Within a block the type is constant; a caller whose type
    // changes mid-block calls this once per run of equal type.
    inline void saturateBlock (float* samples, int numSamples, int type) noexcept
    {
#if defined(__SSE2__)
        switch (type)
        {
            case 1:
                Detail::saturateBlockOfType<1> (samples, numSamples);
                break;
            case 2:
                Detail::saturateBlockOfType<2> (samples, numSamples);
                break;
            case 4:
                Detail::saturateBlockOfType<4> (samples, numSamples);
                break;
            default:
                Detail::saturateBlockOfType<0> (samples, numSamples);
                break;
        }
#else
        for (int i = 0; i < numSamples; ++i)
            samples[i] = makeup * std::tanh (shape (samples[i], type));
#endif
    }

    // One sample, through the same vector tanh.
    inline float saturate (float x, int type) noexcept
    {
        saturateBlock (&x, 1, type);
        return x;
    }

    // In place, with a type of its own for every sample (`nextType()` is asked once
    // per sample, in order), as while the console type ramps. Runs of one type go
    // through saturateBlock together.
    template <typename NextType>
    inline void saturateStepped (float* samples, int numSamples, NextType&& nextType) noexcept
    {
        if (numSamples <= 0)
            return;

        int runStart = 0;
        int runType = nextType();

        for (int i = 1; i < numSamples; ++i)
        {
            if (const int type = nextType(); type != runType)
            {
                saturateBlock (samples + runStart, i - runStart, runType);
                runStart = i;
                runType = type;
            }
        }

        saturateBlock (samples + runStart, numSamples - runStart, runType);
    }
} // namespace Saturation
