/*
 * Replaces the C allocation functions with wrappers that bump per-thread counters and hand the
 * request on to glibc's own allocator. start() zeroes the calling thread's counters and opens the
 * window, stop() closes it, and the totals stay readable until the next start(). The state is
 * thread-local, so work on other threads does not show up and no lock is needed. When one of the
 * sanitizers tested for here is on, the wrappers are left out and the totals stay zero.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(realtime_sanitizer)
  #define KARVO_SANITIZED_ALLOCATOR 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(KARVO_SANITIZED_ALLOCATOR)
 #define KARVO_COUNT_ALLOCATIONS 0
#else
 #define KARVO_COUNT_ALLOCATIONS 1
#endif

#if KARVO_COUNT_ALLOCATIONS
// glibc's own allocator, underneath the counting wrappers below.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

inline void countFree (void* p) noexcept
{
    // free (nullptr) is a legal no-op that releases nothing, so it does not count.
    if (counting && p != nullptr)
        ++freeCount;
}
} // namespace

namespace allocation_counter
{
bool available() noexcept { return KARVO_COUNT_ALLOCATIONS != 0; }

void start() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    counting = true;
}

void stop() noexcept { counting = false; }
std::size_t allocations() noexcept { return allocationCount; }
std::size_t frees() noexcept { return freeCount; }
} // namespace allocation_counter

#if KARVO_COUNT_ALLOCATIONS
// Every allocation of the test program, operator new and JUCE's HeapBlock included, ends here.
extern "C"
{
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // A resize adds one to the allocations and nothing to the frees, even when the block moves.
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    // posix_memalign reports failure through its return value, not through errno.
    return *result != nullptr ? 0 : ENOMEM;
}
}
#endif
