#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <malloc.h>

// glibc's own allocator, which the functions below hand every request to.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Per thread: what the audio thread does is what counts, not a message thread that
    // happens to allocate at the same time. (Plain values: reading them allocates nothing.)
    thread_local bool counting = false;
    thread_local int allocations = 0;
    thread_local long long liveBytes = 0, peak = 0;
    thread_local long long failAbove = 0;

    // Whether a request of `size` bytes may go ahead.
    bool count (std::size_t size) noexcept
    {
        if (! counting)
            return true;

        ++allocations;
        return failAbove == 0 || (long long) size <= failAbove;
    }

    void held (void* p) noexcept
    {
        if (counting && p != nullptr)
        {
            liveBytes += (long long) malloc_usable_size (p);
            peak = std::max (peak, liveBytes);
        }
    }

    void released (void* p) noexcept
    {
        if (counting && p != nullptr)
            liveBytes -= (long long) malloc_usable_size (p);
    }

    void* held (void* p, std::size_t) noexcept
    {
        held (p);
        return p;
    }
}

namespace morvelle::AllocationCounter
{
    void start() noexcept
    {
        allocations = 0;
        liveBytes = 0;
        peak = 0;
        failAbove = 0;
        counting = true;
    }

    int stop() noexcept
    {
        counting = false;
        return allocations;
    }

    long long peakBytes() noexcept { return peak; }

    void failRequestsAbove (long long limit) noexcept { failAbove = limit; }
}

// The C allocation functions, which operator new, JUCE's HeapBlock and every loaded
// library reach through the dynamic linker, are replaced here, so that none escapes
// the count.
extern "C"
{
    void* malloc (std::size_t size)
    {
        return count (size) ? held (__libc_malloc (size), size) : nullptr;
    }

    void* calloc (std::size_t count_, std::size_t size)
    {
        const auto total = count_ > 0 && size > SIZE_MAX / count_ ? SIZE_MAX : count_ * size;
        return count (total) ? held (__libc_calloc (count_, size), total) : nullptr;
    }

    void* realloc (void* p, std::size_t size)
    {
        if (! count (size))
            return nullptr;
        const auto before = p != nullptr ? (long long) malloc_usable_size (p) : 0;
        auto* result = __libc_realloc (p, size);
        if (result != nullptr || size == 0)
        {
            if (counting)
                liveBytes -= before;
            held (result);
        }
        return result;
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        return count (size) ? held (__libc_memalign (alignment, size), size) : nullptr;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        return count (size) ? held (__libc_memalign (alignment, size), size) : nullptr;
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (! count (size))
            return ENOMEM;
        *result = held (__libc_memalign (alignment, size), size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        released (p);
        __libc_free (p);
    }
}
