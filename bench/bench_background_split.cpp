// Background solid split over a conflict zone's size field: the solid that a
// zone of two close sheets is inserted into, built from the zone's points as
// the explicit modeler builds it (graded grid size field, grid of tetrahedra
// refined to it).
//
// The sheets are two overlapping grids, of 30 x 30 squares over [0, 1]^2
// and of 32 x 32 squares over [0.41, 1.41] x [0.13, 1.13], 1e-6 apart, so
// that their vertices do not line up: the zone holds all of their 3,848
// triangles (argument 0, the first zone of such a scene) or three triangles
// near the middle of the overlap (argument 1, one of the small zones of the
// following passes). Run on 1 and 8 threads (second argument).
//
// BM_RefinementDecisions isolates the size queries of the split: for every
// tetrahedron of the first grid of the whole zone's solid, whether its
// shortest edge exceeds 2 sqrt(3) times the size over it, from the smallest
// value over every cell the tetrahedron meets (argument 0, the rasterised
// minimum) or from the threshold test (argument 1); second argument: threads.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/grid_conversion.hpp>
#include <openorvane/mesh/grid_rasterization.hpp>
#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/mesh_library.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <explicit/background_solid_splitter.hpp>
#include <explicit/modeler_metric.hpp>

#include <simplex/metric/grid_metric.hpp>

#include <bench/bench_meshes.hpp>

namespace
{
    using namespace orvane;

    constexpr index_t CELLS = 30;
    constexpr double GAP = 1e-6;

    std::unique_ptr< TriangulatedSurface< 3 > > sheet(
        index_t cells, double x, double y, double z )
    {
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for( index_t j = 0; j <= cells; j++ )
        {
            for( index_t i = 0; i <= cells; i++ )
            {
                builder->create_point( Point< 3 >{ { x + static_cast< double >( i ) / cells,
                    y + static_cast< double >( j ) / cells, z } } );
            }
        }
        bench::create_grid_triangles( *builder, cells, cells );
        return surface;
    }

    std::vector< index_t > all( const TriangulatedSurface< 3 >& surface )
    {
        std::vector< index_t > polygons( surface.nb_polygons() );
        for( index_t p = 0; p < polygons.size(); p++ )
        {
            polygons[p] = p;
        }
        return polygons;
    }

    void BM_SplitZoneBackgroundSolid( benchmark::State& state )
    {
        OpenOrvaneMeshLibrary::initialize();
        const auto lower = sheet( CELLS, 0., 0., 0.5 );
        const auto upper = sheet( CELLS + 2, 0.41, 0.13, 0.5 + GAP );
        const auto whole_zone = state.range( 0 ) == 0;
        // Square (15, 15) of the lower sheet and the upper sheet's square
        // above it.
        const std::vector< index_t > lower_few{ 2 * ( 15 * CELLS + 15 ),
            2 * ( 15 * CELLS + 15 ) + 1 };
        const std::vector< index_t > upper_few{ 2 * ( 14 * ( CELLS + 2 ) + 3 ) };
        tbb::task_arena arena{ static_cast< int >( state.range( 1 ) ) };
        index_t nb_tetrahedra{ 0 };
        for( auto _ : state )
        {
            arena.execute( [&] {
                internal::ModelerMetric size_field;
                size_field.add_polygons( *lower, whole_zone ? all( *lower ) : lower_few );
                size_field.add_polygons( *upper, whole_zone ? all( *upper ) : upper_few );
                const auto& metric = size_field.build();
                const auto solid = internal::create_split_background_solid(
                    size_field.grid()->grid_bounding_box(), metric );
                nb_tetrahedra = solid->nb_polyhedra();
            } );
        }
        state.counters["threads"] = static_cast< double >( state.range( 1 ) );
        state.counters["tetrahedra"] = nb_tetrahedra;
    }
    BENCHMARK( BM_SplitZoneBackgroundSolid )
        ->Args( { 0, 1 } )
        ->Args( { 0, 8 } )
        ->Args( { 1, 1 } )
        ->Args( { 1, 8 } )
        ->Unit( benchmark::kMillisecond )
        ->Iterations( 2 )
        ->UseRealTime();

    void BM_RefinementDecisions( benchmark::State& state )
    {
        OpenOrvaneMeshLibrary::initialize();
        const auto lower = sheet( CELLS, 0., 0., 0.5 );
        const auto upper = sheet( CELLS + 2, 0.41, 0.13, 0.5 + GAP );
        internal::ModelerMetric size_field;
        size_field.add_polygons( *lower, all( *lower ) );
        size_field.add_polygons( *upper, all( *upper ) );
        const auto& metric = dynamic_cast< const GridMetric< 3 >& >( size_field.build() );
        const auto grid = build_grid_from_bbox_target_length_and_maximum_cell_number(
            size_field.grid()->grid_bounding_box(), metric.median_metric(),
            internal::ModelerMetric::MAX_NB_CELLS );
        const auto solid = convert_grid_into_tetrahedral_solid( *grid );
        const auto factor = 2. * std::sqrt( 3. );
        const auto rasterised = state.range( 0 ) == 0;
        const auto refined = [&]( index_t t ) {
            const auto tetrahedron = solid->tetrahedron( t );
            double shortest{ MAX_DOUBLE };
            for( const auto& [a, b] : { std::pair{ 0, 1 }, std::pair{ 0, 2 },
                     std::pair{ 0, 3 }, std::pair{ 1, 2 }, std::pair{ 1, 3 },
                     std::pair{ 2, 3 } } )
            {
                shortest = std::min( shortest,
                    point_point_distance(
                        tetrahedron.vertices()[a], tetrahedron.vertices()[b] ) );
            }
            if( rasterised )
            {
                double size{ NO_SIZE_REQUESTED };
                for( const auto& cell : rasterize_tetrahedron( metric.grid(), tetrahedron ) )
                {
                    size = std::min(
                        size, metric.point_metric( metric.grid().cell_barycenter( cell ) ) );
                }
                return shortest > factor * size;
            }
            return metric.tetrahedron_metric_satisfies(
                tetrahedron, [&]( double size ) { return shortest > factor * size; } );
        };
        tbb::task_arena arena{ static_cast< int >( state.range( 1 ) ) };
        std::atomic< index_t > nb_refined{ 0 };
        for( auto _ : state )
        {
            nb_refined = 0;
            arena.execute( [&] {
                async::parallel_for( 0, solid->nb_polyhedra(), [&]( index_t t ) {
                    if( refined( t ) )
                    {
                        nb_refined++;
                    }
                } );
            } );
        }
        state.counters["threads"] = static_cast< double >( state.range( 1 ) );
        state.counters["tetrahedra"] = solid->nb_polyhedra();
        state.counters["refined"] = nb_refined.load();
    }
    BENCHMARK( BM_RefinementDecisions )
        ->Args( { 0, 1 } )
        ->Args( { 0, 8 } )
        ->Args( { 1, 1 } )
        ->Args( { 1, 8 } )
        ->Unit( benchmark::kMillisecond )
        ->Iterations( 2 )
        ->UseRealTime();
} // namespace
