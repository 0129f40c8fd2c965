// Conflict search of explicit modeling on two surfaces of 500,000 triangles
// each: a gently folded horizon and a sheet above it with a hundred narrow
// dimples reaching down through the horizon (a few hundred crossing
// triangle pairs). On 1 and 8 threads, with the resident-memory peak the
// search adds: a first search, and a search that has the memory of a former
// search of the same meshes (as after edits that touched the conflicting
// triangles only), which tests only the pairs of those triangles.

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <explicit/conflict_finder.hpp>
#include <explicit/explicit_brep_library.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

namespace
{
    using namespace orvane;

    // 500 x 500 cells of two triangles each, per surface.
    constexpr index_t N = 500;
    // The dimples are what make the two surfaces cross.
    constexpr int NB_DIMPLES = 100;

    // Builds an (N + 1) x (N + 1) grid of points at unit spacing, with z taken from height. For N
    // = 500 that is 251,001 points. The grid triangles and their adjacencies are then added.
    template < typename Height >
    std::unique_ptr< TriangulatedSurface< 3 > > grid( const Height& height )
    {
        auto result = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *result );
        for( index_t j = 0; j <= N; j++ )
        {
            for( index_t i = 0; i <= N; i++ )
            {
                const auto x = static_cast< double >( i );
                const auto y = static_cast< double >( j );
                builder->create_point( Point< 3 >{ { x, y, height( x, y ) } } );
            }
        }
        bench::create_grid_triangles( *builder, N, N );
        builder->compute_polygon_adjacencies();
        return result;
    }

    const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& scene()
    {
        // A static local, so the scene is built once, on the first call, and every benchmark and
        // later call shares it. C++ guarantees that this initialization runs once even when
        // several threads call scene().
        static const auto surfaces = [] {
            ExplicitBRepLibrary::initialize();
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > result;
            result.push_back( grid( []( double x, double y ) {
                return 0.3 * std::sin( 0.05 * x ) * std::cos( 0.04 * y );
            } ) );
            // The fixed seed makes the dimple positions, and with them the conflicts, the same on
            // every run.
            std::mt19937 engine{ 7 };
            // Keeps dimple centres at least 5 units from the grid border.
            std::uniform_real_distribution< double > position{ 5., N - 5. };
            std::vector< std::pair< double, double > > dimples;
            for( int d = 0; d < NB_DIMPLES; d++ )
            {
                dimples.emplace_back( position( engine ), position( engine ) );
            }
            result.push_back( grid( [&dimples]( double x, double y ) {
                double z = 2.;
                for( const auto& [cx, cy] : dimples )
                {
                    const auto r2 = ( x - cx ) * ( x - cx ) + ( y - cy ) * ( y - cy );
                    // The sheet sits at z = 2 and each dimple takes away a Gaussian of depth 4. At
                    // a lone centre z = 2 - 4 = -2; at distance 2, z ≈ 2 - 0.54 = 1.46. The
                    // horizon stays within |z| ≤ 0.3, so only the dimple bottoms pass through it.
                    z -= 4. * std::exp( -r2 / 2. );
                }
                return z;
            } ) );
            return result;
        }();
        return surfaces;
    }

    // Holds plain pointers to the surfaces that scene() owns. These live until the program ends,
    // so the pointers stay valid across benchmarks.
    internal::ModelerMeshes scene_meshes()
    {
        internal::ModelerMeshes meshes;
        for( const auto& surface : scene() )
        {
            meshes.surfaces.push_back( surface.get() );
        }
        return meshes;
    }

    /// Runs search( meshes ) in every iteration and reports its counters.
    template < typename Search >
    void run_search( benchmark::State& state, const Search& search )
    {
        const auto meshes = scene_meshes();
        double nb_triangles{ 0 };
        for( const auto* surface : meshes.surfaces )
        {
            nb_triangles += surface->nb_polygons();
        }
        // Limits the TBB pool to state.range( 0 ) threads for as long as this object is in scope,
        // which is the whole run.
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( state.range( 0 ) ) };
        double nb_elements{ 0 };
        double nb_conflicts{ 0 };
        double peak_growth_kb{ 0 };
        const auto cpu_before = bench::process_cpu_seconds();
        for( auto _ : state )
        {
            // Resetting the peak before each search makes VmHWM minus the VmRSS read before it the
            // growth of that search alone. The largest growth over the iterations is kept.
            bench::reset_peak_rss();
            const auto before = bench::status_kb( "VmRSS" );
            const auto graph = search( meshes );
            peak_growth_kb = std::max( peak_growth_kb, bench::status_kb( "VmHWM" ) - before );
            // An empty result tests false and gives 0 elements and 0 conflicts. The counts kept
            // are the last iteration's.
            nb_elements = graph ? ( *graph )->graph().nb_vertices() : 0;
            nb_conflicts = graph ? ( *graph )->graph().nb_edges() : 0;
        }
        // Process CPU time of all threads, averaged per iteration. With 8 threads it can exceed
        // the wall time.
        state.counters["all_threads_cpu_ms"] = 1e3 * ( bench::process_cpu_seconds() - cpu_before )
                                               / static_cast< double >( state.iterations() );
        state.counters["triangles"] = nb_triangles;
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["conflicting_elements"] = nb_elements;
        state.counters["conflicts"] = nb_conflicts;
        state.counters["peak_rss_growth_MB"] = peak_growth_kb / 1024.;
        state.counters["peak_rss_MB"] = bench::status_kb( "VmHWM" ) / 1024.;
    }

    void conflict_search( benchmark::State& state )
    {
        run_search( state,
            []( const internal::ModelerMeshes& meshes ) { return internal::find_conflicts( meshes ); } );
    }

    void remembered_conflict_search( benchmark::State& state )
    {
        internal::ConflictSearchMemory memory;
        // One untimed search fills the memory. Every timed search is then given that same memory
        // object.
        internal::find_conflicts( scene_meshes(), memory );
        run_search( state, [&memory]( const internal::ModelerMeshes& meshes ) {
            return internal::find_conflicts( meshes, memory );
        } );
    }

    // Wall time is used because the search spreads over pool threads, where the main thread's CPU
    // time would miss that work. Three fixed iterations bound the run time on 1,000,000 triangles.
    BENCHMARK( conflict_search )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Unit( benchmark::kMillisecond )
        ->Iterations( 3 )
        ->UseRealTime();
    BENCHMARK( remembered_conflict_search )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Unit( benchmark::kMillisecond )
        ->Iterations( 3 )
        ->UseRealTime();
} // namespace
