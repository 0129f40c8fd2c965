#pragma once

#if defined( __GLIBC__ )
#    include <malloc.h>
#endif

#include <oneapi/tbb/task_arena.h>

namespace orvane::internal
{
    /// Returns the free pages of the heap, in every arena, to the system.
    /// The allocator keeps freed memory for reuse, but a stage's next steps
    /// mostly allocate in other patterns, or on other threads, whose arenas
    /// cannot reuse it: left in place it stays resident beside them.
    inline void release_free_memory()
    {
#if defined( __GLIBC__ )
        malloc_trim( 0 );
#endif
    }

    /// release_free_memory when the pool has more than one thread: on one
    /// thread every step allocates in the one arena, which reuses what the
    /// earlier steps freed.
    inline void release_free_memory_of_pool()
    {
        if( tbb::this_task_arena::max_concurrency() > 1 )
        {
            release_free_memory();
        }
    }
} // namespace orvane::internal
