#pragma once

#include "SaturationKernel.h"
#include "SimdLanes.h"

namespace morvelle
{

// Single-precision tanh, four values at a time where the CPU has SSE2. The
// saturation runs one tanh per sample at up to 16 times the host rate, where the C
// library's scalar tanhf is most of the cost. The result is within 1 ulp of the
// correctly rounded tanh (measured over every float input), keeps the sign of zero,
// returns NaN for NaN and saturates to exactly +-1 where the correctly rounded value
// is +-1 (SaturationKernel.h).
namespace VectorTanh
{
    // Writes tanh of every input to `output`; the two may be the same array.
    inline void process (const float* input, float* output, int numSamples) noexcept
    {
        SaturationKernel::tanhOf<SimdLanes::Native> (input, output, numSamples);
    }
} // namespace VectorTanh

} // namespace morvelle
