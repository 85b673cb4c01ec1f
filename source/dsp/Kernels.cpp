#include "PolyphaseOversampler.h"

#if defined(__SSE2__)
namespace OversamplerKernels
{
    // Compiled for their own instruction sets (KernelsAvx2.cpp, KernelsAvx512.cpp).
    Functions<SimdLanes::Sse2> functionsAvx2() noexcept;
    Functions<SimdLanes::Sse2> functionsAvx512() noexcept;

    Functions<SimdLanes::Sse2> forPath (SimdPath path) noexcept
    {
        switch (path)
        {
    #if defined(MORVELLE_WIDE_KERNELS)
            case SimdPath::avx2:
                return functionsAvx2();
            case SimdPath::avx512:
                return functionsAvx512();
    #endif
            default:
                return functionsFor<SimdLanes::Sse2>();
        }
    }
} // namespace OversamplerKernels
#endif
