#pragma once

#include "SaturationKernel.h"
#include "SimdLanes.h"

namespace morvelle
{

// The drive curve: a console-type dependent shaping term ahead of a tanh, lifted
// by +2.5 dB. The shaping mixes in double precision and rounds once, and every
// path takes the same tanh, so a sample's result depends only on its value and
// its type: not on where it falls in a block, nor on whether the type is ramping,
// nor on which instruction set ran it.
namespace Saturation
{
    inline constexpr float makeup = SaturationKernel::makeup;

    inline float shape (float x, int type) noexcept
    {
        switch (type)
        {
            case 1: return SaturationKernel::shape<SimdLanes::Plain, 1> (x);
            case 2: return SaturationKernel::shape<SimdLanes::Plain, 2> (x);
            case 4: return SaturationKernel::shape<SimdLanes::Plain, 4> (x);
            default: return x;
        }
    }

    // Shapes every sample of a run by one console type, then applies the tanh and
    // the makeup gain, in place. Each instruction set's is in its Kernels::Set.
    using Kernel = void (*) (float* samples, int numSamples, int type) noexcept;

    // On the four-lane path every x86-64 CPU has. Within a block the type is
    // constant; a caller whose type changes mid-block calls this once per run of equal type.
    inline void saturateBlock (float* samples, int numSamples, int type) noexcept
    {
        SaturationKernel::saturate<SimdLanes::Native> (samples, numSamples, type);
    }

    // One sample, through the same kernel.
    inline float saturate (float x, int type) noexcept
    {
        saturateBlock (&x, 1, type);
        return x;
    }

    // In place, with a type of its own for every sample (`nextType()` is asked once
    // per sample, in order), as while the console type ramps. Runs of one type go
    // through the kernel together.
    template <typename NextType>
    inline void saturateStepped (float* samples, int numSamples, NextType&& nextType, Kernel kernel = &saturateBlock) noexcept
    {
        if (numSamples <= 0)
            return;

        int runStart = 0;
        int runType = nextType();

        for (int i = 1; i < numSamples; ++i)
        {
            if (const int type = nextType(); type != runType)
            {
                kernel (samples + runStart, i - runStart, runType);
                runStart = i;
                runType = type;
            }
        }

        kernel (samples + runStart, numSamples - runStart, runType);
    }
} // namespace Saturation

} // namespace morvelle
