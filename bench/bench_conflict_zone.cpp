/*
 * Times two steps of a conflict zone. planar_scene turns a regular grid into a tetrahedral solid.
 * Through list attributes it marks which facets and vertices lie in the plane of a two-triangle
 * quad, and which solid vertices equal its corners, as an insertion would leave them.
 * BM_simplify_patches extracts meshes from that solid without timing and times only the polygon
 * simplifier on them. BM_split_background_solid times building a size field from two crossing wavy
 * point grids and a split background solid over its grid's box. Both limit the TBB pool to the
 * argument's thread count and report peak resident memory.
 */
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/grid_conversion.hpp>
#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <explicit/background_provenance.hpp>
#include <explicit/background_solid_splitter.hpp>
#include <explicit/explicit_brep_library.hpp>
#include <explicit/extracted_meshes.hpp>
#include <explicit/modeler_metric.hpp>
#include <explicit/surface_polygon_simplifier.hpp>

#include <bench/bench_process.hpp>

// Work of one conflict zone apart from the insertion.
// - Simplification of a patch pair extracted from a background solid: the
//   quad z = 0 over [0, 4]^2, two input triangles, laid on the facets of a
//   grid solid of 224 x 224 x 2 cells: 2 x 224 x 224 = 100,352 patch
//   triangles simplified back to the two input triangles (the extraction is
//   not timed).
// - Size field and split background solid of 20,402 points of two crossing
//   wavy surfaces (the points of one zone).
// Run with the argument 1 and 8: the pool is limited to that many threads
// (the simplification runs on the calling thread).

namespace
{
    using namespace orvane;

    constexpr index_t CELLS = 224;

    // Owns the solid and the input meshes. The extracter is built from these members within the
    // same iteration, so the scene lives as long as it does.
    struct PlanarScene
    {
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
        std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
    };

    // Appends the record to the element's list only when it is not already there, so a vertex
    // shared by many facets keeps one copy of each record. The list is edited in place through
    // modify_value.
    template < typename Record >
    void add_unique( VariableAttribute< CompactList< Record > >& attribute,
        index_t element,
        const Record& record )
    {
        attribute.modify_value( element, [&record]( CompactList< Record >& list ) {
            if( std::find( list.begin(), list.end(), record ) == list.end() )
            {
                list.push_back( record );
            }
        } );
    }

