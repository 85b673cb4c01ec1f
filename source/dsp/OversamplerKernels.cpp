/*
 * Picks the oversampler's SSE2-family kernel functions for a path: the separately compiled AVX2 or
 * AVX-512 builds when wide kernels are enabled, and otherwise the SSE2 lanes.
 */
#include "PolyphaseOversampler.h"

#if defined(__SSE2__)
namespace OversamplerKernels
{
    // Compiled for their own instruction sets (KernelsAvx2.cpp, KernelsAvx512.cpp).
    Functions<OversamplerLanes::Sse2Family> functionsAvx2() noexcept;
    Functions<OversamplerLanes::Sse2Family> functionsAvx512() noexcept;

    Functions<OversamplerLanes::Sse2Family> forPath (SimdPath path) noexcept
    {
        switch (path)
        {
    #if defined(MORVELLE_WIDE_KERNELS)
            case SimdPath::avx2:
                return functionsAvx2();
            case SimdPath::avx512:
                return functionsAvx512();
    #endif
            // This covers the plain path and any wide path that this build lacks.
            default:
                return functionsFor<OversamplerLanes::Sse2>();
        }
    }
} // namespace OversamplerKernels
#endif
