#pragma once

// Any standard header defines __GLIBC__ on that library: this one comes first
// so that the test below does not depend on what the including file read.
#include <cstdlib>

#if defined( __GLIBC__ )
#    include <malloc.h>
#endif

#include <openorvane/basic/async.hpp>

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
    /// earlier steps freed. The pool's size is the one the caller allowed:
    /// the arena alone reports every core, whatever the thread limit.
    inline void release_free_memory_of_pool()
    {
        if( async::pool_threads() > 1 )
        {
            release_free_memory();
        }
    }
} // namespace orvane::internal
