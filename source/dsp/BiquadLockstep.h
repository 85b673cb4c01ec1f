#pragma once

#include "Biquad.h"

#include <array>
#include <cstddef>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace morvelle
{

// Two cascades of single-precision biquads, one per side of a stereo pair, run through
// all their stages at once, one SIMD lane per side. Every lane does exactly the scalar
// step's operations in the same order, so the samples are identical; running the
// cascade per sample also lets the filters overlap in the CPU.
template <size_t NumStages>
struct BiquadLockstep
{
    using Cascade = std::array<Biquad<float>, NumStages>;

    // Only when SSE2 is there and no filter of either side runs in double precision.
    static bool canRun (const Cascade& left, const Cascade& right) noexcept
    {
       #if defined(__SSE2__)
        for (const auto* side : { &left, &right })
            for (const auto& filter : *side)
                if (filter.isRunningWide())
                    return false;
        return true;
       #else
        (void) left;
        (void) right;
        return false;
       #endif
    }

    // Kept out of line: its loop holds every coefficient and state in registers, and only
    // a function of its own is sure to get all of them, wherever it is called from.
    [[gnu::noinline]] static void run (Cascade& leftFilters, Cascade& rightFilters, float* left, float* right, int numSamples) noexcept
    {
       #if defined(__SSE2__)
        __m128 c[NumStages][5], s1[NumStages], s2[NumStages];

        for (size_t stage = 0; stage < NumStages; ++stage)
        {
            auto& l = leftFilters[stage];
            auto& r = rightFilters[stage];
            for (size_t k = 0; k < 5; ++k)
                c[stage][k] = _mm_setr_ps (l.getCoefficients()[k], r.getCoefficients()[k], 0.0f, 0.0f);
            s1[stage] = _mm_setr_ps (l.z1, r.z1, 0.0f, 0.0f);
            s2[stage] = _mm_setr_ps (l.z2, r.z2, 0.0f, 0.0f);
        }

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);

            for (size_t stage = 0; stage < NumStages; ++stage)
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

        for (size_t stage = 0; stage < NumStages; ++stage)
        {
            alignas (16) float a[4], b[4];
            _mm_store_ps (a, s1[stage]);
            _mm_store_ps (b, s2[stage]);
            leftFilters[stage].z1 = a[0];
            rightFilters[stage].z1 = a[1];
            leftFilters[stage].z2 = b[0];
            rightFilters[stage].z2 = b[1];
        }
       #else
        (void) leftFilters;
        (void) rightFilters;
        (void) left;
        (void) right;
        (void) numSamples;
       #endif
    }
};

} // namespace morvelle