    /// The solid with the provenance of the quad inserted, as an insertion
    /// leaves it.
    PlanarScene planar_scene()
    {
        ExplicitBRepLibrary::initialize();
        PlanarScene scene;
        // Cells of 4 / 224 make 224 cells span [0, 4]. The origin at z = -length with 2 layers
        // places the middle layer of points at z = -length + length = 0, and the exact comparison
        // with 0 below relies on that.
        const double length = 4. / CELLS;
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., -length } },
            { CELLS, CELLS, 2 }, { length, length, length } };
        scene.solid = convert_grid_into_tetrahedral_solid( grid );
        auto& solid = *scene.solid;
        // Edges and facets are enabled first so that their attribute managers exist for the
        // attributes created below.
        solid.enable_edges();
        solid.enable_facets();

        auto surface = TriangulatedSurface< 3 >::create();
        {
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            builder->create_point( Point< 3 >{ { 0., 0., 0. } } );
            builder->create_point( Point< 3 >{ { 4., 0., 0. } } );
            builder->create_point( Point< 3 >{ { 4., 4., 0. } } );
            builder->create_point( Point< 3 >{ { 0., 4., 0. } } );
            builder->create_triangle( { 0, 1, 2 } );
            builder->create_triangle( { 0, 2, 3 } );
            builder->compute_polygon_adjacencies();
        }
        const auto id = surface->id();

        auto& vertices = solid.vertex_attribute_manager();
        auto init_vertex = vertices.find_or_create_attribute< VariableAttribute,
            CompactList< MeshVertex > >( "init_vertex_id", {} );
        // The edge attributes are created but never filled, so the extraction finds no edge
        // records.
        vertices.find_or_create_attribute< VariableAttribute,
            CompactList< MeshEdge > >( "init_edge_id", {} );
        auto vertex_facet = vertices.find_or_create_attribute< VariableAttribute,
            CompactList< MeshPolygon > >( "init_facet_id", {} );
        solid.edges()
            .edge_attribute_manager()
            .find_or_create_attribute< VariableAttribute, CompactList< MeshEdge > >(
                "init_edge_id", {} );
        auto facet_facet =
            solid.facets()
                .facet_attribute_manager()
                .find_or_create_attribute< VariableAttribute,
                    CompactList< MeshPolygon > >( "init_facet_id", {} );
        const auto& facets = solid.facets();
        // Facets whose three points all lie exactly at z = 0 get a record; all other facets are
        // skipped.
        for( index_t f = 0; f < facets.nb_facets(); ++f )
        {
            const auto& facet = facets.facet_vertices( f );
            double x{ 0. };
            double y{ 0. };
            bool in_plane{ true };
            for( const auto vertex : facet )
            {
                const auto& point = solid.point( vertex );
                in_plane = in_plane && point.value( 2 ) == 0.;
                x += point.value( 0 );
                y += point.value( 1 );
            }
            if( !in_plane )
            {
                continue;
            }
            // x and y are sums over the facet's vertices, so x > y means its centroid lies below
            // the diagonal y = x, that is, in triangle 0 (corners (0,0), (4,0), (4,4)). For
            // example, vertex sums x = 5, y = 1 give triangle 0. Ties go to triangle 1.
            const MeshPolygon record{ id, x > y ? 0u : 1u };
            add_unique( *facet_facet, f, record );
            // Each vertex receives the record of every in-plane facet around it, so a vertex on
            // the diagonal can hold both triangles.
            for( const auto vertex : facet )
            {
                add_unique( *vertex_facet, vertex, record );
            }
        }
        // Compares each solid point with all 4 quad corners by exact equality; only exact matches
        // get a vertex record.
        for( index_t v = 0; v < solid.nb_vertices(); ++v )
        {
            for( index_t input = 0; input < 4; ++input )
            {
                if( solid.point( v ) == surface->point( input ) )
                {
                    add_unique( *init_vertex, v, MeshVertex{ id, input } );
                }
            }
        }
        // Moved into the scene after its id was recorded, so the records name a surface that the
        // scene owns.
        scene.surfaces.push_back( std::move( surface ) );
        return scene;
    }

    void BM_simplify_patches( benchmark::State& state )
    {
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( state.range( 0 ) ) };
        double before{ 0. };
        double after{ 0. };
        for( auto _ : state )
        {
            // The build and the extraction are excluded from the timing.
            state.PauseTiming();
            auto scene = planar_scene();
            internal::MeshesExtracterfromBackgroundSolid extracter{ *scene.solid,
                scene.point_sets, scene.curves, scene.surfaces };
            extracter.extract_points();
            extracter.extract_curves();
            extracter.extract_surfaces();
            const auto count = [&extracter] {
                double triangles{ 0. };
                for( const auto& [id, patches] :
                    extracter.extracted_meshes().surfaces )
                {
                    for( const auto& [polygon, patch] : patches )
                    {
                        triangles += patch.mesh->nb_polygons();
                    }
                }
                return triangles;
            };
            // Sums the triangles of every patch of every extracted surface.
            before = count();
            // Reset just before the timed call, so the peak reported comes from the simplification
            // and later work.
            bench::reset_peak_rss();
            state.ResumeTiming();
            internal::SurfacePolygonSimplifier::apply( extracter );
            // Recounting after simplification is kept out of the timing.
            state.PauseTiming();
            after = count();
            state.ResumeTiming();
        }
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["triangles_before"] = before;
        state.counters["triangles_after"] = after;
        state.counters["peak_rss_mb"] = bench::peak_rss_mib();
    }

    // 100 cells give 101 x 101 points per surface: 2 x 10,201 = 20,402 points.
    constexpr index_t WAVE_CELLS = 100;

    void BM_split_background_solid( benchmark::State& state )
    {
        const tbb::global_control threads{ tbb::global_control::max_allowed_parallelism,
            static_cast< std::size_t >( state.range( 0 ) ) };
        ExplicitBRepLibrary::initialize();
        double tetrahedra{ 0. };
        double points{ 0. };
        for( auto _ : state )
        {
            internal::ModelerMetric metric;
            for( index_t j = 0; j <= WAVE_CELLS; ++j )
            {
                for( index_t i = 0; i <= WAVE_CELLS; ++i )
                {
                    // u and v run over [0, 10] in steps of 0.1. The first surface is a wave near z
                    // = 0. The second, x = 5 + 0.5 sin v, is an upright sheet with z from -5 to 5
                    // that crosses the first near x = 5.
                    const auto u = 0.1 * i;
                    const auto v = 0.1 * j;
                    metric.add_point( Point< 3 >{
                        { u, v, 0.5 * std::sin( u ) * std::cos( v ) } } );
                    metric.add_point( Point< 3 >{
                        { 5. + 0.5 * std::sin( v ), u, v - 5. } } );
                }
            }
            points = static_cast< double >( metric.points().size() );
            // The metric is built afresh in every iteration, so the field and the solid over the
            // metric grid's bounding box are both timed.
            const auto& field = metric.build();
            const auto solid = internal::create_split_background_solid(
                metric.grid()->grid_bounding_box(), field );
            // The counters keep the sizes from the last iteration.
            tetrahedra = solid->nb_polyhedra();
            benchmark::DoNotOptimize( tetrahedra );
        }
        state.counters["threads"] = static_cast< double >( state.range( 0 ) );
        state.counters["points"] = points;
        state.counters["tetrahedra"] = tetrahedra;
        state.counters["peak_rss_mb"] = bench::peak_rss_mib();
    }
} // namespace

// One iteration per thread count: each run repeats the whole scene build and extraction.
BENCHMARK( BM_simplify_patches )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond )->Iterations( 1 );
BENCHMARK( BM_split_background_solid )->Arg( 1 )->Arg( 8 )->Unit( benchmark::kMillisecond )->Iterations( 1 );
