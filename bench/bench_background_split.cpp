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

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/mesh_library.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <explicit/background_solid_splitter.hpp>
#include <explicit/modeler_metric.hpp>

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

    void BM_SplitZoneBackgroundSolid( benchmark::State& state )
    {
        OpenOrvaneMeshLibrary::initialize();
        const auto lower = sheet( CELLS, 0., 0., 0.5 );
        const auto upper = sheet( CELLS + 2, 0.41, 0.13, 0.5 + GAP );
        const auto whole_zone = state.range( 0 ) == 0;
        const auto all = []( const TriangulatedSurface< 3 >& surface ) {
            std::vector< index_t > polygons( surface.nb_polygons() );
            for( index_t p = 0; p < polygons.size(); p++ )
            {
                polygons[p] = p;
            }
            return polygons;
        };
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
} // namespace
