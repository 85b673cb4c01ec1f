// Compiled with AVX2 (no FMA: nothing here fuses a multiply and an add): the only code of the binary that may use
// these instructions, reached only when the CPU reports them.
#include "Kernels.h"

#include <immintrin.h>

namespace morvelle
{

namespace
{
    // The oversampler's four SSE2 lanes and its pairs of them, in this file's encoding:
    // three-operand instructions. A type of this file alone, so no other file can link
    // to code compiled here.
    struct ThisBuild;

    using OversamplerLanesHere = SimdLanes::BasicSse2<ThisBuild>;

    // Eight lanes, each doing what one SSE2 lane does.
    struct Avx2
    {
        using V = __m256;
        using M = __m256;
        using I = __m256i;
        static constexpr int width = 8;

        static V splat (float x) noexcept { return _mm256_set1_ps (x); }
        static V load (const float* p) noexcept { return _mm256_loadu_ps (p); }
        static void store (float* p, V x) noexcept { _mm256_storeu_ps (p, x); }
        static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
        static V sub (V a, V b) noexcept { return _mm256_sub_ps (a, b); }
        static V mul (V a, V b) noexcept { return _mm256_mul_ps (a, b); }
        static V div (V a, V b) noexcept { return _mm256_div_ps (a, b); }
        static V min (V a, V b) noexcept { return _mm256_min_ps (a, b); }
        static M less (V a, V b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
        static M isNaN (V x) noexcept { return _mm256_cmp_ps (x, x, _CMP_UNORD_Q); }
        static V select (M m, V ifTrue, V ifFalse) noexcept { return _mm256_blendv_ps (ifFalse, ifTrue, m); }
        static bool all (M m) noexcept { return _mm256_movemask_ps (m) == 0xff; }
        static bool none (M m) noexcept { return _mm256_movemask_ps (m) == 0; }
        static V abs (V x) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x); }
        static V signOf (V x) noexcept { return _mm256_and_ps (_mm256_set1_ps (-0.0f), x); }
        static V orBits (V a, V b) noexcept { return _mm256_or_ps (a, b); }
        static I roundToInt (V x) noexcept { return _mm256_cvtps_epi32 (x); }
        static V intToFloat (I n) noexcept { return _mm256_cvtepi32_ps (n); }
        static V powerOfTwo (I n) noexcept { return _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23)); }

        static V mixInDouble (V x, V term) noexcept
        {
            const auto mix = [] (__m128 xs, __m128 terms)
            {
                return _mm256_cvtpd_ps (_mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (0.8), _mm256_cvtps_pd (xs)),
                                                       _mm256_mul_pd (_mm256_set1_pd (0.2), _mm256_cvtps_pd (terms))));
            };

            const auto low = mix (_mm256_castps256_ps128 (x), _mm256_castps256_ps128 (term));
            const auto high = mix (_mm256_extractf128_ps (x, 1), _mm256_extractf128_ps (term, 1));
            return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
        }
    };
} // namespace

Kernels::Set Kernels::avx2() noexcept
{
    return { &SaturationKernel::saturate<Avx2>, OversamplerKernels::functionsFor<OversamplerLanesHere>(),
             AlignedDryKernels::functionsFor<OversamplerLanesHere>() };
}

} // namespace morvelle
