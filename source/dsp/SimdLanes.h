#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__AVX__)
    #include <immintrin.h>
#endif
#if defined(__ARM_NEON)
    #include <arm_neon.h>
#endif

namespace morvelle
{

// The lanes the saturation's and the oversampler's kernels are written over
// (SaturationKernel.h, OversamplerKernels.h). Every operation is one correctly rounded
// IEEE operation per lane, so each set of lanes gives the same bits as its plain twin.
//
// The oversampler's lanes are four floats laid out as (channel 0 direct branch,
// channel 0 delayed branch, channel 1 direct, channel 1 delayed). SSE2's four lanes
// serve both kernels on x86-64, NEON's on 64-bit ARM; the wider sets' lanes are in
// KernelsAvx2.cpp and KernelsAvx512.cpp.
namespace SimdLanes
{
    // The saturation's plain twin: one float at a time.
    struct Plain
    {
        using V = float;
        using M = bool;
        using I = std::int32_t;
        static constexpr int width = 1;

        static V splat (float x) noexcept { return x; }
        static V load (const float* p) noexcept { return *p; }
        static void store (float* p, V x) noexcept { *p = x; }
        static V add (V a, V b) noexcept { return a + b; }
        static V sub (V a, V b) noexcept { return a - b; }
        static V mul (V a, V b) noexcept { return a * b; }
        static V div (V a, V b) noexcept { return a / b; }
        static V min (V a, V b) noexcept { return a < b ? a : b; }
        static M less (V a, V b) noexcept { return a < b; }
        static M isNaN (V x) noexcept { return x != x; }
        static V select (M m, V ifTrue, V ifFalse) noexcept { return m ? ifTrue : ifFalse; }
        static bool all (M m) noexcept { return m; }
        static bool none (M m) noexcept { return ! m; }
        static V abs (V x) noexcept { return fromBits (toBits (x) & 0x7fffffffu); }
        static V signOf (V x) noexcept { return fromBits (toBits (x) & 0x80000000u); }
        static V orBits (V a, V b) noexcept { return fromBits (toBits (a) | toBits (b)); }
        static I roundToInt (V x) noexcept { return (I) std::lrint (x); }
        static V intToFloat (I n) noexcept { return (float) n; }
        static V powerOfTwo (I n) noexcept { return fromBits ((std::uint32_t) (n + 127) << 23); }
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

    // The oversampler's plain twin: four floats, one operation at a time.
    struct PlainFour
    {
        struct V
        {
            float lane[4];
        };

        // What every build of these lanes shares (OversamplerKernels.h).
        using Family = PlainFour;

