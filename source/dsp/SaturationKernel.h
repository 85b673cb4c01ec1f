#pragma once

namespace morvelle
{

// The saturation's kernels written once over a set of lane operations (`Ops`), so
// the plain, SSE2, AVX2 and AVX-512 paths run the same IEEE operations in the same
// order in every lane and give the same bits.
//
// Ops supplies: V (the lanes), M (a lane mask), I (integer lanes), width, and
//   splat, load, store, add, sub, mul, div, min (the second operand where either is NaN),
//   less, isNaN, select, all, none, abs, signOf, orBits,
//   roundToInt (in the current rounding mode), intToFloat, powerOfTwo (2^n, for n in the
//   normal range), mixInDouble (per lane: (float) (0.8 * (double) x + 0.2 * (double) term)).
//
// The plain and SSE2 lanes are in SimdLanes.h. Only templates live here: the wider
// paths instantiate them in files of their own (KernelsAvx2.cpp, KernelsAvx512.cpp),
// compiled for their instruction set, with Ops types that no other file can name.
namespace SaturationKernel
{
    // The single-precision value of 10^0.125 (+2.5 dB).
    inline constexpr float makeup = 1.3335215f;

    // tanh(a) = a + a^3 R(a^2) on [0, 1]: minimax fit of R in a^2 weighted for
    // relative error of the result, about 5e-9 before rounding. Adding the small
    // correction last keeps the rounding of R's evaluation well below an ulp.
    template <typename Ops>
    inline typename Ops::V tanhNearZero (typename Ops::V a) noexcept
    {
        const auto t = Ops::mul (a, a);
        auto r = Ops::splat (-0.0003584517980925739f);
        r = Ops::add (Ops::mul (r, t), Ops::splat (0.0023013639729470015f));
        r = Ops::add (Ops::mul (r, t), Ops::splat (-0.007946105673909187f));
        r = Ops::add (Ops::mul (r, t), Ops::splat (0.021486656740307808f));
        r = Ops::add (Ops::mul (r, t), Ops::splat (-0.05387980118393898f));
        r = Ops::add (Ops::mul (r, t), Ops::splat (0.13332344591617584f));
        r = Ops::add (Ops::mul (r, t), Ops::splat (-0.33333295583724976f));
        return Ops::add (a, Ops::mul (Ops::mul (a, t), r));
    }

    // e^y for 0 <= y <= 19. The reduction by n ln2 uses ln2 split into a head
    // with few enough bits that n * head is exact, so r carries only the
    // rounding of the tail's product; e^r - 1 - r is a minimax fit in r^2 * S(r).
    template <typename Ops>
    inline typename Ops::V expForTanh (typename Ops::V y) noexcept
    {
        const auto n = Ops::roundToInt (Ops::mul (y, Ops::splat (1.44269504088896341f)));
        const auto nf = Ops::intToFloat (n);
        auto r = Ops::sub (y, Ops::mul (nf, Ops::splat (0.693359375f)));
        r = Ops::sub (r, Ops::mul (nf, Ops::splat (-2.12194440054690583e-4f)));

        auto s = Ops::splat (0.0013813144760206342f);
        s = Ops::add (Ops::mul (s, r), Ops::splat (0.008369418792426586f));
        s = Ops::add (Ops::mul (s, r), Ops::splat (0.04166845604777336f));
        s = Ops::add (Ops::mul (s, r), Ops::splat (0.16666515171527863f));
        s = Ops::add (Ops::mul (s, r), Ops::splat (0.4999999403953552f));
        const auto p = Ops::add (Ops::splat (1.0f), Ops::add (r, Ops::mul (Ops::mul (r, r), s)));

        return Ops::mul (p, Ops::powerOfTwo (n));
    }

