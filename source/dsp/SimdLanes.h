#pragma once

#include <algorithm>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__AVX__)
    #include <immintrin.h>
#endif

// Four float lanes for the oversampler's allpass cascades, laid out as
// (channel 0 direct branch, channel 0 delayed branch, channel 1 direct, channel 1 delayed).
// Every operation is one correctly rounded IEEE operation per lane, so the SSE2
// lanes and the plain lanes give the same bits.
namespace OversamplerLanes
{
    // The plain twin: four floats, one operation at a time.
    struct Plain
    {
        struct Vector
        {
            float lane[4];
        };

        // What builds of these lanes share (OversamplerKernels.h).
        using Family = Plain;

        static Vector make (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
        static Vector zero() noexcept { return make (0.0f, 0.0f, 0.0f, 0.0f); }

        // (x0, x0, x1, x1): one input sample feeds both branches of its channel.
        static Vector pairs (float x0, float x1) noexcept { return make (x0, x0, x1, x1); }

        // (p0[0], p0[1], p1[0], p1[1]): an even and an odd sample of each channel.
        static Vector loadPairs (const float* p0, const float* p1) noexcept { return make (p0[0], p0[1], p1[0], p1[1]); }

        static void storePairs (Vector v, float* p0, float* p1) noexcept
        {
            p0[0] = v.lane[0];
            p0[1] = v.lane[1];
            p1[0] = v.lane[2];
            p1[1] = v.lane[3];
        }

        template <typename Op>
        static Vector map (Vector a, Vector b, Op op) noexcept
        {
            return make (op (a.lane[0], b.lane[0]), op (a.lane[1], b.lane[1]), op (a.lane[2], b.lane[2]), op (a.lane[3], b.lane[3]));
        }

        static Vector add (Vector a, Vector b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
        static Vector sub (Vector a, Vector b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
        static Vector mul (Vector a, Vector b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }

        // Direct lanes from `computed`, delayed lanes from `passed`.
        static Vector directFrom (Vector computed, Vector passed) noexcept
        {
            return make (computed.lane[0], passed.lane[1], computed.lane[2], passed.lane[3]);
        }

        // Channel 0's lanes from `current`, channel 1's from `kept`.
        static Vector channel0From (Vector current, Vector kept) noexcept
        {
            return make (current.lane[0], current.lane[1], kept.lane[2], kept.lane[3]);
        }

        // The down-sampler's output pair: (delayed of the previous step + direct) / 2 per channel.
        static void storeHalfSums (Vector previous, Vector current, float* out0, float* out1) noexcept
        {
            *out0 = (previous.lane[1] + current.lane[0]) * 0.5f;
            *out1 = (previous.lane[3] + current.lane[2]) * 0.5f;
        }

        // Two steps' outputs of the down-sampler, as the next stage down reads its input:
        // (channel 0 after `first`, after `second`, channel 1 after `first`, after `second`).
        static Vector halfSumPairs (Vector previous, Vector first, Vector second) noexcept
        {
            const auto delayed = make (previous.lane[1], first.lane[1], previous.lane[3], first.lane[3]);
            const auto direct = make (first.lane[0], second.lane[0], first.lane[2], second.lane[2]);
            return mul (add (delayed, direct), make (0.5f, 0.5f, 0.5f, 0.5f));
        }

        // An up-sampler's even (direct) or odd (delayed) output per channel, fed to both
        // branches of the next stage up: (even 0, even 0, even 1, even 1).
        static Vector evenPairs (Vector v) noexcept { return make (v.lane[0], v.lane[0], v.lane[2], v.lane[2]); }
        static Vector oddPairs (Vector v) noexcept { return make (v.lane[1], v.lane[1], v.lane[3], v.lane[3]); }

        // The framework's denormal guard: anything within 1e-8 of zero (and NaN) becomes 0.
        static Vector snapToZero (Vector v) noexcept
        {
            for (auto& x : v.lane)
                if (! (x < -1.0e-8f || x > 1.0e-8f))
                    x = 0.0f;
            return v;
        }
    };

#if defined(__SSE2__)
    // `Build` tells apart copies of these lanes compiled for a wider instruction set
    // (OversamplerKernels*.cpp), so that no other file links to their code.
    struct Sse2Family
    {
        using Vector = __m128;
    };

    template <typename Build = void>
    struct BasicSse2
    {
        using Vector = __m128;
        using Family = Sse2Family;

        static Vector make (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
        static Vector zero() noexcept { return _mm_setzero_ps(); }

        static Vector pairs (float x0, float x1) noexcept
        {
            const auto both = _mm_unpacklo_ps (_mm_set_ss (x0), _mm_set_ss (x1)); // (x0, x1, 0, 0)
            return _mm_unpacklo_ps (both, both);
        }

        static Vector loadPairs (const float* p0, const float* p1) noexcept
        {
            const auto low = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p0)));
            return _mm_castpd_ps (_mm_loadh_pd (_mm_castps_pd (low), reinterpret_cast<const double*> (p1)));
        }

        static void storePairs (Vector v, float* p0, float* p1) noexcept
        {
            _mm_store_sd (reinterpret_cast<double*> (p0), _mm_castps_pd (v));
            _mm_storeh_pd (reinterpret_cast<double*> (p1), _mm_castps_pd (v));
        }

        static Vector add (Vector a, Vector b) noexcept { return _mm_add_ps (a, b); }
        static Vector sub (Vector a, Vector b) noexcept { return _mm_sub_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept { return _mm_mul_ps (a, b); }

        static Vector directFrom (Vector computed, Vector passed) noexcept
        {
            const auto directLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
            return _mm_or_ps (_mm_and_ps (directLanes, computed), _mm_andnot_ps (directLanes, passed));
        }

        static Vector channel0From (Vector current, Vector kept) noexcept
        {
            return _mm_shuffle_ps (current, kept, _MM_SHUFFLE (3, 2, 1, 0));
        }

        static void storeHalfSums (Vector previous, Vector current, float* out0, float* out1) noexcept
        {
            const auto delayed = _mm_shuffle_ps (previous, previous, _MM_SHUFFLE (3, 3, 1, 1));
            const auto sums = _mm_mul_ps (_mm_add_ps (delayed, current), _mm_set1_ps (0.5f));
            _mm_store_ss (out0, sums);
            _mm_store_ss (out1, _mm_movehl_ps (sums, sums));
        }

        static Vector halfSumPairs (Vector previous, Vector first, Vector second) noexcept
        {
            const auto delayedByChannel = _mm_shuffle_ps (previous, first, _MM_SHUFFLE (3, 1, 3, 1)); // (p1, p3, f1, f3)
            const auto directByChannel = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));    // (f0, f2, s0, s2)
            const auto delayed = _mm_shuffle_ps (delayedByChannel, delayedByChannel, _MM_SHUFFLE (3, 1, 2, 0));
            const auto direct = _mm_shuffle_ps (directByChannel, directByChannel, _MM_SHUFFLE (3, 1, 2, 0));
            return _mm_mul_ps (_mm_add_ps (delayed, direct), _mm_set1_ps (0.5f));
        }

