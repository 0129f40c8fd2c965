/*
 * Tests the surface and curve mergers, which join several input meshes into one: points within a
 * tolerance become one vertex, copies of a polygon or edge fold into one, and elements whose ends
 * collapse are dropped. Small helpers build surfaces and curves from point and index lists, wrap
 * surfaces in a SurfaceMeshMerger using GLOBAL_EPSILON, and relax the surface checks for merged
 * outputs. Each test reads the merger's maps from input elements to merged ones and back
 * (origins), then builds the result with merge() or take_merged() and checks its points, polygons
 * and adjacency. A slow reference merge, written straight from the rules, is compared with the
 * merger on seeded random inputs. Other tests fix the call order: after take_merged or the release
 * call, some queries still answer and others must throw.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/edged_curve_merger.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        using detail::MergeOrigin;
        using Origins = std::vector< MergeOrigin >;
        using Triangles = std::vector< std::array< index_t, 3 > >;

        // z defaults to 0, so most fixtures below lie in the plane z = 0 and only the random test
        // moves points off it.
        Point3D point( double x, double y, double z = 0. )
        {
            return Point3D{ { x, y, z } };
        }

        // Copies the span into a vector so EXPECT_EQ can compare it with an Origins literal and
        // print both sides when they differ.
        Origins to_vector( absl::Span< const MergeOrigin > origins )
        {
            return { origins.begin(), origins.end() };
        }

        // Triangle indices refer to positions in points; each triple becomes one polygon of a new
        // 3D surface.
        std::unique_ptr< TriangulatedSurface3D > surface(
            const std::vector< Point3D >& points, const Triangles& triangles )
        {
            return test::create_triangulated_surface< 3 >( points, triangles );
        }

        std::unique_ptr< EdgedCurve3D > curve( const std::vector< Point3D >& points,
            const std::vector< std::array< index_t, 2 > >& edges )
        {
            // Started here because a curve-only test may build no surface first, and no surface
            // fixture would then have started the library (see the note in
            // NoInputGivesAnEmptySurface).
            test::initialize_surface_meshes();
            auto result = EdgedCurve3D::create();
            auto builder = EdgedCurveBuilder< 3 >::create( *result );
            // Points are created in list order, so the indices in edges name positions in points.
            for( const auto& p : points )
            {
                builder->create_point( p );
            }
            for( const auto& edge : edges )
            {
                builder->create_edge( edge[0], edge[1] );
            }
            return result;
        }

        // The merger takes base SurfaceMesh3D pointers, so the triangulated ones are converted
        // element by element through the vector's range constructor.
        detail::SurfaceMeshMerger< 3 > merger_of(
            const std::vector< const TriangulatedSurface3D* >& surfaces )
        {
            std::vector< const SurfaceMesh3D* > meshes( surfaces.begin(), surfaces.end() );
            return detail::SurfaceMeshMerger< 3 >{ meshes, GLOBAL_EPSILON };
        }

        test::SurfaceCheckOptions merged_surface_options()
        {
            // Starts from the default options; only the three checks below are turned off.
            test::SurfaceCheckOptions options;
            // Inputs are not linked to each other: edges they share stay
            // borders on both sides, and the merged surface may be
            // non-manifold there.
            options.check_complete_adjacency = false;
            options.check_vertex_fans = false;
            options.check_degenerate = false;
            return options;
        }
    } // namespace

    // Two unit squares side by side in two inputs; the second input's copies
    // of the shared vertices are moved by less than the tolerance.
    TEST( SurfaceMeshMerger, NumbersVerticesInFirstOccurrenceOrder )
    {
        // The later assertions show this fixture's vertices 1 and 2 at (1, 0) and (1, 1). The
        // right square's vertices 0 and 3 are offset from them by 1e-7 and 4e-7.
        const auto left = test::square_of_two_triangles< 3 >();
        const auto right = surface( { point( 1, 1e-7 ), point( 2, 0 ), point( 2, 1 ),
                                        point( 1 + 4e-7, 1 ) },
            { { 0, 1, 2 }, { 0, 2, 3 } } );
        const auto merger = merger_of( { left.get(), right.get() } );
        // 4 + 4 input vertices, minus the 2 right-hand copies that fold into left vertices 1 and
        // 2, gives 6.
        ASSERT_EQ( merger.nb_merged_vertices(), 6 );
        // Merged ids follow first occurrence: the left input takes 0 to 3, the right input's
        // copies reuse 1 and 2, and its two new vertices take the next free ids, 4 and 5.
        const std::vector< std::array< index_t, 4 > > expected_vertices{
            { 0, 1, 2, 3 }, { 1, 4, 5, 2 }
        };
        for( index_t mesh = 0; mesh < 2; mesh++ )
        {
            for( index_t v = 0; v < 4; v++ )
            {
                EXPECT_EQ( merger.vertex_in_merged( mesh, v ),
                    expected_vertices[mesh][v] )
                    << "mesh " << mesh << " vertex " << v;
            }
        }
        // Each origin is a (mesh, vertex) pair, and origins are listed in input order, so the left
        // copy comes before the right one.
        EXPECT_EQ( to_vector( merger.vertex_origins( 1 ) ),
            ( Origins{ { 0, 1 }, { 1, 0 } } ) );
        EXPECT_EQ( to_vector( merger.vertex_origins( 2 ) ),
            ( Origins{ { 0, 2 }, { 1, 3 } } ) );
        // Vertex 4 was seen only once, as the right input's vertex 1, so it has a single origin.
        EXPECT_EQ( to_vector( merger.vertex_origins( 4 ) ), ( Origins{ { 1, 1 } } ) );

        const auto merged = merger.merge();
        ASSERT_EQ( merged->nb_vertices(), 6 );
        // A merged vertex stands at its first input point.
        EXPECT_EQ( merged->point( 1 ), point( 1, 0 ) );
        EXPECT_EQ( merged->point( 2 ), point( 1, 1 ) );
        ASSERT_EQ( merged->nb_polygons(), 4 );
        // The right input's {0,1,2} becomes {1,4,5}, and its {0,2,3} becomes {1,5,2}. The local
        // vertex order of each triangle is kept.
        EXPECT_EQ( merged->polygon_vertices( 2 ), ( PolygonVertices{ 1, 4, 5 } ) );
        EXPECT_EQ( merged->polygon_vertices( 3 ), ( PolygonVertices{ 1, 5, 2 } ) );
        // Polygons are numbered in input order too. With two triangles per input, p / 2 is the
        // input and p % 2 the local polygon.
        for( index_t p = 0; p < 4; p++ )
        {
            EXPECT_EQ( merger.polygon_in_merged( p / 2, p % 2 ), p );
            EXPECT_EQ( to_vector( merger.polygon_origins( p ) ),
                ( Origins{ { p / 2, p % 2 } } ) );
        }
        // Inside each input the diagonal stays linked; the shared edge 1-2
        // joins two inputs and stays a border on both sides.
        EXPECT_EQ( merged->polygon_adjacent( { 0, 2 } ), 1 );
        // Edge e of a polygon runs from its vertex e to vertex (e + 1) % 3, the same rule
        // reference_merge uses below.
        EXPECT_EQ( merged->polygon_adjacent( { 1, 0 } ), 0 );
        // Edge 2 of merged polygon 2, {1,4,5}, runs 5 to 1. That is the right input's diagonal, so
        // its neighbour is polygon 3.
        EXPECT_EQ( merged->polygon_adjacent( { 2, 2 } ), 3 );
        EXPECT_TRUE( merged->is_edge_on_border( { 0, 1 } ) );
        EXPECT_TRUE( merged->is_edge_on_border( { 3, 1 } ) );
        // Needs the relaxed options because the shared edge 1-2 is a border on both of its sides.
        EXPECT_TRUE( test::is_valid_triangulated_surface(
            *merged, merged_surface_options() ) );
    }

    // A copy of a triangle, as given, rotated or reversed, folds into the
    // first one, which keeps its orientation and lists both origins.
    TEST( SurfaceMeshMerger, FoldsCopiesOfOnePolygon )
    {
        const std::vector< Point3D > points{ point( 0, 0 ), point( 1, 0 ), point( 0, 1 ) };
        // In order: the triangle as given, rotated, reversed, and reversed and rotated. All four
        // have the same vertex set.
        const Triangles copies{ { 0, 1, 2 }, { 1, 2, 0 }, { 0, 2, 1 }, { 2, 1, 0 } };
        for( const auto& copy : copies )
        {
            // Both inputs are rebuilt on each pass so that every merger starts from fresh
            // surfaces.
            const auto first = surface( points, { { 0, 1, 2 } } );
            const auto second = surface( points, { copy } );
            const auto merger = merger_of( { first.get(), second.get() } );
            const auto merged = merger.merge();
            ASSERT_EQ( merged->nb_polygons(), 1 );
            // The merged triangle keeps the first input's vertex order whatever order the copy
            // used, so it keeps that orientation.
            EXPECT_EQ( merged->polygon_vertices( 0 ), ( PolygonVertices{ 0, 1, 2 } ) );
            EXPECT_EQ( merger.polygon_in_merged( 1, 0 ), 0 );
            EXPECT_EQ( to_vector( merger.polygon_origins( 0 ) ),
                ( Origins{ { 0, 0 }, { 1, 0 } } ) );
        }
    }

    // Two copies of one square fold polygon by polygon and keep their
    // adjacency, because both origins of each merged polygon agree.
    TEST( SurfaceMeshMerger, CopiesOfASurfaceKeepTheirAdjacency )
    {
        const auto first = test::grid_surface< 3 >( 3, 2 );
        // Two identical grids: every vertex and polygon of the second folds into the same-numbered
        // one of the first.
        const auto second = test::grid_surface< 3 >( 3, 2 );
        const auto merger = merger_of( { first.get(), second.get() } );
        const auto merged = merger.merge();
        // Nothing new comes from the second grid, so the count equals the first grid's own count.
        ASSERT_EQ( merged->nb_polygons(), first->nb_polygons() );
        for( index_t p = 0; p < merged->nb_polygons(); p++ )
        {
            EXPECT_EQ( merger.polygon_origins( p ).size(), 2 );
            for( local_index_t e = 0; e < 3; e++ )
            {
                // Merged polygon p is the first grid's polygon p, so the merged links must equal
                // that input's links edge by edge.
                EXPECT_EQ( merged->polygon_adjacent( { p, e } ),
                    first->polygon_adjacent( { p, e } ) );
            }
        }
        // Uses the default, full checks: both origins agree across every edge, so no extra border
        // appears.
        EXPECT_TRUE( test::is_valid_triangulated_surface( *merged ) );
    }

    // When the origins of a merged polygon disagree across an edge (a
    // neighbour in one input, a border in another), the edge is a border,
    // on both sides.
    TEST( SurfaceMeshMerger, DisagreeingOriginsLeaveABorder )
    {
        const auto square = test::square_of_two_triangles< 3 >();
        // This lone triangle is a copy of one of the square's two triangles and folds into it.
        const auto lone = surface( { point( 0, 0 ), point( 1, 0 ), point( 1, 1 ) },
            { { 0, 1, 2 } } );
        const auto merger = merger_of( { square.get(), lone.get() } );
        const auto merged = merger.merge();
        ASSERT_EQ( merged->nb_polygons(), 2 );
        // Polygon 0's edge 2 and polygon 1's edge 0 form the square's diagonal, as the first test
        // shows. The square links it, but the lone triangle sees a border there, so both sides
        // become borders.
        EXPECT_TRUE( merged->is_edge_on_border( { 0, 2 } ) );
        EXPECT_TRUE( merged->is_edge_on_border( { 1, 0 } ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface(
            *merged, merged_surface_options() ) );
    }

    // A triangle whose two vertices lie within the tolerance loses a vertex
    // in the merge: it is dropped and its neighbours see a border there.
    TEST( SurfaceMeshMerger, DropsPolygonsWithARepeatedVertex )
    {
        // Vertices 1 and 2 are 1e-7 apart and merge. Triangle 1, {1,2,3}, then has a repeated
        // vertex.
        const auto strip = surface( { point( 0, 0 ), point( 1, 0 ), point( 1, 1e-7 ),
                                        point( 0, 1 ), point( 2, 0.5 ) },
            { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 4, 3 } } );
        // Checks the input link first, so the border found after the merge comes from the drop and
        // not from the fixture.
        ASSERT_EQ( strip->polygon_adjacent( { 1, 2 } ), 0 );
        const auto merger = merger_of( { strip.get() } );
        // Input vertex 2 folds into merged vertex 1. Input vertices 3 and 4 then shift down to
        // merged ids 2 and 3.
        EXPECT_EQ( merger.vertex_in_merged( 0, 2 ), 1 );
        EXPECT_EQ( to_vector( merger.vertex_origins( 1 ) ),
            ( Origins{ { 0, 1 }, { 0, 2 } } ) );
        EXPECT_EQ( merger.polygon_in_merged( 0, 0 ), 0 );
        // A dropped polygon maps to NO_ID, and the polygons after it take the next free merged
        // ids.
        EXPECT_EQ( merger.polygon_in_merged( 0, 1 ), NO_ID );
        EXPECT_EQ( merger.polygon_in_merged( 0, 2 ), 1 );
        const auto merged = merger.merge();
        ASSERT_EQ( merged->nb_polygons(), 2 );
        // {2,4,3} maps vertex by vertex through 2→1, 4→3, 3→2, giving {1,3,2}.
        EXPECT_EQ( merged->polygon_vertices( 1 ), ( PolygonVertices{ 1, 3, 2 } ) );
        // The two kept triangles share the edge 1-3 but were not neighbours
        // in their input.
        EXPECT_TRUE( merged->is_edge_on_border( { 0, 1 } ) );
        EXPECT_TRUE( merged->is_edge_on_border( { 1, 2 } ) );
    }

    TEST( SurfaceMeshMerger, RefusesBadInputAndBadIndices )
    {
        constexpr double nan = std::numeric_limits< double >::quiet_NaN();
        constexpr double inf = std::numeric_limits< double >::infinity();
        // NaN, +infinity and -infinity are each tried as a coordinate.
        for( const double bad : { nan, inf, -inf } )
        {
            // Surfaces cannot hold such points: the builder refuses them.
            EXPECT_THROW( surface( { point( 0, 0 ), point( 1, bad ), point( 0, 1 ) },
                              { { 0, 1, 2 } } ),
                OpenOrvaneException );
        }
        const auto square = test::square_of_two_triangles< 3 >();
        const std::vector< const SurfaceMesh3D* > meshes{ square.get() };
        // A negative tolerance is refused when the merger is constructed, before any query.
        EXPECT_THROW( ( detail::SurfaceMeshMerger< 3 >{ meshes, -1. } ),
            OpenOrvaneException );
        // A NaN tolerance is refused as well.
        EXPECT_THROW( ( detail::SurfaceMeshMerger< 3 >{ meshes, nan } ),
            OpenOrvaneException );

        // An adjacency that names a polygon past the end cannot be written.
        auto corrupt = test::square_of_two_triangles< 3 >();
        // The builder works on a mutable copy; index 7 is past both polygons of the square.
        EXPECT_THROW( TriangulatedSurfaceBuilder< 3 >::create( *corrupt )
                          ->set_polygon_adjacent( { 0, 0 }, 7 ),
            OpenOrvaneException );

        // One input with four vertices and two polygons, so mesh 1, vertex 4, polygon 2 and merged
        // vertex 4 are all out of range.
        const auto merger = merger_of( { square.get() } );
        EXPECT_THROW( merger.vertex_in_merged( 1, 0 ), OpenOrvaneException );
        EXPECT_THROW( merger.vertex_in_merged( 0, 4 ), OpenOrvaneException );
        EXPECT_THROW( merger.polygon_in_merged( 0, 2 ), OpenOrvaneException );
        // NO_ID as a mesh index is refused like any other index past the end.
        EXPECT_THROW( merger.polygon_in_merged( NO_ID, 0 ), OpenOrvaneException );
        EXPECT_THROW( merger.vertex_origins( 4 ), OpenOrvaneException );
        EXPECT_THROW( merger.polygon_origins( 2 ), OpenOrvaneException );
    }

    // take_merged gives the surface merge() gives and frees the merger's own
    // merged tables: the counts, maps and origins must still answer from
    // what is left, and a later merge() must refuse rather than read freed
    // tables.
    TEST( SurfaceMeshMerger, TakenSurfaceMatchesMergeAndOriginsStay )
    {
        const auto left = test::grid_surface< 3 >( 3, 2 );
        const auto right = test::grid_surface< 3 >( 3, 2 );
        // The reference merger calls only merge(), which leaves its tables in place, so it can
        // answer every query the taken merger is compared on.
        const auto reference = merger_of( { left.get(), right.get() } );
        const auto expected = reference.merge();
        // Not const, because take_merged changes the merger's state.
        auto merger = merger_of( { left.get(), right.get() } );
        const auto taken = merger.take_merged();
        ASSERT_EQ( taken->nb_vertices(), expected->nb_vertices() );
        ASSERT_EQ( taken->nb_polygons(), expected->nb_polygons() );
        for( index_t v = 0; v < taken->nb_vertices(); v++ )
        {
            EXPECT_EQ( taken->point( v ), expected->point( v ) );
            EXPECT_EQ( to_vector( merger.vertex_origins( v ) ),
                to_vector( reference.vertex_origins( v ) ) );
        }
        for( index_t p = 0; p < taken->nb_polygons(); p++ )
        {
            EXPECT_EQ( taken->polygon_vertices( p ), expected->polygon_vertices( p ) );
            EXPECT_EQ( to_vector( merger.polygon_origins( p ) ),
                to_vector( reference.polygon_origins( p ) ) );
            for( local_index_t e = 0; e < 3; e++ )
            {
                EXPECT_EQ( taken->polygon_adjacent( { p, e } ),
                    expected->polygon_adjacent( { p, e } ) );
            }
        }
        EXPECT_EQ( merger.nb_merged_vertices(), reference.nb_merged_vertices() );
        EXPECT_EQ( merger.nb_merged_polygons(), reference.nb_merged_polygons() );
        // The input-to-merged maps must still answer after the take, and give the same ids as a
        // merger that was never taken from.
        EXPECT_EQ( merger.vertex_in_merged( 1, 0 ), reference.vertex_in_merged( 1, 0 ) );
        EXPECT_EQ( merger.polygon_in_merged( 1, 0 ), reference.polygon_in_merged( 1, 0 ) );
        // The range check on merged ids still uses the kept count after the merged tables are
        // freed.
        EXPECT_THROW( merger.vertex_origins( taken->nb_vertices() ), OpenOrvaneException );
        // merge() after take_merged throws instead of building from freed tables.
        EXPECT_THROW( static_cast< void >( merger.merge() ), OpenOrvaneException );
    }

    // A merger that skips the adjacencies must still merge the vertices and
    // polygons as the default one does, give them as flat tables equal to
    // the merged surface's, and make a surface without any link.
    TEST( SurfaceMeshMerger, SkippedAdjacencyKeepsTheMergeAndGivesFlatTables )
    {
        const auto left = test::grid_surface< 3 >( 3, 2 );
        const auto copy = test::grid_surface< 3 >( 3, 2 );
        // The square joins two grids; the default merge of these inputs links at least one edge,
        // which the linked flag below confirms.
        const auto square = test::square_of_two_triangles< 3 >();
        const std::vector< const SurfaceMesh3D* > meshes{ left.get(), copy.get(), square.get() };
        const detail::SurfaceMeshMerger< 3 > reference{ meshes, GLOBAL_EPSILON };
        const auto expected = reference.merge();
        // The third argument selects the mode that builds no adjacency. The default mode, used by
        // reference, computes it.
        detail::SurfaceMeshMerger< 3 > merger{ meshes, GLOBAL_EPSILON,
            detail::MergedAdjacency::skipped };
        // Flat copies of the merged vertices and triangles, read before any take, in the same
        // numbering merge() uses.
        const auto points = merger.merged_points();
        const auto triangles = merger.merged_triangles();
        ASSERT_EQ( points.size(), expected->nb_vertices() );
        ASSERT_EQ( triangles.size(), expected->nb_polygons() );
        for( index_t v = 0; v < expected->nb_vertices(); v++ )
        {
            EXPECT_EQ( points[v], expected->point( v ) );
            EXPECT_EQ( to_vector( merger.vertex_origins( v ) ),
                to_vector( reference.vertex_origins( v ) ) );
        }
        // Records whether the default merge links any edge at all, so the EXPECT_FALSE checks
        // below cannot pass trivially on an unlinked surface.
        bool linked{ false };
        const auto merged = merger.merge();
        for( index_t p = 0; p < expected->nb_polygons(); p++ )
        {
            EXPECT_EQ( ( PolygonVertices{ triangles[p][0], triangles[p][1], triangles[p][2] } ),
                expected->polygon_vertices( p ) );
            EXPECT_EQ( merged->polygon_vertices( p ), expected->polygon_vertices( p ) );
            EXPECT_EQ( to_vector( merger.polygon_origins( p ) ),
                to_vector( reference.polygon_origins( p ) ) );
            for( local_index_t e = 0; e < 3; e++ )
            {
                // An empty adjacency, read as false, means a border. The skipped mode must give
                // one on every edge.
                EXPECT_FALSE( merged->polygon_adjacent( { p, e } ) );
                linked = linked || expected->polygon_adjacent( { p, e } );
            }
        }
        EXPECT_TRUE( linked );
        // Taking the merged surface frees the tables the flat queries read, so both must throw
        // afterwards.
        static_cast< void >( merger.take_merged() );
        EXPECT_THROW( static_cast< void >( merger.merged_points() ), OpenOrvaneException );
        EXPECT_THROW( static_cast< void >( merger.merged_triangles() ), OpenOrvaneException );
    }

    // After the release, the polygon origins and the vertex map must still
    // answer as before, and the two released queries refuse rather than read
    // freed tables.
    TEST( SurfaceMeshMerger, ReleasedVertexOriginsAndPolygonMapRefuse )
    {
        const auto left = test::grid_surface< 3 >( 3, 2 );
        const auto right = test::grid_surface< 3 >( 3, 2 );
        const auto reference = merger_of( { left.get(), right.get() } );
        auto merger = merger_of( { left.get(), right.get() } );
        const auto taken = merger.take_merged();
        // Called after take_merged. It frees the merged-to-input vertex origins and the
        // input-to-merged polygon map, and keeps the other two maps.
        merger.release_vertex_origins_and_polygon_map();
        for( index_t p = 0; p < taken->nb_polygons(); p++ )
        {
            EXPECT_EQ( to_vector( merger.polygon_origins( p ) ),
                to_vector( reference.polygon_origins( p ) ) );
        }
        for( index_t v = 0; v < left->nb_vertices(); v++ )
        {
            // Checks every vertex of input 1, the grid whose vertices all fold into the first
            // grid's.
            EXPECT_EQ( merger.vertex_in_merged( 1, v ), reference.vertex_in_merged( 1, v ) );
        }
        EXPECT_EQ( merger.nb_merged_vertices(), reference.nb_merged_vertices() );
        // The two freed queries throw even for index 0, which is in range.
        EXPECT_THROW( static_cast< void >( merger.vertex_origins( 0 ) ), OpenOrvaneException );
        EXPECT_THROW(
            static_cast< void >( merger.polygon_in_merged( 0, 0 ) ), OpenOrvaneException );
    }

    TEST( SurfaceMeshMerger, NoInputGivesAnEmptySurface )
    {
        // No input surface creates the meshes that would start the library.
        test::initialize_surface_meshes();
        // An empty list of surfaces is valid: the result has no vertices and no polygons.
        const auto merger = merger_of( {} );
        const auto merged = merger.merge();
        EXPECT_EQ( merged->nb_vertices(), 0 );
        EXPECT_EQ( merged->nb_polygons(), 0 );
    }

    namespace
    {
        /// The merge computed the slow way, straight from the rules.
        struct ReferenceMerge
        {
            // One entry per input vertex, inputs concatenated in order, giving its merged id.
            std::vector< index_t > vertex_in_merged;
            // For each merged vertex, the first input point that created it.
            std::vector< Point3D > points;
            // One entry per input polygon, concatenated like vertex_in_merged. NO_ID marks a
            // polygon that collapsed.
            std::vector< index_t > polygon_in_merged;
            // Merged triangles in the vertex order of their first origin.
            Triangles polygons;
            // The (mesh, polygon) origins of each merged polygon, in input order.
            std::vector< Origins > polygon_origins;
            // Three entries per merged polygon: index 3 * p + e holds the neighbour across edge e,
            // or NO_ID for a border.
            std::vector< index_t > adjacents;
        };

        // Works in three passes. Points are clustered greedily in input order, triangles are
        // folded by sorted vertex set, and each merged edge is linked only when every origin and
        // the neighbour agree. Every step is a linear scan, so it suits only the small random
        // inputs below.
        ReferenceMerge reference_merge(
            const std::vector< std::unique_ptr< TriangulatedSurface3D > >& inputs )
        {
            ReferenceMerge result;
            // Both offset lists start at 0 and gain one entry per input, so offsets[m] is the
            // first global index of input m in the concatenated tables.
            std::vector< index_t > vertex_offsets{ 0 };
            std::vector< index_t > polygon_offsets{ 0 };
            std::vector< Point3D > all_points;
            for( const auto& input : inputs )
            {
                for( index_t v = 0; v < input->nb_vertices(); v++ )
                {
                    all_points.push_back( input->point( v ) );
                }
                vertex_offsets.push_back( static_cast< index_t >( all_points.size() ) );
                polygon_offsets.push_back( polygon_offsets.back() + input->nb_polygons() );
            }
            // Global index of the first point of each merged vertex. A point joins the first
            // representative within the tolerance, not the nearest one. Example: in the first
            // test, (1, 1e-7) joins the representative at (1, 0).
            std::vector< index_t > representatives;
            for( const auto& p : all_points )
            {
                auto merged = NO_ID;
                for( index_t r = 0; r < representatives.size(); r++ )
                {
                    const auto& q = all_points[representatives[r]];
                    double d2 = 0;
                    for( local_index_t c = 0; c < 3; c++ )
                    {
                        d2 += ( p.value( c ) - q.value( c ) ) * ( p.value( c ) - q.value( c ) );
                    }
                    // The comparison is inclusive: a point exactly at the tolerance still merges.
                    if( std::sqrt( d2 ) <= GLOBAL_EPSILON )
                    {
                        merged = r;
                        break;
                    }
                }
                if( merged == NO_ID )
                {
                    merged = static_cast< index_t >( representatives.size() );
                    // vertex_in_merged has one entry per earlier point, so its size is p's own
                    // index in all_points.
                    representatives.push_back(
                        static_cast< index_t >( result.vertex_in_merged.size() ) );
                    result.points.push_back( p );
                }
                result.vertex_in_merged.push_back( merged );
            }
            // Maps polygon p of input m to merged vertex ids by shifting its local vertex ids by
            // input m's vertex offset.
            const auto triple_of = [&]( index_t m, index_t p ) {
                std::array< index_t, 3 > triple;
                for( local_index_t v = 0; v < 3; v++ )
                {
                    triple[v] = result.vertex_in_merged[vertex_offsets[m]
                                                        + inputs[m]->polygon_vertex( { p, v } )];
                }
                return triple;
            };
            for( index_t m = 0; m < inputs.size(); m++ )
            {
                for( index_t p = 0; p < inputs[m]->nb_polygons(); p++ )
                {
                    const auto triple = triple_of( m, p );
                    auto key = triple;
                    // After sorting, any repeated vertex sits next to its copy, so two comparisons
                    // find every collapsed triangle.
                    std::sort( key.begin(), key.end() );
                    if( key[0] == key[1] || key[1] == key[2] )
                    {
                        result.polygon_in_merged.push_back( NO_ID );
                        continue;
                    }
                    auto merged = NO_ID;
                    // Comparing sorted keys makes rotated and reversed copies match. Keys are
                    // stored only when unmatched, so at most one polygon matches.
                    for( index_t q = 0; q < result.polygons.size(); q++ )
                    {
                        auto other = result.polygons[q];
                        std::sort( other.begin(), other.end() );
                        if( other == key )
                        {
                            merged = q;
                        }
                    }
                    if( merged == NO_ID )
                    {
                        merged = static_cast< index_t >( result.polygons.size() );
                        // The first origin's vertex order is stored, so it decides the merged
                        // orientation.
                        result.polygons.push_back( triple );
                        result.polygon_origins.emplace_back();
                    }
                    result.polygon_in_merged.push_back( merged );
                    result.polygon_origins[merged].push_back( { m, p } );
                }
            }
            // The neighbour each origin sees across each merged edge; the
            // edge is linked when all agree and the neighbour agrees back.
            const auto has_pair = [&]( index_t merged, index_t a, index_t b ) {
                // True when merged triangle t has the undirected edge a-b on any of its three
                // sides.
                const auto& t = result.polygons[merged];
                for( local_index_t e = 0; e < 3; e++ )
                {
                    if( std::min( t[e], t[( e + 1 ) % 3] ) == std::min( a, b )
                        && std::max( t[e], t[( e + 1 ) % 3] ) == std::max( a, b ) )
                    {
                        return true;
                    }
                }
                return false;
            };
            // Each origin has the same vertex set as the merged triangle, so it meets edge a-b
            // exactly once and adds one entry to seen. Example: in DisagreeingOriginsLeaveABorder
            // the square's origin sees polygon 1 across the diagonal and the lone triangle sees
            // NO_ID, so the result is NO_ID.
            const auto agreed = [&]( index_t merged, index_t a, index_t b ) {
                std::vector< index_t > seen;
                for( const auto& [m, p] : result.polygon_origins[merged] )
                {
                    const auto triple = triple_of( m, p );
                    for( local_index_t k = 0; k < 3; k++ )
                    {
                        if( std::min( triple[k], triple[( k + 1 ) % 3] ) != std::min( a, b )
                            || std::max( triple[k], triple[( k + 1 ) % 3] )
                                   != std::max( a, b ) )
                        {
                            continue;
                        }
                        auto neighbour = NO_ID;
                        if( const auto adjacent = inputs[m]->polygon_adjacent( { p, k } ) )
                        {
                            // polygon_offsets[m] + adjacent indexes the concatenated
                            // polygon_in_merged, which gives NO_ID when the neighbour collapsed.
                            neighbour = result.polygon_in_merged[polygon_offsets[m]
                                                                 + adjacent.value()];
                            // A neighbour that folded into this same polygon, or one that lacks
                            // edge a-b after merging, counts as a border.
                            if( neighbour == merged
                                || ( neighbour != NO_ID && !has_pair( neighbour, a, b ) ) )
                            {
                                neighbour = NO_ID;
                            }
                        }
                        seen.push_back( neighbour );
                    }
                }
                // One shared answer from every origin wins; any disagreement gives a border.
                return std::all_of( seen.begin(), seen.end(),
                           [&]( index_t n ) { return n == seen.front(); } )
                           ? seen.front()
                           : NO_ID;
            };
            for( index_t merged = 0; merged < result.polygons.size(); merged++ )
            {
                const auto& t = result.polygons[merged];
                for( local_index_t e = 0; e < 3; e++ )
                {
                    const auto a = t[e];
                    const auto b = t[( e + 1 ) % 3];
                    const auto neighbour = agreed( merged, a, b );
                    // A link needs both sides: the neighbour's own agreed answer across a-b must
                    // point back, otherwise the edge is a border on this side.
                    result.adjacents.push_back(
                        neighbour != NO_ID && agreed( neighbour, a, b ) == merged
                            ? neighbour
                            : NO_ID );
                }
            }
            return result;
        }
    } // namespace

    // Random inputs on a coarse lattice, with copies of lattice points moved
    // by less than half the tolerance: shared vertices within and across
    // inputs, copied and reversed triangles, collapsed triangles.
    TEST( SurfaceMeshMerger, MatchesTheRulesOnRandomInputs )
    {
        // Fixed seeds make every case reproducible; the seed is reported through SCOPED_TRACE when
        // a check fails.
        for( unsigned seed = 1; seed <= 40; seed++ )
        {
            std::mt19937 random{ seed };
            // Coordinates 0 to 2 on each of two axes give only nine lattice positions, so points
            // in one input and across inputs often share a position once jitter is ignored.
            std::uniform_int_distribution< int > lattice{ 0, 2 };
            std::uniform_real_distribution< double > jitter{ -2e-7, 2e-7 };
            std::vector< std::unique_ptr< TriangulatedSurface3D > > inputs;
            // Gives 1 to 3 inputs, cycling with the seed.
            const auto nb_inputs = 1 + seed % 3;
            for( unsigned m = 0; m < nb_inputs; m++ )
            {
                std::vector< Point3D > points;
                // Gives 4 to 11 points per input.
                const auto nb_points = 4 + random() % 8;
                for( unsigned v = 0; v < nb_points; v++ )
                {
                    points.push_back( point( lattice( random ) + jitter( random ),
                        lattice( random ) + jitter( random ), jitter( random ) ) );
                }
                Triangles triangles;
                // Gives 2 to 13 triangles per input; with so few points, repeated and reversed
                // triangles are common.
                const auto nb_triangles = 2 + random() % 12;
                for( unsigned t = 0; t < nb_triangles; t++ )
                {
                    std::array< index_t, 3 > triangle;
                    // Redraws until the three input indices differ, so a triangle can collapse
                    // only because the merge fuses two of its points.
                    do
                    {
                        for( auto& v : triangle )
                        {
                            v = static_cast< index_t >( random() % nb_points );
                        }
                    } while( triangle[0] == triangle[1] || triangle[1] == triangle[2]
                             || triangle[0] == triangle[2] );
                    triangles.push_back( triangle );
                }
                inputs.push_back( surface( points, triangles ) );
            }
            std::vector< const TriangulatedSurface3D* > pointers;
            for( const auto& input : inputs )
            {
                pointers.push_back( input.get() );
            }
            const auto merger = merger_of( pointers );
            const auto merged = merger.merge();
            const auto expected = reference_merge( inputs );
            SCOPED_TRACE( ::testing::Message() << "seed " << seed );

            ASSERT_EQ( merged->nb_vertices(), expected.points.size() );
            for( index_t v = 0; v < merged->nb_vertices(); v++ )
            {
                EXPECT_EQ( merged->point( v ), expected.points[v] );
            }
            // Running counters walk the reference's concatenated tables in the same input order as
            // the loops below.
            index_t vertex{ 0 };
            index_t polygon{ 0 };
            for( index_t m = 0; m < nb_inputs; m++ )
            {
                for( index_t v = 0; v < inputs[m]->nb_vertices(); v++ )
                {
                    const auto in_merged = merger.vertex_in_merged( m, v );
                    EXPECT_EQ( in_merged, expected.vertex_in_merged[vertex++] );
                    // Only membership is checked here; the order of vertex origins is not compared
                    // with the reference.
                    const auto origins = to_vector( merger.vertex_origins( in_merged ) );
                    EXPECT_NE( std::find( origins.begin(), origins.end(), MergeOrigin{ m, v } ),
                        origins.end() );
                }
                for( index_t p = 0; p < inputs[m]->nb_polygons(); p++ )
                {
                    EXPECT_EQ( merger.polygon_in_merged( m, p ),
                        expected.polygon_in_merged[polygon++] );
                }
            }
            ASSERT_EQ( merged->nb_polygons(), expected.polygons.size() );
            for( index_t p = 0; p < merged->nb_polygons(); p++ )
            {
                const auto& t = expected.polygons[p];
                EXPECT_EQ( merged->polygon_vertices( p ),
                    ( PolygonVertices{ t[0], t[1], t[2] } ) );
                EXPECT_EQ( to_vector( merger.polygon_origins( p ) ),
                    expected.polygon_origins[p] );
                for( local_index_t e = 0; e < 3; e++ )
                {
                    // value_or turns a border into NO_ID so it compares with the reference's
                    // encoding.
                    EXPECT_EQ( merged->polygon_adjacent( { p, e } ).value_or( NO_ID ),
                        expected.adjacents[3 * p + e] )
                        << "polygon " << p << " edge " << int{ e };
                }
            }
            // The options are built by a lambda that is called at once.
            EXPECT_TRUE( test::is_valid_triangulated_surface( *merged, [] {
                auto options = merged_surface_options();
                // Random triangles may run a shared edge the same way.
                options.check_orientation = false;
                return options;
            }() ) );
        }
    }

    TEST( EdgedCurveMerger, MergesFoldsAndDropsEdges )
    {
        // Edge 2 collapses (its ends lie within the tolerance); the second
        // curve repeats edge 0 reversed and adds one edge.
        const auto first = curve(
            { point( 0, 0 ), point( 1, 0 ), point( 2, 0 ), point( 2, 1e-7 ) },
            { { 0, 1 }, { 1, 2 }, { 2, 3 } } );
        const auto second = curve( { point( 1, 0 ), point( 0, 0 ), point( 0, 1 ) },
            { { 0, 1 }, { 1, 2 } } );
        const std::vector< const EdgedCurve3D* > curves{ first.get(), second.get() };
        const detail::EdgedCurveMerger< 3 > merger{ curves, GLOBAL_EPSILON };
        // The first curve's 4 points become 3, since point 3 folds into point 2. The second adds
        // only (0, 1), so 3 + 1 = 4.
        EXPECT_EQ( merger.nb_merged_vertices(), 4 );
        EXPECT_EQ( merger.vertex_in_merged( 0, 3 ), 2 );
        EXPECT_EQ( merger.vertex_in_merged( 1, 0 ), 1 );
        EXPECT_EQ( merger.vertex_in_merged( 1, 2 ), 3 );
        EXPECT_EQ( to_vector( merger.vertex_origins( 0 ) ),
            ( Origins{ { 0, 0 }, { 1, 1 } } ) );
        // Each row is (curve, edge, expected merged edge).
        const std::vector< std::array< index_t, 3 > > in_merged{
            { 0, 0, 0 }, { 0, 1, 1 }, { 0, 2, NO_ID }, { 1, 0, 0 }, { 1, 1, 2 }
        };
        // The collapsed edge 2 maps to NO_ID. The second curve's edge 0 is edge 0 reversed, and
        // its edge 1, from (0, 0) to (0, 1), becomes merged edge 2.
        for( const auto& [mesh, edge, expected] : in_merged )
        {
            EXPECT_EQ( merger.edge_in_merged( mesh, edge ), expected )
                << "mesh " << mesh << " edge " << edge;
        }
        EXPECT_EQ( to_vector( merger.edge_origins( 0 ) ),
            ( Origins{ { 0, 0 }, { 1, 0 } } ) );
        const auto merged = merger.merge();
        ASSERT_EQ( merged->nb_edges(), 3 );
        EXPECT_EQ( merged->edge_vertices( 0 ), ( EdgeVertices{ 0, 1 } ) );
        // Merged edge 2 keeps the second curve's direction, running from merged vertex 0 to the
        // new vertex 3.
        EXPECT_EQ( merged->edge_vertices( 2 ), ( EdgeVertices{ 0, 3 } ) );
        // The merged vertex stays at its first input point, (2, 0), not at (2, 1e-7).
        EXPECT_EQ( merged->point( 2 ), point( 2, 0 ) );
        EXPECT_TRUE( test::is_valid_graph( *merged ) );
    }

    TEST( EdgedCurveMerger, RefusesBadInputAndBadIndices )
    {
        // Curves cannot hold a NaN point: the builder refuses it.
        EXPECT_THROW(
            curve( { point( 0, 0 ), point( std::numeric_limits< double >::quiet_NaN(), 0 ) },
                { { 0, 1 } } ),
            OpenOrvaneException );

        // A one-point curve; the builder then adds an edge with no vertices given, and the
        // merger's constructor must refuse it.
        auto unset = curve( { point( 0, 0 ) }, {} );
        EdgedCurveBuilder< 3 >::create( *unset )->create_edge();
        const std::vector< const EdgedCurve3D* > unset_curves{ unset.get() };
        EXPECT_THROW( ( detail::EdgedCurveMerger< 3 >{ unset_curves, GLOBAL_EPSILON } ),
            OpenOrvaneException );

        const auto line = test::polyline< 3 >( 2 );
        const std::vector< const EdgedCurve3D* > curves{ line.get() };
        const detail::EdgedCurveMerger< 3 > merger{ curves, GLOBAL_EPSILON };
        // Every query is refused outside its range. Curve 1 does not exist, and edge 2 and merged
        // vertex 3 are past the ends this polyline has.
        EXPECT_THROW( merger.edge_in_merged( 0, 2 ), OpenOrvaneException );
        EXPECT_THROW( merger.vertex_in_merged( 1, 0 ), OpenOrvaneException );
        EXPECT_THROW( merger.edge_origins( 2 ), OpenOrvaneException );
        EXPECT_THROW( merger.vertex_origins( 3 ), OpenOrvaneException );
    }
} // namespace orvane