    // Within 1 ulp of the correctly rounded tanh, keeps the sign of zero, returns NaN
    // for NaN and saturates to exactly +-1 where the correctly rounded value is +-1.
    template <typename Ops>
    inline typename Ops::V tanh (typename Ops::V x) noexcept
    {
        const auto a = Ops::abs (x);

        // Beyond 1 the polynomial would need many more terms; there 1 - 2 / (e^2a + 1)
        // loses little to cancellation (the subtracted part is below 0.24). Past 9.5
        // the rounded result is 1, which the clamp keeps e^2a finite for (and maps
        // infinity to). A NaN lane goes through the clamp as 9.5 and is put back below.
        const auto farFromZero = [a]
        {
            const auto e = expForTanh<Ops> (Ops::mul (Ops::splat (2.0f), Ops::min (a, Ops::splat (9.5f))));
            return Ops::sub (Ops::splat (1.0f), Ops::div (Ops::splat (2.0f), Ops::add (e, Ops::splat (1.0f))));
        };

        // Neighbouring samples mostly fall on the same side of 1, so a group of lanes
        // usually needs only one of the two methods. Each lane's result is the same
        // whichever ran.
        const auto isNearZero = Ops::less (a, Ops::splat (1.0f));

        typename Ops::V result;
        if (Ops::all (isNearZero))
            result = tanhNearZero<Ops> (a);
        else if (Ops::none (isNearZero))
            result = farFromZero();
        else
            result = Ops::select (isNearZero, tanhNearZero<Ops> (a), farFromZero());

        result = Ops::orBits (result, Ops::signOf (x));
        return Ops::select (Ops::isNaN (x), x, result);
    }

    // The console type's shaping term, mixed with the input in double precision and
    // rounded once (type 0 and any unknown type: no shaping).
    template <typename Ops, int type>
    inline typename Ops::V shape (typename Ops::V x) noexcept
    {
        if constexpr (type == 1)
            return Ops::mixInDouble (x, Ops::abs (x));
        else if constexpr (type == 2)
            return Ops::mixInDouble (x, Ops::mul (x, x));
        else if constexpr (type == 4)
            return Ops::mixInDouble (x, Ops::mul (Ops::mul (x, x), x));
        else
            return x;
    }

    // `run` over every group of Ops::width values of `input`, written to `output`
    // (which may be the same array). The last few values are padded to a full group,
    // so a value's result does not depend on where it falls in the block.
    template <typename Ops, typename Run>
    [[gnu::always_inline]] inline void forEachGroup (const float* input, float* output, int numSamples, Run run) noexcept
    {
        int i = 0;

        for (; i + Ops::width <= numSamples; i += Ops::width)
            Ops::store (output + i, run (Ops::load (input + i)));

        if (i < numSamples)
        {
            alignas (64) float tail[Ops::width] = {};
            const auto remaining = numSamples - i;

            for (int k = 0; k < remaining; ++k)
                tail[k] = input[i + k];

            Ops::store (tail, run (Ops::load (tail)));

            for (int k = 0; k < remaining; ++k)
                output[i + k] = tail[k];
        }
    }

    template <typename Ops, int type>
    inline void saturateOfType (float* samples, int numSamples) noexcept
    {
        forEachGroup<Ops> (samples, samples, numSamples,
                           [] (typename Ops::V x) { return Ops::mul (Ops::splat (makeup), tanh<Ops> (shape<Ops, type> (x))); });
    }

    // In place: makeup * tanh (shape (x, type)) for every sample.
    template <typename Ops>
    inline void saturate (float* samples, int numSamples, int type) noexcept
    {
        switch (type)
        {
            case 1: saturateOfType<Ops, 1> (samples, numSamples); break;
            case 2: saturateOfType<Ops, 2> (samples, numSamples); break;
            case 4: saturateOfType<Ops, 4> (samples, numSamples); break;
            default: saturateOfType<Ops, 0> (samples, numSamples); break;
        }
    }

    template <typename Ops>
    inline void tanhOf (const float* input, float* output, int numSamples) noexcept
    {
        forEachGroup<Ops> (input, output, numSamples, [] (typename Ops::V x) { return tanh<Ops> (x); });
    }
} // namespace SaturationKernel

} // namespace morvelle
