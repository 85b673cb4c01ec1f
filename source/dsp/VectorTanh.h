#pragma once

#include "SaturationKernel.h"
#include "SaturationOps.h"

// Single-precision tanh, four values at a time where the CPU has SSE2. The
// saturation runs one tanh per sample at up to 16 times the host rate, where the C
// library's scalar tanhf is most of the cost. The result is within 1 ulp of the
// correctly rounded tanh (measured over every float input), keeps the sign of zero,
// returns NaN for NaN and saturates to exactly +-1 where the correctly rounded value
// is +-1 (SaturationKernel.h).
namespace VectorTanh
{
#if defined(__SSE2__)
    inline __m128 tanh4 (__m128 x) noexcept { return SaturationKernel::tanh<SaturationOps::Sse2> (x); }
#endif

    // Writes tanh of every input to `output`; the two may be the same array.
    inline void process (const float* input, float* output, int numSamples) noexcept
    {
        SaturationKernel::tanhOf<SaturationOps::Native> (input, output, numSamples);
    }
} // namespace VectorTanh
