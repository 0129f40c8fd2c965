// The final crossing check of build_and_mesh on a realistic output: the
// big horizon-and-fault scene of the quality report, meshed through the
// façade's pipeline to about 660,000 triangles (a minute or so of set-up,
// once per process), then checked for crossing surfaces on 1 and 8 pool
// threads. The counters give the output's triangles, the crossings found
// (none for a conformal output) and the minor page faults of one check.

#include <memory>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/logger.hpp>

#include <explicit/brep_explicit_modeler.hpp>
#include <facade/mesher_pipeline.hpp>
#include <facade/orvane_tamsel_library.hpp>
#include <simplex/brep_remesher.hpp>
#include <simplex/surface_crossings.hpp>

#include <bench/quality_scenes.hpp>

namespace
{
    using namespace orvane;

    constexpr index_t TARGET_TRIANGLES = 660000;

    /// The remeshed model, made on first use on the whole pool.
    const BRep& remeshed_model()
    {
        static const auto model = [] {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
            Logger::set_level( Logger::Level::warn );
            auto scene = bench::horizon_and_fault( 400, 200, 100, TARGET_TRIANGLES );
            const orvane_tamsel::MesherOptions options{ scene.metric() };
            BRepExplicitModeler modeler{ scene.box };
            for( const auto& surface : scene.surfaces )
            {
                modeler.add_triangulated_surface( *surface );
            }
            auto result = internal::mesh_surfaces(
                modeler, options, internal::default_surface_stages() );
            return std::make_unique< BRep >( std::move( std::get< 0 >( result ) ) );
        }();
        return *model;
    }

    long minor_faults()
    {
        rusage usage{};
        getrusage( RUSAGE_SELF, &usage );
        return usage.ru_minflt;
    }

    void BM_FindSurfaceCrossings( benchmark::State& state )
    {
        const auto& model = remeshed_model();
        tbb::task_arena arena{ static_cast< int >( state.range( 0 ) ) };
        std::size_t nb_crossings{ 0 };
        long faults{ 0 };
        for( auto _ : state )
        {
            arena.execute( [&] {
                const auto before = minor_faults();
                const auto crossings = internal::find_surface_crossings( model );
                faults = minor_faults() - before;
                nb_crossings = crossings.size();
                benchmark::DoNotOptimize( crossings.data() );
            } );
        }
        index_t nb_triangles{ 0 };
        for( const auto& surface : model.surfaces() )
        {
            nb_triangles += surface.mesh().nb_polygons();
        }
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["triangles"] = static_cast< double >( nb_triangles );
        state.counters["crossings"] = static_cast< double >( nb_crossings );
        state.counters["minor_faults"] = static_cast< double >( faults );
    }
    BENCHMARK( BM_FindSurfaceCrossings )
        ->ArgName( "threads" )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Unit( benchmark::kMillisecond )
        ->Iterations( 5 );
} // namespace