        static V make (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
        static V zero() noexcept { return make (0.0f, 0.0f, 0.0f, 0.0f); }

        // (x0, x0, x1, x1): one input sample feeds both branches of its channel.
        static V pairs (float x0, float x1) noexcept { return make (x0, x0, x1, x1); }

        // (p0[0], p0[1], p1[0], p1[1]): an even and an odd sample of each channel.
        static V loadPairs (const float* p0, const float* p1) noexcept { return make (p0[0], p0[1], p1[0], p1[1]); }

        static void storePairs (V v, float* p0, float* p1) noexcept
        {
            p0[0] = v.lane[0];
            p0[1] = v.lane[1];
            p1[0] = v.lane[2];
            p1[1] = v.lane[3];
        }

        template <typename Op>
        static V map (V a, V b, Op op) noexcept
        {
            return make (op (a.lane[0], b.lane[0]), op (a.lane[1], b.lane[1]), op (a.lane[2], b.lane[2]), op (a.lane[3], b.lane[3]));
        }

        static V add (V a, V b) noexcept { return map (a, b, [] (float x, float y) { return x + y; }); }
        static V sub (V a, V b) noexcept { return map (a, b, [] (float x, float y) { return x - y; }); }
        static V mul (V a, V b) noexcept { return map (a, b, [] (float x, float y) { return x * y; }); }

        // Direct lanes from `computed`, delayed lanes from `passed`.
        static V directFrom (V computed, V passed) noexcept
        {
            return make (computed.lane[0], passed.lane[1], computed.lane[2], passed.lane[3]);
        }

        // Channel 0's lanes from `current`, channel 1's from `kept`.
        static V channel0From (V current, V kept) noexcept
        {
            return make (current.lane[0], current.lane[1], kept.lane[2], kept.lane[3]);
        }

        // The down-sampler's output pair: (delayed of the previous step + direct) / 2 per channel.
        static void storeHalfSums (V previous, V current, float* out0, float* out1) noexcept
        {
            *out0 = (previous.lane[1] + current.lane[0]) * 0.5f;
            *out1 = (previous.lane[3] + current.lane[2]) * 0.5f;
        }

        // Two steps' outputs of the down-sampler, as the next stage down reads its input:
        // (channel 0 after `first`, after `second`, channel 1 after `first`, after `second`).
        static V halfSumPairs (V previous, V first, V second) noexcept
        {
            const auto delayed = make (previous.lane[1], first.lane[1], previous.lane[3], first.lane[3]);
            const auto direct = make (first.lane[0], second.lane[0], first.lane[2], second.lane[2]);
            return mul (add (delayed, direct), make (0.5f, 0.5f, 0.5f, 0.5f));
        }

        // An up-sampler's even (direct) or odd (delayed) output per channel, fed to both
        // branches of the next stage up: (even 0, even 0, even 1, even 1).
        static V evenPairs (V v) noexcept { return make (v.lane[0], v.lane[0], v.lane[2], v.lane[2]); }
        static V oddPairs (V v) noexcept { return make (v.lane[1], v.lane[1], v.lane[3], v.lane[3]); }

        // The framework's denormal guard: anything within 1e-8 of zero (and NaN) becomes 0.
        static V snapToZero (V v) noexcept
        {
            for (auto& x : v.lane)
                if (! (x < -1.0e-8f || x > 1.0e-8f))
                    x = 0.0f;
            return v;
        }
    };

#if defined(__SSE2__)
    #if defined(__AVX__)
    // An up and a down cascade's four lanes side by side in one register: up low, down
    // high. Only files compiled for AVX see them; like BasicSse2, `Build` keeps each
    // such file's copy its own.
    template <typename Build, bool upDirectOnly, bool downDirectOnly>
    struct BasicPairs
    {
        using V = __m256;
        static V combine (__m128 up, __m128 down) noexcept { return _mm256_insertf128_ps (_mm256_castps128_ps256 (up), down, 1); }
        static __m128 low (V v) noexcept { return _mm256_castps256_ps128 (v); }
        static __m128 high (V v) noexcept { return _mm256_extractf128_ps (v, 1); }
        static V add (V a, V b) noexcept { return _mm256_add_ps (a, b); }
        static V sub (V a, V b) noexcept { return _mm256_sub_ps (a, b); }
        static V mul (V a, V b) noexcept { return _mm256_mul_ps (a, b); }

        // The last round's result, or its input in the delayed lanes of a side whose
        // last round is direct-only.
        static V directFrom (V computed, V passed) noexcept
        {
            constexpr int computedLanes = (upDirectOnly ? 0x05 : 0x0f) | (downDirectOnly ? 0x50 : 0xf0);
            return _mm256_blend_ps (passed, computed, computedLanes);
        }
    };
    #endif

    // Four lanes, for both kernels. `Build` tells apart copies compiled for a wider
    // instruction set (KernelsAvx2.cpp, KernelsAvx512.cpp), so that no other file
    // links to their code.
    template <typename Build = void>
    struct BasicSse2
    {
        using V = __m128;
        using M = __m128;
        using I = __m128i;
        static constexpr int width = 4;
        using Family = BasicSse2<>;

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

            return _mm_movelh_ps (mix (x, term), mix (_mm_movehl_ps (x, x), _mm_movehl_ps (term, term)));
        }

        static V make (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
        static V zero() noexcept { return _mm_setzero_ps(); }

        static V pairs (float x0, float x1) noexcept
        {
            const auto both = _mm_unpacklo_ps (_mm_set_ss (x0), _mm_set_ss (x1)); // (x0, x1, 0, 0)
            return _mm_unpacklo_ps (both, both);
        }

        static V loadPairs (const float* p0, const float* p1) noexcept
        {
            const auto low = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p0)));
            return _mm_castpd_ps (_mm_loadh_pd (_mm_castps_pd (low), reinterpret_cast<const double*> (p1)));
        }

