/*
 * Maps a SimdPath to the saturation Kernel that runs it: the one-float plain kernel, the AVX2 or
 * AVX-512 kernels when MORVELLE_WIDE_KERNELS is defined, or the four-lane saturateBlock.
 */
#include "Saturation.h"

namespace Saturation
{
    // Compiled for their own instruction sets (SaturationAvx2.cpp, SaturationAvx512.cpp).
    void saturateAvx2 (float* samples, int numSamples, int type) noexcept;
    void saturateAvx512 (float* samples, int numSamples, int type) noexcept;

    namespace
    {
        void saturatePlain (float* samples, int numSamples, int type) noexcept
        {
            SaturationKernel::saturate<SimdLanes::Plain> (samples, numSamples, type);
        }
    } // namespace

    Kernel kernelFor (SimdPath path) noexcept
    {
        switch (path)
        {
            case SimdPath::plain:
                return &saturatePlain;
#if defined(MORVELLE_WIDE_KERNELS)
            case SimdPath::avx2:
                return &saturateAvx2;
            case SimdPath::avx512:
                return &saturateAvx512;
#endif
            // Any path without a case above falls back to saturateBlock, including the wide paths
            // when the macro is undefined.
            default:
                return &saturateBlock;
        }
    }
} // namespace Saturation
