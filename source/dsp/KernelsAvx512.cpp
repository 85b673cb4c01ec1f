// Compiled with AVX-512 F, DQ, BW and VL (no FMA: nothing here fuses a multiply and an add): the only code of the
// binary that may use these instructions, reached only when the CPU reports them.
#include "Kernels.h"

#include <immintrin.h>

namespace morvelle
{

namespace
{
    // The oversampler's four SSE2 lanes and its pairs of them, in this file's encoding:
    // three-operand instructions and 32 registers. A type of this file alone, so no
    // other file can link to code compiled here.
    struct ThisBuild;

    using OversamplerLanesHere = SimdLanes::BasicSse2<ThisBuild>;

    // Sixteen lanes, each doing what one SSE2 lane does; comparisons give bit masks.
    struct Avx512
    {
        using V = __m512;
        using M = __mmask16;
        using I = __m512i;
        static constexpr int width = 16;

        static V splat (float x) noexcept { return _mm512_set1_ps (x); }
        static V load (const float* p) noexcept { return _mm512_loadu_ps (p); }
        static void store (float* p, V x) noexcept { _mm512_storeu_ps (p, x); }
        static V add (V a, V b) noexcept { return _mm512_add_ps (a, b); }
        static V sub (V a, V b) noexcept { return _mm512_sub_ps (a, b); }
        static V mul (V a, V b) noexcept { return _mm512_mul_ps (a, b); }
        static V div (V a, V b) noexcept { return _mm512_div_ps (a, b); }
        static V min (V a, V b) noexcept { return _mm512_min_ps (a, b); }
        static M less (V a, V b) noexcept { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OS); }
        static M isNaN (V x) noexcept { return _mm512_cmp_ps_mask (x, x, _CMP_UNORD_Q); }
        static V select (M m, V ifTrue, V ifFalse) noexcept { return _mm512_mask_blend_ps (m, ifFalse, ifTrue); }
        static bool all (M m) noexcept { return m == 0xffff; }
        static bool none (M m) noexcept { return m == 0; }
        static V abs (V x) noexcept { return _mm512_andnot_ps (_mm512_set1_ps (-0.0f), x); }
        static V signOf (V x) noexcept { return _mm512_and_ps (_mm512_set1_ps (-0.0f), x); }
        static V orBits (V a, V b) noexcept { return _mm512_or_ps (a, b); }
        static I roundToInt (V x) noexcept { return _mm512_cvtps_epi32 (x); }
        static V intToFloat (I n) noexcept { return _mm512_cvtepi32_ps (n); }
        static V powerOfTwo (I n) noexcept { return _mm512_castsi512_ps (_mm512_slli_epi32 (_mm512_add_epi32 (n, _mm512_set1_epi32 (127)), 23)); }

        static V mixInDouble (V x, V term) noexcept
        {
            const auto mix = [] (__m256 xs, __m256 terms)
            {
                return _mm512_cvtpd_ps (_mm512_add_pd (_mm512_mul_pd (_mm512_set1_pd (0.8), _mm512_cvtps_pd (xs)),
                                                       _mm512_mul_pd (_mm512_set1_pd (0.2), _mm512_cvtps_pd (terms))));
            };

            const auto low = mix (_mm512_castps512_ps256 (x), _mm512_castps512_ps256 (term));
            const auto high = mix (_mm512_extractf32x8_ps (x, 1), _mm512_extractf32x8_ps (term, 1));
            return _mm512_insertf32x8 (_mm512_castps256_ps512 (low), high, 1);
        }
    };
} // namespace

Kernels::Set Kernels::avx512() noexcept
{
    return { &SaturationKernel::saturate<Avx512>, OversamplerKernels::functionsFor<OversamplerLanesHere>(),
             AlignedDryKernels::functionsFor<OversamplerLanesHere>() };
}

} // namespace morvelle
