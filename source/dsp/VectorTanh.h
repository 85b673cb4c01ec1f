#pragma once

#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

// Single-precision tanh four values at a time. The saturation runs one tanh per
// sample at up to 16 times the host rate, where the C library's scalar tanhf is
// most of the cost. The result is within 1 ulp of the correctly rounded tanh
// (measured over every float input), keeps the sign of zero, returns NaN for NaN and
// saturates to exactly +-1 where the correctly rounded value is +-1.
namespace VectorTanh
{
#if defined(__SSE2__)
    namespace Detail
    {
        inline __m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
        {
            return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
        }

        // tanh(a) = a + a^3 R(a^2) on [0, 1]: minimax fit of R in a^2 weighted for
        // relative error of the result, about 5e-9 before rounding. Adding the small
        // correction last keeps the rounding of R's evaluation well below an ulp.
        inline __m128 tanhNearZero (__m128 a) noexcept
        {
            const auto t = _mm_mul_ps (a, a);
            auto r = _mm_set1_ps (-0.0003584517980925739f);
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (0.0023013639729470015f));
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (-0.007946105673909187f));
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (0.021486656740307808f));
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (-0.05387980118393898f));
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (0.13332344591617584f));
            r = _mm_add_ps (_mm_mul_ps (r, t), _mm_set1_ps (-0.33333295583724976f));
            return _mm_add_ps (a, _mm_mul_ps (_mm_mul_ps (a, t), r));
        }

        // e^y for 0 <= y <= 19. The reduction by n ln2 uses ln2 split into a head
        // with few enough bits that n * head is exact, so r carries only the
        // rounding of the tail's product; e^r - 1 - r is a minimax fit in r^2 * S(r).
        inline __m128 expForTanh (__m128 y) noexcept
        {
            const auto n = _mm_cvtps_epi32 (_mm_mul_ps (y, _mm_set1_ps (1.44269504088896341f)));
            const auto nf = _mm_cvtepi32_ps (n);
            auto r = _mm_sub_ps (y, _mm_mul_ps (nf, _mm_set1_ps (0.693359375f)));
            r = _mm_sub_ps (r, _mm_mul_ps (nf, _mm_set1_ps (-2.12194440054690583e-4f)));

            auto s = _mm_set1_ps (0.0013813144760206342f);
            s = _mm_add_ps (_mm_mul_ps (s, r), _mm_set1_ps (0.008369418792426586f));
            s = _mm_add_ps (_mm_mul_ps (s, r), _mm_set1_ps (0.04166845604777336f));
            s = _mm_add_ps (_mm_mul_ps (s, r), _mm_set1_ps (0.16666515171527863f));
            s = _mm_add_ps (_mm_mul_ps (s, r), _mm_set1_ps (0.4999999403953552f));
            const auto p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_add_ps (r, _mm_mul_ps (_mm_mul_ps (r, r), s)));

            const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
            return _mm_mul_ps (p, scale);
        }
    } // namespace Detail

    inline __m128 tanh4 (__m128 x) noexcept
    {
        const auto signBit = _mm_set1_ps (-0.0f);
        const auto a = _mm_andnot_ps (signBit, x);

        // Beyond 1 the polynomial would need many more terms; there 1 - 2 / (e^2a + 1)
        // loses little to cancellation (the subtracted part is below 0.24). Past 9.5
        // the rounded result is 1, which the clamp keeps e^2a finite for (and maps
        // infinity to). A NaN lane goes through the clamp as 9.5 and is put back below.
        const auto farFromZero = [a]
        {
            const auto e = Detail::expForTanh (_mm_mul_ps (_mm_set1_ps (2.0f), _mm_min_ps (a, _mm_set1_ps (9.5f))));
            return _mm_sub_ps (_mm_set1_ps (1.0f), _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (e, _mm_set1_ps (1.0f))));
        };

        // Neighbouring samples mostly fall on the same side of 1, so a group of four
        // usually needs only one of the two methods. Each lane's result is the same
        // whichever ran.
        const auto isNearZero = _mm_cmplt_ps (a, _mm_set1_ps (1.0f));
        const auto nearZeroLanes = _mm_movemask_ps (isNearZero);

        __m128 result;
        if (nearZeroLanes == 0xf)
            result = Detail::tanhNearZero (a);
        else if (nearZeroLanes == 0)
            result = farFromZero();
        else
            result = Detail::select (isNearZero, Detail::tanhNearZero (a), farFromZero());

        result = _mm_or_ps (result, _mm_and_ps (signBit, x));
        return Detail::select (_mm_cmpunord_ps (x, x), x, result);
    }
#endif

    // Writes tanh of every input to `output`; the two may be the same array.
    inline void process (const float* input, float* output, int numSamples) noexcept
    {
#if defined(__SSE2__)
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (output + i, tanh4 (_mm_loadu_ps (input + i)));

        if (i < numSamples)
        {
            // The last few values take the same vector path, so a value's result does
            // not depend on where it falls in the block.
            alignas (16) float tail[4] = {};
            const auto remaining = numSamples - i;

            for (int k = 0; k < remaining; ++k)
                tail[k] = input[i + k];

            _mm_store_ps (tail, tanh4 (_mm_load_ps (tail)));

            for (int k = 0; k < remaining; ++k)
                output[i + k] = tail[k];
        }
#else
        for (int i = 0; i < numSamples; ++i)
            output[i] = std::tanh (input[i]);
#endif
    }
} // namespace VectorTanh
