#pragma once

// Counts heap allocations: the test executable replaces the C allocation functions, which
// operator new and every library loaded into the process (a plug-in among them) go through.
namespace morvelle::AllocationCounter
{
    // Counts the allocations made on the calling thread from now on.
    void start() noexcept;

    // Stops counting on the calling thread and returns the allocations made since start().
    int stop() noexcept;

    // The most heap memory that the calling thread held at once between the last start()
    // and stop(), beyond what it held at start(): its allocations less its frees.
    long long peakBytes() noexcept;

    // While counting, requests of more than `bytes` on the calling thread fail as they
    // would when memory runs out (0: none fails). Reset by start().
    void failRequestsAbove (long long bytes) noexcept;
}
