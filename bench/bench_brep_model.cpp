/*
 * Benchmarks a boundary-representation model made of two triangulated grid surfaces whose meshes
 * share one row of points through unique vertices. grid_model builds that model and links every
 * mesh vertex to a unique vertex. link_unique_vertices times the build and reports heap per unique
 * vertex. component_mesh_edges_of_every_edge asks, for each triangle edge of the first surface,
 * which surfaces hold that edge. renumber_and_delete_isolated renumbers the second surface's
 * vertices in the unique-vertex index, keeping half of them, and then calls
 * delete_isolated_vertices on the builder.
 */
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/model_library.hpp>

#include <bench/bench_meshes.hpp>
#include <bench/bench_process.hpp>

namespace
{
    using namespace orvane;

    /// Two n x n grid surfaces sharing their row y = 0 (one in z = 0, one in
    /// y = 0 going up in z), with every vertex linked to a unique vertex.
    struct GridModel
    {
        BRep model;
        uuid surfaces[2];
    };

    GridModel grid_model( index_t n )
    {
        // Called on every build, so inside link_unique_vertices its cost falls within the timed
        // loop.
        OpenOrvaneModelLibrary::initialize();
        GridModel result;
        BRepBuilder builder{ result.model };
        const auto nb_points = ( n + 1 ) * ( n + 1 );
        // The shared row counts once. For n = 2: nb_points = 9, so 2 * 9 - 3 = 15 unique vertices.
        builder.create_unique_vertices( 2 * nb_points - ( n + 1 ) );
        for( index_t s = 0; s < 2; s++ )
        {
            result.surfaces[s] = builder.add_surface();
            // A reference dynamic_cast throws std::bad_cast if the surface mesh is not a
            // TriangulatedSurface< 3 >.
            auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
                builder.modifiable_surface( result.surfaces[s] ).get_modifiable_mesh() );
            auto mesh_builder = TriangulatedSurfaceBuilder< 3 >::create( mesh );
            const ComponentID id{ Surface< 3 >::component_type_static(), result.surfaces[s] };
            for( index_t j = 0; j <= n; j++ )
            {
                for( index_t i = 0; i <= n; i++ )
                {
                    const auto x = static_cast< double >( i );
                    const auto h = static_cast< double >( j );
                    const auto v = mesh_builder->create_point(
                        s == 0 ? Point< 3 >{ { x, h, 0 } } : Point< 3 >{ { x, 0, h } } );
                    // Row 0 is shared; the rest of surface 1 follows surface 0.
                    const auto unique = ( s == 0 || j == 0 ) ? v : nb_points + v - ( n + 1 );
                    // Row 0 of surface 1 has mesh indices 0..n, the same as row 0 of surface 0,
                    // and both lie on the x axis. The other rows are placed after surface 0's
                    // indices. For n = 2: v = 3 (i = 0, j = 1) maps to 9 + 3 - 3 = 9, and the last
                    // v = 8 maps to 14, the last of the 15 unique vertices.
                    builder.set_unique_vertex( { id, v }, unique );
                }
            }
            bench::create_grid_triangles( *mesh_builder, n, n );
            mesh_builder->compute_polygon_adjacencies();
        }
        return result;
    }

    /// Also reports the heap the model holds per unique vertex (its meshes
    /// and the unique-vertex index), and the peak resident memory.
    void link_unique_vertices( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        double heap{ 0. };
        index_t nb_unique{ 0 };
        bench::reset_peak_rss();
        for( auto _ : state )
        {
            const auto before = bench::heap_in_use();
            auto grid = grid_model( n );
            // The model is destroyed at the end of each iteration, so each measurement covers one
            // model; the value kept is the last iteration's.
            heap = bench::heap_growth_since( before );
            nb_unique = grid.model.nb_unique_vertices();
            benchmark::DoNotOptimize( nb_unique );
        }
        state.SetItemsProcessed(
            state.iterations() * 2 * static_cast< int64_t >( ( n + 1 ) * ( n + 1 ) ) );
        state.counters["heap_B_per_unique_vertex"] = heap / static_cast< double >( nb_unique );
        state.counters["peak_rss_MB"] = bench::peak_rss_mib();
    }
    BENCHMARK( link_unique_vertices )->Arg( 64 )->Arg( 256 )->Arg( 1024 )->Unit( benchmark::kMillisecond );

    void component_mesh_edges_of_every_edge( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        // Built once, before the loop, so only the queries are timed.
        const auto grid = grid_model( n );
        const auto& surface = grid.model.surface( grid.surfaces[0] );
        const auto nb_polygons = surface.mesh().nb_polygons();
        for( auto _ : state )
        {
            std::size_t listed{ 0 };
            for( index_t p = 0; p < nb_polygons; p++ )
            {
                for( local_index_t e = 0; e < 3; e++ )
                {
                    // Sums the sizes of the surfaces lists; DoNotOptimize on the total keeps the
                    // queries from being discarded.
                    listed += component_mesh_edges( grid.model, surface, { p, e } ).surfaces.size();
                }
            }
            benchmark::DoNotOptimize( listed );
        }
        // Three edges per triangle.
        state.SetItemsProcessed( state.iterations() * 3 * nb_polygons );
    }
    BENCHMARK( component_mesh_edges_of_every_edge )
        ->Arg( 64 )
        ->Arg( 256 )
        ->Unit( benchmark::kMillisecond );

    void renumber_and_delete_isolated( benchmark::State& state )
    {
        const auto n = static_cast< index_t >( state.range( 0 ) );
        // Holds the model past its iteration, so that the next iteration can destroy it while
        // timing is paused.
        std::optional< GridModel > previous;
        for( auto _ : state )
        {
            state.PauseTiming();
            // The former model is destroyed outside the timed part.
            previous.reset();
            previous.emplace( grid_model( n ) );
            auto& grid = *previous;
            const auto nb_vertices = grid.model.surface( grid.surfaces[1] ).mesh().nb_vertices();
            // Drop every other vertex of surface 1.
            OldToNew old2new( nb_vertices, NO_ID );
            index_t next{ 0 };
            // Even indices are renumbered in order and odd ones stay NO_ID. For 5 vertices: 0 → 0,
            // 2 → 1, 4 → 2.
            for( index_t v = 0; v < nb_vertices; v += 2 )
            {
                old2new[v] = next++;
            }
            BRepBuilder builder{ grid.model };
            state.ResumeTiming();
            // Only this update and the deletion below are timed.
            builder.update_unique_vertices(
                { Surface< 3 >::component_type_static(), grid.surfaces[1] }, old2new );
            benchmark::DoNotOptimize( builder.delete_isolated_vertices() );
        }
    }
    BENCHMARK( renumber_and_delete_isolated )->Arg( 256 )->Unit( benchmark::kMillisecond );
} // namespace
