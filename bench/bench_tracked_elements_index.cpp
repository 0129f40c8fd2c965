// Cost of asking whether an edge is tracked by the repair passes of a
// background solid: a scan of the tracked list through the vertex map, against
// the hashed index kept up to date from the map's merge log. Each iteration
// merges one vertex (those of the list first), then asks for an edge the list does not
// hold, as a pass does between two edits.

#include <array>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <background/background_solid_edit_context.hpp>
#include <background/tracked_elements_index.hpp>

namespace
{
    using orvane::index_t;

    class MapOnly : public orvane::VerticesModifier
    {
    };

    /// `nb_edges` pairs over 2 x nb_edges vertices, with a fixed pattern.
    orvane::internal::BackgroundSolidTrackedElements tracked_edges( index_t nb_edges )
    {
        orvane::internal::BackgroundSolidTrackedElements tracked;
        std::uint64_t state{ 42 };
        const auto draw = [&state, nb_edges] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast< index_t >( ( state >> 33 ) % ( 2 * nb_edges ) );
        };
        for( index_t e = 0; e < nb_edges; e++ )
        {
            orvane::detail::add_unique_edge( tracked.edges, { draw(), draw() } );
        }
        return tracked;
    }

    void tracked_edge_scan( benchmark::State& state )
    {
        const auto nb_edges = static_cast< index_t >( state.range( 0 ) );
        MapOnly modifier;
        const auto tracked = tracked_edges( nb_edges );
        index_t next{ 4 * nb_edges };
        index_t merged{ 0 };
        for( auto _ : state )
        {
            // The listed vertices first, then the vertex the last merge
            // made: only vertices not merged yet are merged.
            const auto victim = merged < 2 * nb_edges ? merged++ : next - 1;
            modifier.update_vertex_map( next++, { &victim, 1 } );
            benchmark::DoNotOptimize( orvane::detail::contains_remapped_edge(
                tracked.edges, { next, next + 1 }, modifier ) );
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( tracked_edge_scan )->Arg( 16 )->Arg( 1024 )->Arg( 4096 );

    void tracked_edge_index( benchmark::State& state )
    {
        const auto nb_edges = static_cast< index_t >( state.range( 0 ) );
        MapOnly modifier;
        const auto tracked = tracked_edges( nb_edges );
        orvane::internal::TrackedElementsIndex index;
        index.sync( tracked, modifier );
        index_t next{ 4 * nb_edges };
        index_t merged{ 0 };
        for( auto _ : state )
        {
            // The listed vertices first, then the vertex the last merge
            // made: only vertices not merged yet are merged.
            const auto victim = merged < 2 * nb_edges ? merged++ : next - 1;
            modifier.update_vertex_map( next++, { &victim, 1 } );
            index.sync( tracked, modifier );
            benchmark::DoNotOptimize( index.has_edge( next, next + 1 ) );
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( tracked_edge_index )->Arg( 16 )->Arg( 1024 )->Arg( 4096 );
} // namespace
