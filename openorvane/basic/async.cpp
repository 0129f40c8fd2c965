/*
 * Sizes the pool's work: the machine's thread count with a floor of one, the threads the caller's
 * arena may use within the process-wide limit, and the range length of the parallel loops.
 */
#include <openorvane/basic/async.hpp>

#include <algorithm>
#include <thread>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

namespace orvane::async
{
    unsigned int hardware_concurrency()
    {
        const auto concurrency = std::thread::hardware_concurrency();
        // The standard call gives 0 when the count is unknown; 1 keeps the divisor in grain above
        // zero.
        return concurrency == 0 ? 1 : concurrency;
    }

    std::size_t pool_threads()
    {
        return std::min( static_cast< std::size_t >( tbb::this_task_arena::max_concurrency() ),
            tbb::global_control::active_value( tbb::global_control::max_allowed_parallelism ) );
    }

    index_t grain( index_t nb_elements )
    {
        static constexpr index_t MAX_GRAIN = 2048;
        const auto divisor = static_cast< index_t >( 8 * hardware_concurrency() );
        // For example, 100000 elements on 8 threads give 100000 / 64 = 1562; fewer than 64
        // elements give 0, raised to 1.
        return std::clamp< index_t >( nb_elements / divisor, 1, MAX_GRAIN );
    }
} // namespace orvane::async
