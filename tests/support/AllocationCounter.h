#pragma once

// Counts heap allocations: the test executable replaces the C allocation functions, which
// operator new and every library loaded into the process (a plug-in among them) go through.
namespace AllocationCounter
{
    // Counts the allocations made on the calling thread from now on.
    void start() noexcept;

    // Stops counting on the calling thread and returns the allocations made since start().
    int stop() noexcept;
}
