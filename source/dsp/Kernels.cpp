/*
 * Maps an instruction-set path to one matched set of saturation, oversampler and aligned-dry
 * kernels, so that all three are chosen together.
 */
#include "Kernels.h"

namespace morvelle
{

Kernels::Set Kernels::forPath (SimdPath path) noexcept
{
    // The build's own four-lane kernels, which the plain and default paths share.
    constexpr auto ownLanes = OversamplerKernels::functionsFor<SimdLanes::NativeFour>();
    constexpr auto ownAlignedDry = AlignedDryKernels::functionsFor<SimdLanes::NativeFour>();

    switch (path)
    {
        case SimdPath::plain:
            return { &SaturationKernel::saturate<SimdLanes::Plain>, ownLanes, ownAlignedDry };
#if defined(MORVELLE_WIDE_KERNELS)
        case SimdPath::avx2:
            return avx2();
        case SimdPath::avx512:
            return avx512();
#endif
        // Any other path, including the wide ones when they are not compiled in, gets the native
        // saturation lanes.
        default:
            return { &SaturationKernel::saturate<SimdLanes::Native>, ownLanes, ownAlignedDry };
    }
}

} // namespace morvelle
