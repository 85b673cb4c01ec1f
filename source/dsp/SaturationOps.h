/*
 * Supplies two lane-operation sets for the saturation kernel templates: Plain works on one float,
 * and Sse2 works on four when SSE2 is available. Each member carries out one kernel step as one
 * IEEE operation per lane, so a kernel built over either gives the same bits. Native names Sse2
 * where SSE2 is defined and Plain otherwise. Every member is static and no state is kept.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

// Lane operations for SaturationKernel.h on every CPU this builds for: the plain
// twin, one float at a time, and SSE2's four lanes. Each is one correctly rounded
// IEEE operation per lane, so the two give the same bits. (The wider sets are in
// SaturationAvx2.cpp and SaturationAvx512.cpp.)
namespace SaturationOps
{
    struct Plain
    {
        using V = float;
        using M = bool;
        using I = std::int32_t;
        // The number of floats a V holds; forEachGroup steps by it and pads the last group to it.
        static constexpr int width = 1;

        static V splat (float x) noexcept { return x; }
        static V load (const float* p) noexcept { return *p; }
        static void store (float* p, V x) noexcept { *p = x; }
        static V add (V a, V b) noexcept { return a + b; }
        static V sub (V a, V b) noexcept { return a - b; }
        static V mul (V a, V b) noexcept { return a * b; }
        static V div (V a, V b) noexcept { return a / b; }
        // Returns b when either operand is NaN, as _mm_min_ps does, so on both paths a NaN lane
        // clamps to 9.5 inside tanh.
        static V min (V a, V b) noexcept { return a < b ? a : b; }
        static M less (V a, V b) noexcept { return a < b; }
        static M isNaN (V x) noexcept { return x != x; }
        static V select (M m, V ifTrue, V ifFalse) noexcept { return m ? ifTrue : ifFalse; }
        static bool all (M m) noexcept { return m; }
        static bool none (M m) noexcept { return ! m; }
        // Clears only the sign bit, so -0.0f becomes +0.0f and NaN stays NaN. signOf keeps only
        // that bit, for orBits to put back.
        static V abs (V x) noexcept { return fromBits (toBits (x) & 0x7fffffffu); }
        static V signOf (V x) noexcept { return fromBits (toBits (x) & 0x80000000u); }
        static V orBits (V a, V b) noexcept { return fromBits (toBits (a) | toBits (b)); }
        // lrint rounds in the current rounding mode. Under the default to-nearest, ties-to-even
        // mode, 2.5 gives 2.
        static I roundToInt (V x) noexcept { return (I) std::lrint (x); }
        static V intToFloat (I n) noexcept { return (float) n; }
        // Writes n + 127 into the exponent field: n = 3 gives 130 << 23, which is 8.0f. This holds
        // only for n in -126..127.
        static V powerOfTwo (I n) noexcept { return fromBits ((std::uint32_t) (n + 127) << 23); }
        // Both products and the sum are done in double, then rounded to float once.
        static V mixInDouble (V x, V term) noexcept { return (float) (0.8 * (double) x + 0.2 * (double) term); }

    private:
        static std::uint32_t toBits (float x) noexcept
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            return bits;
        }

        static float fromBits (std::uint32_t bits) noexcept
        {
            float x;
            std::memcpy (&x, &bits, sizeof x);
            return x;
        }
    };

#if defined(__SSE2__)
    struct Sse2
    {
        using V = __m128;
        using M = __m128;
        using I = __m128i;
        static constexpr int width = 4;

        static V splat (float x) noexcept { return _mm_set1_ps (x); }
        static V load (const float* p) noexcept { return _mm_loadu_ps (p); }
        static void store (float* p, V x) noexcept { _mm_storeu_ps (p, x); }
        static V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
        static V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
        static V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
        static V div (V a, V b) noexcept { return _mm_div_ps (a, b); }
        static V min (V a, V b) noexcept { return _mm_min_ps (a, b); }
        static M less (V a, V b) noexcept { return _mm_cmplt_ps (a, b); }
        static M isNaN (V x) noexcept { return _mm_cmpunord_ps (x, x); }
        // Each lane of m is all ones or all zeros, so the and/andnot pair takes each lane whole
        // from one side.
        static V select (M m, V ifTrue, V ifFalse) noexcept { return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse)); }
        static bool all (M m) noexcept { return _mm_movemask_ps (m) == 0xf; }
        static bool none (M m) noexcept { return _mm_movemask_ps (m) == 0; }
        static V abs (V x) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), x); }
        static V signOf (V x) noexcept { return _mm_and_ps (_mm_set1_ps (-0.0f), x); }
        static V orBits (V a, V b) noexcept { return _mm_or_ps (a, b); }
        static I roundToInt (V x) noexcept { return _mm_cvtps_epi32 (x); }
        static V intToFloat (I n) noexcept { return _mm_cvtepi32_ps (n); }
        static V powerOfTwo (I n) noexcept { return _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23)); }

        static V mixInDouble (V x, V term) noexcept
        {
            const auto mix = [] (__m128 xs, __m128 terms)
            {
                return _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (0.8), _mm_cvtps_pd (xs)),
                                                 _mm_mul_pd (_mm_set1_pd (0.2), _mm_cvtps_pd (terms))));
            };

            // cvtps_pd widens only the low two floats, so movehl brings the high two down to be
            // mixed separately. movelh then joins the two rounded pairs back in lane order.
            return _mm_movelh_ps (mix (x, term), mix (_mm_movehl_ps (x, x), _mm_movehl_ps (term, term)));
        }
    };

    using Native = Sse2;
#else
    using Native = Plain;
#endif
} // namespace SaturationOps
