#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>

#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/simplex_brep_library.hpp>
#include <simplex/surface/surface_stages.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

// The surface stage of whole-model remeshing (every surface remeshed from its
// remeshed lines, then the unique vertices registered), on six equal
// surfaces, on one surface and on twelve surfaces of unequal sizes. Run with
// the argument 1 and 8: the pool is limited to that many threads for the
// timed stage.

namespace
{
    using namespace orvane;

    /// One face of the unit cube as an n x n grid, normals out of the cube:
    /// origin + s u + t v for s, t in [0, 1].
    std::unique_ptr< TriangulatedSurface< 3 > > cube_face( const Point< 3 >& origin,
        const std::array< double, 3 >& u,
        const std::array< double, 3 >& v,
        index_t n )
    {
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        for( index_t j = 0; j <= n; j++ )
        {
            for( index_t i = 0; i <= n; i++ )
            {
                const auto s = double( i ) / n;
                const auto t = double( j ) / n;
                builder->create_point( Point< 3 >{ { origin.value( 0 ) + s * u[0] + t * v[0],
                    origin.value( 1 ) + s * u[1] + t * v[1],
                    origin.value( 2 ) + s * u[2] + t * v[2] } } );
            }
        }
        bench::create_grid_triangles( *builder, n, n );
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// The unit cube as a model of six faces of n x n squares each, built
    /// from the loose face meshes: 12 n^2 triangles, 12 lines, 8 corners.
    BRep cube_model( index_t n )
    {
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > faces;
        const Point< 3 > o{ { 0., 0., 0. } };
        const Point< 3 > x{ { 1., 0., 0. } };
        const Point< 3 > y{ { 0., 1., 0. } };
        const Point< 3 > z{ { 0., 0., 1. } };
        faces.push_back( cube_face( o, { 0, 0, 1 }, { 0, 1, 0 }, n ) );
        faces.push_back( cube_face( x, { 0, 1, 0 }, { 0, 0, 1 }, n ) );
        faces.push_back( cube_face( o, { 1, 0, 0 }, { 0, 0, 1 }, n ) );
        faces.push_back( cube_face( y, { 0, 0, 1 }, { 1, 0, 0 }, n ) );
        faces.push_back( cube_face( o, { 0, 1, 0 }, { 1, 0, 0 }, n ) );
        faces.push_back( cube_face( z, { 1, 0, 0 }, { 0, 1, 0 }, n ) );
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const auto& face : faces )
        {
            pointers.push_back( face.get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// A flat square sheet of side `side` at height z as an n x n grid.
    std::unique_ptr< TriangulatedSurface< 3 > > square_sheet( double side, double z, index_t n )
    {
        return cube_face( Point< 3 >{ { 0., 0., z } }, { side, 0, 0 }, { 0, side, 0 }, n );
    }

    /// Separate models of the given meshes, one surface each.
    BRep model_of( const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& meshes )
    {
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const auto& mesh : meshes )
        {
            pointers.push_back( mesh.get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// Times the surface stage of the model made by `make_model` on
    /// state.range( 0 ) threads, with its output size and memory.
    template < typename MakeModel >
    void time_surface_stage(
        benchmark::State& state, const MakeModel& make_model, const Metric< 3 >& metric )
    {
        ConversionModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        const auto threads = static_cast< std::size_t >( state.range( 0 ) );
        double growth{ 0 };
        double stage_peak{ 0 };
        index_t nb_output{ 0 };
        for( auto _ : state )
        {
            state.PauseTiming();
            auto input = make_model();
            BRep output;
            {
                RemeshingData< BRep > data{ std::move( input ), output, metric };
                internal::prepare_remeshing( data );
                internal::remesh_corners( data );
                internal::remesh_lines( data );
                const auto before = bench::heap_in_use();
                bench::reset_peak_rss();
                const tbb::global_control limit{
                    tbb::global_control::max_allowed_parallelism, threads
                };
                state.ResumeTiming();
                internal::remesh_surfaces( data );
                state.PauseTiming();
                growth = bench::heap_growth_since( before );
                stage_peak = bench::status_kb( "VmHWM" ) / 1024.;
            }
            nb_output = 0;
            for( const auto& surface : output.surfaces() )
            {
                nb_output += surface.mesh().nb_polygons();
            }
            state.ResumeTiming();
        }
        state.counters["output_triangles"] = nb_output;
        state.counters["heap_growth_MB"] = growth / 1e6;
        state.counters["stage_peak_rss_MiB"] = stage_peak;
        state.counters["peak_rss_MiB"] = bench::peak_rss_mib();
    }

    void remesh_surfaces_400k_to_200k_triangles( benchmark::State& state )
    {
        // 6 x 183^2 x 2 = 401,868 input triangles; a target length of
        // 0.0083 covers the cube's area of 6 with about 200k triangles.
        time_surface_stage( state, [] { return cube_model( 183 ); }, ConstantMetric< 3 >{ 0.0083 } );
    }
    BENCHMARK( remesh_surfaces_400k_to_200k_triangles )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Iterations( 1 )
        ->Unit( benchmark::kMillisecond )
        ->UseRealTime();

    void remesh_one_surface_400k_to_200k_triangles( benchmark::State& state )
    {
        // One sheet of 448^2 x 2 = 401,408 triangles remeshed to about 200k:
        // the whole stage is the remeshing of a single surface.
        time_surface_stage(
            state,
            [] {
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > sheet;
                sheet.push_back( square_sheet( 1., 0., 448 ) );
                return model_of( sheet );
            },
            ConstantMetric< 3 >{ 0.0034 } );
    }
    BENCHMARK( remesh_one_surface_400k_to_200k_triangles )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Iterations( 1 )
        ->Unit( benchmark::kMillisecond )
        ->UseRealTime();

    void remesh_unequal_surfaces_370k_to_200k_triangles( benchmark::State& state )
    {
        // Twelve separate sheets of sides 0.5 to 3.25 at one input density,
        // the largest last in model order: the largest holds over a quarter
        // of the area of 51.1, so on 8 threads it bounds the stage. About
        // 370k input triangles; a target length of 0.0243 gives about 200k.
        time_surface_stage(
            state,
            [] {
                std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > sheets;
                for( index_t k = 0; k < 12; k++ )
                {
                    const auto side = 0.5 + 0.25 * k;
                    sheets.push_back( square_sheet(
                        side, double( k ), static_cast< index_t >( std::lround( 60 * side ) ) ) );
                }
                return model_of( sheets );
            },
            ConstantMetric< 3 >{ 0.0243 } );
    }
    BENCHMARK( remesh_unequal_surfaces_370k_to_200k_triangles )
        ->Arg( 1 )
        ->Arg( 8 )
        ->Iterations( 1 )
        ->Unit( benchmark::kMillisecond )
        ->UseRealTime();
} // namespace
