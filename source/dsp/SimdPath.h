#pragma once

namespace morvelle
{

// The instruction sets the saturation's and the oversampler's kernels come in
// (Kernels.h). One is chosen when the processor is prepared, never inside the sample
// loop; every path gives the same bits.
enum class SimdPath
{
    plain,  // one float at a time, the scalar twin of the vector kernels
    sse2,   // four lanes: every x86-64 CPU has them
    avx2,   // eight lanes
    avx512, // sixteen lanes (F, DQ, BW and VL)
    neon,   // four lanes: every 64-bit ARM CPU has them
};

namespace SimdPaths
{
    // Every path any build knows, narrowest first on each architecture.
    inline constexpr SimdPath all[] = { SimdPath::plain, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512, SimdPath::neon };

    // Whether this build has the path and this CPU can run it.
    bool isAvailable (SimdPath path) noexcept;

    // The widest available path, unless forced: by forceForTesting(), or else by the
    // environment variable MORVELLE_SIMD (plain, sse2, avx2, avx512 or neon). A forced path
    // the CPU cannot run gives way to the widest one it can.
    SimdPath choose() noexcept;

    // Forces choose() to a path (or lets it choose again with nullptr); for tests.
    void forceForTesting (const SimdPath* path) noexcept;

    const char* nameOf (SimdPath path) noexcept;
} // namespace SimdPaths

} // namespace morvelle
