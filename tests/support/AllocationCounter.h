#pragma once

#include <cstdint>

/** Counts heap allocations (malloc, calloc, realloc, aligned allocations, and so every new) made
    by the calling thread while the scope is open. Sanitizer builds bring their own allocator, so
    counting is only available in plain builds: check isAvailable(). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::int64_t count() const;

    static bool isAvailable();

private:
    std::int64_t start;
};