        static void storePairs (V v, float* p0, float* p1) noexcept
        {
            _mm_store_sd (reinterpret_cast<double*> (p0), _mm_castps_pd (v));
            _mm_storeh_pd (reinterpret_cast<double*> (p1), _mm_castps_pd (v));
        }

        static V directFrom (V computed, V passed) noexcept
        {
            const auto directLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
            return _mm_or_ps (_mm_and_ps (directLanes, computed), _mm_andnot_ps (directLanes, passed));
        }

        static V channel0From (V current, V kept) noexcept { return _mm_shuffle_ps (current, kept, _MM_SHUFFLE (3, 2, 1, 0)); }

        static void storeHalfSums (V previous, V current, float* out0, float* out1) noexcept
        {
            const auto delayed = _mm_shuffle_ps (previous, previous, _MM_SHUFFLE (3, 3, 1, 1));
            const auto sums = _mm_mul_ps (_mm_add_ps (delayed, current), _mm_set1_ps (0.5f));
            _mm_store_ss (out0, sums);
            _mm_store_ss (out1, _mm_movehl_ps (sums, sums));
        }

        static V halfSumPairs (V previous, V first, V second) noexcept
        {
            const auto delayedByChannel = _mm_shuffle_ps (previous, first, _MM_SHUFFLE (3, 1, 3, 1)); // (p1, p3, f1, f3)
            const auto directByChannel = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));    // (f0, f2, s0, s2)
            const auto delayed = _mm_shuffle_ps (delayedByChannel, delayedByChannel, _MM_SHUFFLE (3, 1, 2, 0));
            const auto direct = _mm_shuffle_ps (directByChannel, directByChannel, _MM_SHUFFLE (3, 1, 2, 0));
            return _mm_mul_ps (_mm_add_ps (delayed, direct), _mm_set1_ps (0.5f));
        }

        static V evenPairs (V v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)); }
        static V oddPairs (V v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)); }

        static V snapToZero (V v) noexcept
        {
            const auto threshold = _mm_set1_ps (1.0e-8f);
            const auto outside = _mm_or_ps (_mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), threshold)), _mm_cmpgt_ps (v, threshold));
            return _mm_and_ps (outside, v);
        }

    #if defined(__AVX__)
        // Two cascades' lanes in one register, for the oversampler's kernels.
        template <bool upDirectOnly = false, bool downDirectOnly = false>
        using Pairs = BasicPairs<Build, upDirectOnly, downDirectOnly>;
    #endif
    };

    using Sse2 = BasicSse2<>;

    // The build's own lanes: the saturation's, and the oversampler's four.
    using Native = Sse2;
    using NativeFour = Sse2;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    // Four lanes, for both kernels. Where NEON's own instructions treat NaN or
    // out-of-range values differently from SSE2 and the plain twin (min, the float to
    // integer conversion), a compare and a select take their place.
    struct Neon
    {
        using V = float32x4_t;
        using M = uint32x4_t;
        using I = int32x4_t;
        static constexpr int width = 4;
        using Family = Neon;

        static V splat (float x) noexcept { return vdupq_n_f32 (x); }
        static V load (const float* p) noexcept { return vld1q_f32 (p); }
        static void store (float* p, V x) noexcept { vst1q_f32 (p, x); }
        static V add (V a, V b) noexcept { return vaddq_f32 (a, b); }
        static V sub (V a, V b) noexcept { return vsubq_f32 (a, b); }
        static V mul (V a, V b) noexcept { return vmulq_f32 (a, b); }
        static V div (V a, V b) noexcept { return vdivq_f32 (a, b); }
        static V min (V a, V b) noexcept { return vbslq_f32 (vcltq_f32 (a, b), a, b); } // b when either is NaN
        static M less (V a, V b) noexcept { return vcltq_f32 (a, b); }
        static M isNaN (V x) noexcept { return vmvnq_u32 (vceqq_f32 (x, x)); }
        static V select (M m, V ifTrue, V ifFalse) noexcept { return vbslq_f32 (m, ifTrue, ifFalse); }
        static bool all (M m) noexcept { return vminvq_u32 (m) != 0; }
        static bool none (M m) noexcept { return vmaxvq_u32 (m) == 0; }
        static V abs (V x) noexcept { return fromBits (vbicq_u32 (toBits (x), vdupq_n_u32 (0x80000000u))); }
        static V signOf (V x) noexcept { return fromBits (vandq_u32 (toBits (x), vdupq_n_u32 (0x80000000u))); }
        static V orBits (V a, V b) noexcept { return fromBits (vorrq_u32 (toBits (a), toBits (b))); }

        // To nearest, ties to even, as SSE2's conversion and lrint do; the kernels only
        // convert values well inside the integer range.
        static I roundToInt (V x) noexcept { return vcvtnq_s32_f32 (x); }
        static V intToFloat (I n) noexcept { return vcvtq_f32_s32 (n); }
        static V powerOfTwo (I n) noexcept { return vreinterpretq_f32_s32 (vshlq_n_s32 (vaddq_s32 (n, vdupq_n_s32 (127)), 23)); }

        static V mixInDouble (V x, V term) noexcept
        {
            const auto mix = [] (float64x2_t xs, float64x2_t terms)
            { return vaddq_f64 (vmulq_f64 (vdupq_n_f64 (0.8), xs), vmulq_f64 (vdupq_n_f64 (0.2), terms)); };

            const auto low = mix (vcvt_f64_f32 (vget_low_f32 (x)), vcvt_f64_f32 (vget_low_f32 (term)));
            const auto high = mix (vcvt_high_f64_f32 (x), vcvt_high_f64_f32 (term));
            return vcvt_high_f32_f64 (vcvt_f32_f64 (low), high);
        }

        static V make (float a, float b, float c, float d) noexcept
        {
            const float lanes[4] = { a, b, c, d };
            return vld1q_f32 (lanes);
        }

        static V zero() noexcept { return vdupq_n_f32 (0.0f); }
        static V pairs (float x0, float x1) noexcept { return vcombine_f32 (vdup_n_f32 (x0), vdup_n_f32 (x1)); }
        static V loadPairs (const float* p0, const float* p1) noexcept { return vcombine_f32 (vld1_f32 (p0), vld1_f32 (p1)); }

        static void storePairs (V v, float* p0, float* p1) noexcept
        {
            vst1_f32 (p0, vget_low_f32 (v));
            vst1_f32 (p1, vget_high_f32 (v));
        }

        static V directFrom (V computed, V passed) noexcept
        {
            const std::uint32_t direct[4] = { ~0u, 0u, ~0u, 0u };
            return vbslq_f32 (vld1q_u32 (direct), computed, passed);
        }

        static V channel0From (V current, V kept) noexcept { return vcombine_f32 (vget_low_f32 (current), vget_high_f32 (kept)); }

        static void storeHalfSums (V previous, V current, float* out0, float* out1) noexcept
        {
            const auto delayed = vtrn2q_f32 (previous, previous); // (p1, p1, p3, p3)
            const auto sums = vmulq_f32 (vaddq_f32 (delayed, current), vdupq_n_f32 (0.5f));
            *out0 = vgetq_lane_f32 (sums, 0);
            *out1 = vgetq_lane_f32 (sums, 2);
        }

        static V halfSumPairs (V previous, V first, V second) noexcept
        {
            const auto delayed = vtrn2q_f32 (previous, first); // (p1, f1, p3, f3)
            const auto direct = vtrn1q_f32 (first, second);    // (f0, s0, f2, s2)
            return vmulq_f32 (vaddq_f32 (delayed, direct), vdupq_n_f32 (0.5f));
        }

        static V evenPairs (V v) noexcept { return vtrn1q_f32 (v, v); }
        static V oddPairs (V v) noexcept { return vtrn2q_f32 (v, v); }

        static V snapToZero (V v) noexcept
        {
            const auto threshold = vdupq_n_f32 (1.0e-8f);
            const auto outside = vorrq_u32 (vcltq_f32 (v, vnegq_f32 (threshold)), vcgtq_f32 (v, threshold));
            return fromBits (vandq_u32 (outside, toBits (v)));
        }

    private:
        static M toBits (V x) noexcept { return vreinterpretq_u32_f32 (x); }
        static V fromBits (M bits) noexcept { return vreinterpretq_f32_u32 (bits); }
    };

    using Native = Neon;
    using NativeFour = Neon;
#else
    using Native = Plain;
    using NativeFour = PlainFour;
#endif
} // namespace SimdLanes

} // namespace morvelle
