// Background solid: building it from a tetrahedral solid, and edits that
// carry provenance through its modifier against the same edits through the
// plain tetrahedral-solid modifier.
//
// Each solid is the grid of bench_meshes.hpp with 26^3 cells (105,456
// tetrahedra); in the background solid the facets and edges of the plane
// z = 13 and the line y = z = 13 carry provenance, and the tetrahedra a block
// each side of the plane. Both runs make the same sequence of 20,000 random
// splits (tetrahedron, facet, edge) and facet swaps, each tested first by its
// preview. Run with the argument 1 and 8: that many solids are edited at
// once, one pool task each, with the pool limited to that many threads.
//
// The element search of the same background solid: locating 200,000 points
// (random points inside the grid, a quarter of them on grid corners, where
// many tetrahedra hold the point), split between as many pool tasks as the
// argument (1 or 8), and rebuilding the search as every clean does.

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/compact_list.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/solid_aabb.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <common/modifier/tetrahedral_solid_modifier.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_library.hpp>
#include <background/background_solid_modifier.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

namespace
{
    using namespace orvane;

    constexpr index_t CELLS = 26;
    constexpr double PLANE = 13.;
    constexpr int EDITS = 20000;

    // Builds the grid of 26^3 cells with six tetrahedra per cell, then computes polyhedron
    // adjacencies, which the facet swaps of `random_edits` read through `polyhedron_adjacent`.
    std::unique_ptr< TetrahedralSolid< 3 > > grid()
    {
        auto solid = bench::grid_solid( CELLS );
        TetrahedralSolidBuilder< 3 >::create( *solid )->compute_polyhedron_adjacencies();
        return solid;
    }

