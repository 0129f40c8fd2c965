// Cost of one short run of the work queue of the repair passes: a handful of
// tetrahedra of a large solid, around one vertex, queued and processed once
// each, as a repair after a single edit does. The tetrahedron ids lie near
// the end of the solid's range (argument: the number of tetrahedra of the
// solid), so that a queue whose bookkeeping grows with the largest id pays
// for the whole solid on every run.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <background/orchestrator.hpp>

namespace
{
    class CountingQueue : public orvane::internal::Orchestrator< unsigned int >
    {
    public:
        std::uint64_t processed{ 0 };

    private:
        bool skip_element( const Entry& ) override
        {
            return false;
        }

        Result process_element( const Entry& ) override
        {
            processed++;
            return Result{ true, {}, {} };
        }

        bool stop_on_limit() override
        {
            return false;
        }

        bool double_skip_limit() override
        {
            return false;
        }
    };

    void short_queue_of_large_ids( benchmark::State& state )
    {
        const auto nb_tetrahedra = static_cast< unsigned int >( state.range( 0 ) );
        std::vector< unsigned int > around;
        for( unsigned int t = 0; t < 24; t++ )
        {
            around.push_back( nb_tetrahedra - 1 - 37 * t );
        }
        std::uint64_t processed{ 0 };
        for( auto _ : state )
        {
            CountingQueue queue;
            for( const auto tetrahedron : around )
            {
                queue.add_element( tetrahedron );
            }
            queue.set_default_max_steps();
            queue.process_queue();
            processed += queue.processed;
        }
        benchmark::DoNotOptimize( processed );
        state.counters["tetrahedra"] = static_cast< double >( nb_tetrahedra );
    }
    BENCHMARK( short_queue_of_large_ids )->Arg( 10000 )->Arg( 1000000 )->Arg( 4000000 );
} // namespace
