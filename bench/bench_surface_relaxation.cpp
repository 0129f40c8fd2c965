#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>

#include <simplex/metric/constant_metric.hpp>
#include <simplex/simplex_brep_library.hpp>
#include <simplex/surface/surface_stages.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

// Relaxation of one wavy surface of 2 x 317 x 317 = 200,978 triangles whose
// inner vertices are jittered by up to 0.35 cell, under a metric of one cell;
// of eight such surfaces of 2 x 112 x 112 triangles sharing nothing; and of
// one such wavy sheet cut into 4 x 4 tiles of 2 x 80 x 80 triangles (204,800
// in all) that meet on lines and corners, as the surfaces of a geological
// model do. Run with the argument 1 and 8: the pool is limited to that many
// threads (one surface relaxes on one thread; several relax side by side,
// those that stop before an edit on a line finish as their neighbours allow;
// the clean-up uses the pool).

namespace
{
    using namespace orvane;

    constexpr index_t CELLS = 317;

    /// Adds a jittered wavy surface of 2 x cells x cells triangles, shifted
    /// by `offset` along x, with one unique vertex per vertex.
    void add_jittered_wavy_surface( BRep& model, index_t cells, double offset, unsigned seed )
    {
        BRepBuilder builder{ model };
        const auto id = builder.add_surface();
        auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
            builder.modifiable_surface( id ).get_modifiable_mesh() );
        auto mesh_builder = TriangulatedSurfaceBuilder< 3 >::create( mesh );
        const auto first_unique = builder.create_unique_vertices( ( cells + 1 ) * ( cells + 1 ) );
        const ComponentID component{ Surface< 3 >::component_type_static(), id };
        std::mt19937 random{ seed };
        const auto shift = [&random] {
            return ( static_cast< double >( random() ) / 4294967295. - 0.5 ) * 0.7;
        };
        for( index_t j = 0; j <= cells; j++ )
        {
            for( index_t i = 0; i <= cells; i++ )
            {
                auto x = static_cast< double >( i );
                auto y = static_cast< double >( j );
                if( i > 0 && i < cells && j > 0 && j < cells )
                {
                    x += shift();
                    y += shift();
                }
                const auto z = 3. * std::sin( x / 20. ) * std::cos( y / 25. );
                const auto vertex =
                    mesh_builder->create_point( Point< 3 >{ { x + offset, y, z } } );
                builder.set_unique_vertex( { component, vertex }, first_unique + vertex );
            }
        }
        bench::create_grid_triangles( *mesh_builder, cells, cells );
        mesh_builder->compute_polygon_adjacencies();
    }

    BRep jittered_wavy_surface()
    {
        SimplexBRepLibrary::initialize();
        BRep model;
        add_jittered_wavy_surface( model, CELLS, 0., 7 );
        return model;
    }

    /// Eight surfaces of 2 x 112 x 112 triangles side by side (200,704 in
    /// all), sharing no vertex.
    BRep eight_jittered_wavy_surfaces()
    {
        SimplexBRepLibrary::initialize();
        BRep model;
        for( const unsigned s : { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u } )
        {
            add_jittered_wavy_surface( model, 112, 120. * s, 7 + s );
        }
        return model;
    }

    /// A 4 x 4 tiling of the jittered wavy sheet into surfaces of
    /// 2 x 80 x 80 triangles, built into a model with its lines and corners
    /// (the tiles' borders are not jittered, so the tiles meet exactly).
    BRep tiled_jittered_wavy_sheet()
    {
        constexpr index_t TILES = 4;
        constexpr index_t TILE_CELLS = 80;
        ConversionModelLibrary::initialize();
        SimplexBRepLibrary::initialize();
        std::mt19937 random{ 11 };
        const auto shift = [&random] {
            return ( static_cast< double >( random() ) / 4294967295. - 0.5 ) * 0.7;
        };
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > tiles;
        for( index_t tj = 0; tj < TILES; tj++ )
        {
            for( index_t ti = 0; ti < TILES; ti++ )
            {
                auto mesh = TriangulatedSurface< 3 >::create();
                auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
                for( index_t j = 0; j <= TILE_CELLS; j++ )
                {
                    for( index_t i = 0; i <= TILE_CELLS; i++ )
                    {
                        const auto gi = ti * TILE_CELLS + i;
                        const auto gj = tj * TILE_CELLS + j;
                        auto x = static_cast< double >( gi );
                        auto y = static_cast< double >( gj );
                        if( i > 0 && i < TILE_CELLS && j > 0 && j < TILE_CELLS )
                        {
                            x += shift();
                            y += shift();
                        }
                        const auto z = 3. * std::sin( x / 20. ) * std::cos( y / 25. );
                        builder->create_point( Point< 3 >{ { x, y, z } } );
                    }
                }
                bench::create_grid_triangles( *builder, TILE_CELLS, TILE_CELLS );
                builder->compute_polygon_adjacencies();
                tiles.push_back( std::move( mesh ) );
            }
        }
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const auto& tile : tiles )
        {
            pointers.push_back( tile.get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    void relax_model( benchmark::State& state, BRep ( *make )() )
    {
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( state.range( 0 ) ) };
        const ConstantMetric< 3 > metric{ 1. };
        const internal::SurfaceRelaxerOptions options{ true, true, &metric };
        index_t triangles_after{ 0 };
        for( auto _ : state )
        {
            state.PauseTiming();
            auto model = make();
            state.ResumeTiming();
            {
                BRepBuilder builder{ model };
                BRepGeometricModifier modifier{ model, builder };
                internal::relax_surfaces( model, modifier, options );
                modifier.clean();
            }
            triangles_after = 0;
            for( const auto& surface : model.surfaces() )
            {
                triangles_after += surface.mesh().nb_polygons();
            }
            benchmark::DoNotOptimize( triangles_after );
        }
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["triangles_after"] = static_cast< double >( triangles_after );
        state.counters["peak_rss_mb"] = bench::peak_rss_mib();
    }

    void BM_relax_surfaces( benchmark::State& state )
    {
        relax_model( state, &jittered_wavy_surface );
    }

    void BM_relax_eight_surfaces( benchmark::State& state )
    {
        relax_model( state, &eight_jittered_wavy_surfaces );
    }

    void BM_relax_tiled_sheet( benchmark::State& state )
    {
        relax_model( state, &tiled_jittered_wavy_sheet );
    }
} // namespace

BENCHMARK( BM_relax_tiled_sheet )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond )->Iterations( 2 );
BENCHMARK( BM_relax_eight_surfaces )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond )->Iterations( 2 );
BENCHMARK( BM_relax_surfaces )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond )->Iterations( 2 );
