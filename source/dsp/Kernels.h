#pragma once

#include "AlignedDryKernels.h"
#include "OversamplerKernels.h"
#include "Saturation.h"
#include "SimdLanes.h"
#include "SimdPath.h"

namespace morvelle
{

// The kernels that run the sound on one instruction set, the saturation's, the
// oversampler's and the aligned dry path's, picked together when the processor is prepared and never inside the
// sample loop. Every set gives the same bits:
//
//     const auto kernels = Kernels::forPath (SimdPaths::choose());
//     oversampler.useKernels (kernels.oversampler);
//     kernels.saturate (samples, numSamples, type);
namespace Kernels
{
    struct Set
    {
        Saturation::Kernel saturate;
        OversamplerKernels::Functions<SimdLanes::NativeFour::Family> oversampler;
        AlignedDryKernels::Functions<SimdLanes::NativeFour::Family> alignedDry;
    };

    // The set of a path (Kernels.cpp), which must be one this CPU runs, as every path
    // SimdPaths::choose() gives is. The plain path saturates one float at a time and
    // runs the oversampler in the build's own four lanes; a path this build lacks gets
    // the build's own set.
    Set forPath (SimdPath path) noexcept;

#if defined(MORVELLE_WIDE_KERNELS)
    // Compiled for their own instruction sets (KernelsAvx2.cpp, KernelsAvx512.cpp); only
    // forPath() calls them, once the CPU has reported the set.
    Set avx2() noexcept;
    Set avx512() noexcept;
#endif
} // namespace Kernels

} // namespace morvelle