        static Vector evenPairs (Vector v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)); }
        static Vector oddPairs (Vector v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)); }

        static Vector snapToZero (Vector v) noexcept
        {
            const auto threshold = _mm_set1_ps (1.0e-8f);
            const auto outside = _mm_or_ps (_mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), threshold)), _mm_cmpgt_ps (v, threshold));
            return _mm_and_ps (outside, v);
        }
    };

    using Sse2 = BasicSse2<>;
    using Native = Sse2;

    #if defined(__AVX__)
    // An up and a down cascade's four lanes side by side in one register: up low, down
    // high. Only files compiled for AVX see it; like BasicSse2, `Build` keeps each
    // such file's copy its own.
    template <typename Build>
    struct BasicPairs
    {
        using Vector = __m256;
        static Vector combine (__m128 up, __m128 down) noexcept { return _mm256_insertf128_ps (_mm256_castps128_ps256 (up), down, 1); }
        static __m128 low (Vector v) noexcept { return _mm256_castps256_ps128 (v); }
        static __m128 high (Vector v) noexcept { return _mm256_extractf128_ps (v, 1); }
        static Vector add (Vector a, Vector b) noexcept { return _mm256_add_ps (a, b); }
        static Vector sub (Vector a, Vector b) noexcept { return _mm256_sub_ps (a, b); }
        static Vector mul (Vector a, Vector b) noexcept { return _mm256_mul_ps (a, b); }

        // The last round's result, or its input in the delayed lanes of a side whose
        // last round is direct-only.
        template <bool upDirectOnly, bool downDirectOnly>
        static Vector directFrom (Vector computed, Vector passed) noexcept
        {
            constexpr int computedLanes = (upDirectOnly ? 0x05 : 0x0f) | (downDirectOnly ? 0x50 : 0xf0);
            return _mm256_blend_ps (passed, computed, computedLanes);
        }
    };
    #endif
#else
    using Native = Plain;
#endif
} // namespace OversamplerLanes
