#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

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

    void count() noexcept
    {
        if (counting)
            ++allocations;
    }
}

namespace AllocationCounter
{
    void start() noexcept
    {
        allocations = 0;
        counting = true;
    }

    int stop() noexcept
    {
        counting = false;
        return allocations;
    }
}

// The C allocation functions, which operator new, JUCE's HeapBlock and every loaded
// library reach through the dynamic linker, are replaced here, so that none escapes
// the count.
extern "C"
{
    void* malloc (std::size_t size)
    {
        count();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count_, std::size_t size)
    {
        count();
        return __libc_calloc (count_, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        count();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        count();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* p) { __libc_free (p); }
}