    /// Provenance on the plane z = 13, the line y = z = 13, and blocks.
    void add_provenance( internal::BackgroundSolid& solid )
    {
        // The builder is only needed while the provenance is recorded, so it lives on the stack
        // and is released when this function returns.
        internal::BackgroundSolidBuilder builder{ solid };
        const uuid surface;
        const uuid curve;
        // The comparison is exact, so it selects only vertices whose z coordinate is exactly 13.0.
        const auto on_plane = [&solid]( index_t v ) {
            return solid.point( v ).value( 2 ) == PLANE;
        };
        // Each facet on the plane becomes its own polygon of `surface`, numbered 0, 1, 2 and so on
        // in facet order.
        index_t polygon{ 0 };
        for( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            const auto vertices = solid.facets().facet_vertices( f );
            // A facet is taken only when all three of its vertices lie on the plane; a facet
            // touching the plane at one edge is skipped.
            if( on_plane( vertices[0] ) && on_plane( vertices[1] ) && on_plane( vertices[2] ) )
            {
                const index_t facets[] = { f };
                builder.add_init_facet_id( surface, polygon++, facets );
            }
        }
        index_t segment{ 0 };
        for( index_t e = 0; e < solid.edges().nb_edges(); e++ )
        {
            const auto vertices = solid.edges().edge_vertices( e );
            // A vertex is on the line y = z = 13 when it is on the plane and its y coordinate is
            // also exactly 13.0.
            const auto on_line = [&]( index_t v ) {
                return on_plane( v ) && solid.point( v ).value( 1 ) == PLANE;
            };
            if( on_line( vertices[0] ) && on_line( vertices[1] ) )
            {
                const index_t edges[] = { e };
                builder.add_edges_init_edge_id( curve, segment++, edges );
            }
        }
        const uuid below;
        const uuid above;
        // Each tetrahedron gets a list of block ids; the attribute starts empty for every
        // tetrahedron and is filled in the loop below.
        auto blocks = solid.polyhedron_attribute_manager()
                          .find_or_create_attribute< VariableAttribute, CompactList< uuid > >(
                              "orvane_macro_block_id", {} );
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // A tetrahedron whose barycenter has z < 13 goes to `below`, and any other to `above`,
            // including one whose barycenter is at exactly 13.
            blocks->set_value(
                t, { solid.polyhedron_barycenter( t ).value( 2 ) < PLANE ? below : above } );
        }
    }

    /// The same random edits on any solid and modifier: the choices depend
    /// on the topology and geometry only.
    index_t random_edits( const TetrahedralSolid< 3 >& solid,
        TetrahedralSolidModifier& modifier,
        unsigned seed )
    {
        std::mt19937 random{ seed };
        // The bounds are inclusive, so `uniform( 3 )` picks a local facet 0 to 3 and `uniform( 2
        // )` a facet edge 0 to 2.
        const auto uniform = [&random]( index_t max ) {
            return std::uniform_int_distribution< index_t >{ 0, max }( random );
        };
        const auto weight = [&random] {
            return std::uniform_real_distribution< double >{ 0.2, 1. }( random );
        };
        index_t nb_done{ 0 };
        for( int edit = 0; edit < EDITS; edit++ )
        {
            // `nb_polyhedra` also counts tetrahedra that edits have made inactive, so draws are
            // repeated until an active one comes up.
            auto tetrahedron = uniform( solid.nb_polyhedra() - 1 );
            while( !modifier.is_polyhedron_active( tetrahedron ) )
            {
                tetrahedron = uniform( solid.nb_polyhedra() - 1 );
            }
            // The facet and the edge are drawn on every edit, whichever case uses them. This keeps
            // the number of draws per edit fixed, so each seed gives the same sequence on both
            // solids.
            const PolyhedronFacet facet{ tetrahedron, static_cast< local_index_t >( uniform( 3 ) ) };
            const PolyhedronFacetEdge edge{ facet, static_cast< local_index_t >( uniform( 2 ) ) };
            // The cases rotate tetrahedron split, facet split, edge split and facet swap, so each
            // is tried 5,000 times out of the 20,000 edits.
            switch( edit % 4 )
            {
            case 0: {
                const auto v = solid.polyhedron_vertices( tetrahedron );
                // Each weight lies in [0.2, 1), and the weights are then normalised. For example,
                // 0.2, 0.4, 0.6 and 0.8 sum to 2.0 and give the barycentric coordinates 0.1, 0.2,
                // 0.3 and 0.4, so the point lies strictly inside the tetrahedron.
                std::array< double, 4 > w{ weight(), weight(), weight(), weight() };
                const auto sum = w[0] + w[1] + w[2] + w[3];
                const auto at = solid.point( v[0] ) * ( w[0] / sum )
                                + solid.point( v[1] ) * ( w[1] / sum )
                                + solid.point( v[2] ) * ( w[2] / sum )
                                + solid.point( v[3] ) * ( w[3] / sum );
                // A tetrahedron split is not checked by a preview and is always counted as done.
                static_cast< void >( modifier.split_tetrahedron( tetrahedron, at ) );
                nb_done++;
                break;
            }
            case 1: {
                const auto v = solid.polyhedron_facet_vertices( facet );
                std::array< double, 3 > w{ weight(), weight(), weight() };
                const auto sum = w[0] + w[1] + w[2];
                const auto at = solid.point( v[0] ) * ( w[0] / sum )
                                + solid.point( v[1] ) * ( w[1] / sum )
                                + solid.point( v[2] ) * ( w[2] / sum );
                // The facet is split only when every tetrahedron the preview predicts has positive
                // volume. Otherwise the edit is skipped and not counted.
                if( detail::are_tetrahedra_positive(
                        tetrahedra_after_split_facet( solid, facet, at ) ) )
                {
                    static_cast< void >( modifier.split_facet( facet, at ) );
                    nb_done++;
                }
                break;
            }
            case 2: {
                const auto v = solid.polyhedron_facet_edge_vertices( edge );
                const auto w = weight();
                // Since w lies in [0.2, 1), the point sits between the endpoints, at least a fifth
                // of the edge away from `v[1]`.
                const auto at = solid.point( v[0] ) * w + solid.point( v[1] ) * ( 1. - w );
                if( is_split_edge_valid( solid, edge, at ) )
                {
                    static_cast< void >( modifier.split_edge( edge, at ) );
                    nb_done++;
                }
                break;
            }
            default: {
                // A swap needs a neighbouring tetrahedron across the facet, so boundary facets are
                // never swapped.
                if( solid.polyhedron_adjacent( facet )
                    && detail::are_tetrahedra_positive(
                        tetrahedra_after_swap_facet( solid, facet ) ) )
                {
                    static_cast< void >( modifier.swap_facet( facet ) );
                    nb_done++;
                }
            }
            }
        }
        // Only the accepted edits are counted, so the result is at most 20,000 and at least the
        // 5,000 tetrahedron splits.
        return nb_done;
    }

    /// One solid with its builder and modifier, plain or background.
    struct Job
    {
        // Members are destroyed in reverse order, so the modifier goes first, then the builder,
        // then the solid that both of them refer to.
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder;
        std::unique_ptr< TetrahedralSolidModifier > modifier;
    };

    Job make_job( bool background )
    {
        Job job;
        if( background )
        {
            // The background solid is built from a plain grid, and that grid is released when this
            // branch ends.
            auto plain = grid();
            auto solid = std::make_unique< internal::BackgroundSolid >( *plain );
            add_provenance( *solid );
            auto builder = std::make_unique< internal::BackgroundSolidBuilder >( *solid );
            // The modifier takes the builder by reference before the builder is moved into the
            // job. Moving the `unique_ptr` keeps the pointed-to builder at the same address, so
            // the reference stays valid.
            job.modifier =
                std::make_unique< internal::BackgroundSolidModifier >( *solid, *builder );
            job.builder = std::move( builder );
            job.solid = std::move( solid );
        }
        else
        {
            job.solid = grid();
            // The edge and facet tables are enabled, so the plain solid also keeps them up to date
            // during edits, as the background solid does.
            job.solid->enable_edges();
            job.solid->enable_facets();
            job.builder = TetrahedralSolidBuilder< 3 >::create( *job.solid );
            job.modifier =
                std::make_unique< TetrahedralSolidModifier >( *job.solid, *job.builder );
        }
        return job;
    }

    void run_edits( benchmark::State& state, bool background )
    {
        BackgroundSolidLibrary::initialize();
        const auto nb_solids = static_cast< unsigned >( state.range( 0 ) );
        // While `threads` is alive, TBB runs at most as many threads as there are solids.
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            nb_solids };
        index_t nb_done{ 0 };
        double peak_edit_mb{ 0 };
        for( auto _ : state )
        {
            // Building the solids is left out of the timing; only the edits are measured.
            state.PauseTiming();
            std::vector< Job > jobs;
            for( unsigned s = 0; s < nb_solids; s++ )
            {
                jobs.push_back( make_job( background ) );
            }
            // The resident size is read before the edits and the peak is reset. VmHWM read
            // afterwards then gives the highest memory use during the edits alone.
            const auto before_kb = bench::status_kb( "VmRSS" );
            bench::reset_peak_rss();
            state.ResumeTiming();
            std::vector< async::Task< index_t > > tasks;
            for( unsigned s = 0; s < nb_solids; s++ )
            {
                // Each task gets its own job by reference and the seed 11 + s, so the solids
                // receive different edit sequences. `jobs` is not resized after this point, so the
                // references stay valid.
                tasks.push_back( async::spawn( [&job = jobs[s], s] {
                    return random_edits( *job.solid, *job.modifier, 11 + s );
                } ) );
            }
            // Reset on every iteration, so the reported count is the one from the last iteration.
            nb_done = 0;
            for( auto& task : tasks )
            {
                nb_done += task.get();
            }
            state.PauseTiming();
            // The difference in kB is divided by 1024 to give MiB.
            peak_edit_mb = ( bench::status_kb( "VmHWM" ) - before_kb ) / 1024.;
            for( auto& job : jobs )
            {
                // The modifiers are released while timing is paused, before the solids and
                // builders they refer to.
                job.modifier.reset();
            }
            jobs.clear();
            state.ResumeTiming();
        }
        state.counters["threads"] = static_cast< double >( nb_solids );
        state.counters["edits"] = static_cast< double >( nb_done );
        // With kIsIterationInvariantRate, the count is multiplied by the number of iterations and
        // divided by the elapsed time, which gives edits per second.
        state.counters["edits_per_s"] = benchmark::Counter(
            static_cast< double >( nb_done ), benchmark::Counter::kIsIterationInvariantRate );
        state.counters["edit_growth_mb"] = peak_edit_mb;
        state.counters["peak_rss_mb"] = bench::peak_rss_mib();
    }

    void BM_plain_modifier_edits( benchmark::State& state )
    {
        run_edits( state, false );
    }

    void BM_background_modifier_edits( benchmark::State& state )
    {
        run_edits( state, true );
    }

    /// Wrapping a grid solid as a background solid: move, search snapshot,
    /// facet and edge tables side by side, provenance attributes.
    void BM_build_background_solid( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        for( auto _ : state )
        {
            state.PauseTiming();
            auto plain = grid();
            state.ResumeTiming();
            // Only the construction from the plain grid is timed; building the grid and freeing it
            // happen while timing is paused.
            const internal::BackgroundSolid solid{ *plain };
            benchmark::DoNotOptimize( solid.nb_polyhedra() );
            state.PauseTiming();
            plain.reset();
            state.ResumeTiming();
        }
        // Six tetrahedra per cube: 6 × 26^3 = 105,456.
        state.counters["tetrahedra"] = 6. * CELLS * CELLS * CELLS;
        state.counters["peak_rss_mb"] = bench::peak_rss_mib();
    }

    constexpr int LOCATED_POINTS = 200000;

    std::vector< Point< 3 > > points_to_locate()
    {
        std::mt19937 random{ 5 };
        // Coordinates are drawn in [0, 26), and corner indices in 0 to 26 inclusive, so corner
        // points also include the far faces of the grid.
        std::uniform_real_distribution< double > coordinate{ 0., CELLS };
        std::uniform_int_distribution< int > corner{ 0, CELLS };
        std::vector< Point< 3 > > points;
        points.reserve( LOCATED_POINTS );
        for( int p = 0; p < LOCATED_POINTS; p++ )
        {
            // Every fourth point, 50,000 in all, is put on a grid corner, where many tetrahedra
            // share the point.
            if( p % 4 == 0 )
            {
                points.push_back( Point< 3 >{ { static_cast< double >( corner( random ) ),
                    static_cast< double >( corner( random ) ),
                    static_cast< double >( corner( random ) ) } } );
                continue;
            }
            points.push_back( Point< 3 >{
                { coordinate( random ), coordinate( random ), coordinate( random ) } } );
        }
        return points;
    }

    /// Locates the points split between as many pool tasks as the argument;
    /// `locate` answers whether it found an element.
    template < typename Locate >
    void run_locate_points( benchmark::State& state, const Locate& locate )
    {
        const auto nb_tasks = static_cast< unsigned >( state.range( 0 ) );
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            nb_tasks };
        // The points are drawn once with a fixed seed, so every iteration and thread count locates
        // the same points.
        const auto points = points_to_locate();
        for( auto _ : state )
        {
            std::vector< async::Task< index_t > > tasks;
            for( unsigned t = 0; t < nb_tasks; t++ )
            {
                tasks.push_back( async::spawn( [&locate, &points, t, nb_tasks] {
                    index_t found{ 0 };
                    // Task t takes points t, t + n, t + 2n and so on; with 8 tasks each one
                    // locates 25,000 points.
                    for( auto p = t; p < points.size(); p += nb_tasks )
                    {
                        found += locate( points[p] ) ? 1 : 0;
                    }
                    return found;
                } ) );
            }
            index_t found{ 0 };
            for( auto& task : tasks )
            {
                found += task.get();
            }
            // The total is passed to DoNotOptimize so that the searches are not optimised away.
            benchmark::DoNotOptimize( found );
        }
        state.counters["threads"] = static_cast< double >( nb_tasks );
        state.counters["points_per_s"] = benchmark::Counter(
            static_cast< double >( LOCATED_POINTS ), benchmark::Counter::kIsIterationInvariantRate );
    }

    void BM_locate_points( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        auto plain = grid();
        const internal::BackgroundSolid solid{ *plain };
        plain.reset();
        run_locate_points( state, [&solid]( const Point< 3 >& point ) {
            // A point counts as located when `closest_element` returns an element other than
            // NO_ID.
            return solid.closest_element( point ).first != NO_ID;
        } );
    }

    /// The same points through a plain branch-and-bound search over the
    /// solid's tree, measuring the distance to every tetrahedron it meets:
    /// the reference the element search must answer like.
    void BM_locate_points_branch_and_bound( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        auto plain = grid();
        const internal::BackgroundSolid solid{ *plain };
        plain.reset();
        // The tree and the distance functor are built once, outside the timed loop.
        const auto tree = create_aabb_tree( solid );
        const DistanceToTetrahedron< 3 > distance{ solid };
        run_locate_points( state, [&tree, &distance]( const Point< 3 >& point ) {
            // The closest leaf element gives a first candidate, and its distance is the starting
            // bound for the branch-and-bound search.
            const auto seed = detail::closest_leaf_element( tree, point );
            return detail::closest_element(
                       tree, point, distance, seed, distance( point, seed ), 0. )
                       .first
                   != NO_ID;
        } );
    }

    /// The rebuild of the search that follows every clean of the solid.
    void BM_rebuild_element_search( benchmark::State& state )
    {
        BackgroundSolidLibrary::initialize();
        auto plain = grid();
        internal::BackgroundSolid solid{ *plain };
        plain.reset();
        // Each iteration rebuilds the search of the same solid through this one builder.
        internal::BackgroundSolidBuilder builder{ solid };
        const auto before_kb = bench::status_kb( "VmRSS" );
        bench::reset_peak_rss();
        for( auto _ : state )
        {
            builder.update_element_search( solid );
        }
        // Measured once over all iterations, this gives the highest growth reached by any single
        // rebuild.
        state.counters["rebuild_growth_mb"] =
            ( bench::status_kb( "VmHWM" ) - before_kb ) / 1024.;
    }
} // namespace

BENCHMARK( BM_build_background_solid )->Unit( benchmark::kMillisecond )->Iterations( 3 );
// Real time is used because the work runs in pool tasks, whose CPU time the main thread's clock
// would not include.
BENCHMARK( BM_plain_modifier_edits )
    ->Arg( 1 )
    ->Arg( 8 )
    ->Unit( benchmark::kMillisecond )
    ->Iterations( 2 )
    ->UseRealTime();
BENCHMARK( BM_background_modifier_edits )
    ->Arg( 1 )
    ->Arg( 8 )
    ->Unit( benchmark::kMillisecond )
    ->Iterations( 2 )
    ->UseRealTime();
BENCHMARK( BM_locate_points )
    ->Arg( 1 )
    ->Arg( 8 )
    ->Unit( benchmark::kMillisecond )
    ->Iterations( 3 )
    ->UseRealTime();
BENCHMARK( BM_locate_points_branch_and_bound )
    ->Arg( 1 )
    ->Arg( 8 )
    ->Unit( benchmark::kMillisecond )
    ->Iterations( 3 )
    ->UseRealTime();
BENCHMARK( BM_rebuild_element_search )->Unit( benchmark::kMillisecond )->Iterations( 3 );
