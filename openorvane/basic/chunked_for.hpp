#pragma once

#include <openorvane/basic/async.hpp>

namespace orvane::async
{
    /// Calls function( i ) for every i in [0, nb_elements) on the pool, one
    /// task per chunk of chunked_tasks, each chunk in index order, and
    /// waits for every chunk. A chunk stops at its first failure; the
    /// failure of the lowest failing index is rethrown, the one a loop in
    /// index order would have met first.
    template < typename F >
    void chunked_for( index_t nb_elements, const F& function )
    {
        auto tasks = chunked_tasks( nb_elements, [&function]( index_t begin, index_t end ) {
            for( auto i = begin; i < end; i++ )
            {
                function( i );
            }
        } );
        wait_all( tasks );
    }
} // namespace orvane::async
