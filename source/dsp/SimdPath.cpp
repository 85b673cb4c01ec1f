/*
 * Decides which instruction set the kernels run on. A path counts as available only when this
 * build compiled it and the running CPU supports it. choose() takes a path set by
 * forceForTesting() first, otherwise one named in the MORVELLE_SIMD environment variable, and
 * otherwise the widest available path. The forced path lives in an atomic, where -1 means nothing
 * is forced.
 */
#include "SimdPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace morvelle
{

namespace
{
    // -1 while nothing is forced.
    std::atomic<int> forced { -1 };

    // Checks the CPU at run time. A path that does not belong to the compiled architecture reaches
    // the default case and returns false.
    bool cpuSupports (SimdPath path) noexcept
    {
        switch (path)
        {
            case SimdPath::plain:
                return true;
#if defined(__x86_64__) || defined(__i386__)
            case SimdPath::sse2:
                return __builtin_cpu_supports ("sse2");
            case SimdPath::avx2:
                return __builtin_cpu_supports ("avx2");
            case SimdPath::avx512:
                // AVX-512 counts only when all four subsets are present, matching the lanes the
                // kernels need.
                return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
                       && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl");
#endif
#if defined(__aarch64__)
            case SimdPath::neon:
                return true; // Advanced SIMD is part of every AArch64 CPU
#endif
            default:
                return false;
        }
    }

    // Depends only on compile-time flags. The avx2 and avx512 paths share the single
    // MORVELLE_WIDE_KERNELS switch.
    bool isBuilt (SimdPath path) noexcept
    {
        switch (path)
        {
            case SimdPath::plain:
                return true;
            case SimdPath::sse2:
#if defined(__SSE2__)
                return true;
#else
                return false;
#endif
            case SimdPath::avx2:
#if defined(MORVELLE_WIDE_KERNELS)
                return true;
#else
                return false;
#endif
            case SimdPath::avx512:
#if defined(MORVELLE_WIDE_KERNELS)
                return true;
#else
                return false;
#endif
            case SimdPath::neon:
#if defined(__ARM_NEON)
                return true;
#else
                return false;
#endif
        }
        return false;
    }

    SimdPath widestAvailable() noexcept
    {
        auto widest = SimdPath::plain;
        // The last available path in `all` wins, so the order matters. For example, on x86 with
        // avx2 available but avx512 not, the loop ends on avx2.
        for (const auto path : SimdPaths::all)
            if (SimdPaths::isAvailable (path))
                widest = path;
        return widest;
    }

    int requestedByEnvironment() noexcept
    {
        // The match is exact and case-sensitive. An unset or unknown name gives -1.
        if (const auto* name = std::getenv ("MORVELLE_SIMD"))
            for (const auto path : SimdPaths::all)
                if (std::strcmp (name, SimdPaths::nameOf (path)) == 0)
                    return (int) path;
        return -1;
    }
} // namespace

bool SimdPaths::isAvailable (SimdPath path) noexcept
{
    return isBuilt (path) && cpuSupports (path);
}

SimdPath SimdPaths::choose() noexcept
{
    // A forced path overrides the environment, which is read again on every call while nothing is
    // forced.
    auto requested = forced.load();
    if (requested < 0)
        requested = requestedByEnvironment();

    // A requested path the CPU cannot run falls through to the widest available one.
    if (requested >= 0 && isAvailable ((SimdPath) requested))
        return (SimdPath) requested;

    return widestAvailable();
}

void SimdPaths::forceForTesting (const SimdPath* path) noexcept
{
    // Passing nullptr stores -1, so choose() selects freely again.
    forced.store (path != nullptr ? (int) *path : -1);
}

const char* SimdPaths::nameOf (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::plain: return "plain";
        case SimdPath::sse2: return "sse2";
        case SimdPath::avx2: return "avx2";
        case SimdPath::avx512: return "avx512";
        case SimdPath::neon: return "neon";
    }
    return "";
}

} // namespace morvelle
