/*
 * Counts the heap allocations each thread makes while a ScopedAllocationCounter is open, by
 * replacing the C allocation functions in glibc builds and forwarding them to glibc's own entry
 * points. A constructor raises a thread-local depth and records the thread-local total, and
 * count() returns how far the total has grown since then. Sanitizer builds and non-glibc builds
 * leave the hooks out and report that counting is unavailable.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Sanitizers replace the allocator themselves, so these builds must not define the hooks below.
 #define TARVOCK_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TARVOCK_COUNT_ALLOCATIONS 0
 #endif
#endif
#ifndef TARVOCK_COUNT_ALLOCATIONS
 #if defined(__GLIBC__)
  // The hooks forward to the __libc_ entry points, which only glibc provides.
  #define TARVOCK_COUNT_ALLOCATIONS 1
 #else
  #define TARVOCK_COUNT_ALLOCATIONS 0
 #endif
#endif

namespace
{
    // Both values are thread-local, so a counter opened on one thread never sees allocations made
    // by another thread, and the depth lets counters nest.
    thread_local int countingDepth = 0;
    thread_local std::int64_t allocations = 0;

    inline void note() noexcept
    {
        // Allocations made while no scope is open leave the total unchanged.
        if (countingDepth > 0)
            ++allocations;
    }
}

// Nested counters share the one total, so each counter sees every allocation made since its own
// start.
ScopedAllocationCounter::ScopedAllocationCounter() : start (allocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::int64_t ScopedAllocationCounter::count() const { return allocations - start; }
bool ScopedAllocationCounter::isAvailable() { return TARVOCK_COUNT_ALLOCATIONS; }

#if TARVOCK_COUNT_ALLOCATIONS
// glibc lets a program interpose its allocator; forwarding to the __libc_ entry points keeps the
// real allocator while every call, from any library, passes through here.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size) { note(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) { note(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) { note(); return __libc_realloc (p, size); }
    // Frees are forwarded without counting, because only allocations are of interest.
    void free (void* p) { __libc_free (p); }
    void* memalign (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note();
        // An alignment must be a power of two and a multiple of the pointer size. For example, 12
        // fails the power-of-two test because 12 & 11 is 8, not 0.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif
