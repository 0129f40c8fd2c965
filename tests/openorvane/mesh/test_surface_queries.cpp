/*
 * Exercises the query side of triangulated surfaces on small fixtures, and builder edits that are
 * applied straight to the surface they were created on, so later queries see them. The areas
 * covered are local vertex and edge numbering, adjacency and borders, vertex fans, border walks,
 * edge lookups and geometry. Two helpers back the fan tests. One collects the polygons around a
 * vertex and checks each corner. The other tells whether two triangles share an edge.
 */
#include <algorithm>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        // Gathers the polygon ids in the order the fan walk meets them; the check inside also
        // makes every caller verify that each returned corner really points at the vertex.
        std::vector< index_t > fan_polygons( const SurfaceMesh< 3 >& surface, index_t vertex )
        {
            std::vector< index_t > polygons;
            for( const auto& corner : surface.polygons_around_vertex( vertex ) )
            {
                EXPECT_EQ( surface.polygon_vertex( corner ), vertex );
                polygons.push_back( corner.polygon_id );
            }
            return polygons;
        }

        // Only the three local edges of a triangle are tried; a border edge yields an empty
        // adjacency, which never compares equal to q, so borders never count as a match.
        bool are_adjacent( const SurfaceMesh< 3 >& surface, index_t p, index_t q )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                if( surface.polygon_adjacent( { p, e } ) == q )
                {
                    return true;
                }
            }
            return false;
        }
    } // namespace

    TEST( SurfaceFixtures, AreValid )
    {
        EXPECT_TRUE( test::is_valid_triangulated_surface(
            *test::square_of_two_triangles< 3 >() ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface(
            *test::square_of_two_triangles< 2 >() ) );
        EXPECT_TRUE(
            test::is_valid_triangulated_surface( *test::triangle_fan< 3 >( 6, true ) ) );
        EXPECT_TRUE(
            test::is_valid_triangulated_surface( *test::triangle_fan< 2 >( 4, false ) ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *test::triangle_strip< 3 >( 5 ) ) );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *test::grid_surface< 2 >( 4, 3 ) ) );
        // The bowtie passes only with the vertex-fan check turned off, since its shared vertex has
        // two corners that the fan walk cannot join; under the default options it fails.
        test::SurfaceCheckOptions non_manifold;
        non_manifold.check_vertex_fans = false;
        EXPECT_TRUE(
            test::is_valid_triangulated_surface( *test::bowtie< 3 >(), non_manifold ) );
        EXPECT_FALSE( test::is_valid_triangulated_surface( *test::bowtie< 3 >() ) );
    }

    TEST( SurfaceQueries, LocalNumbering )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        // Triangle 1 is (0, 2, 3).
        EXPECT_EQ( surface->polygon_edge_vertices( { 1, 0 } ), ( EdgeVertices{ 0, 2 } ) );
        EXPECT_EQ( surface->polygon_edge_vertices( { 1, 2 } ), ( EdgeVertices{ 3, 0 } ) );
        // Edge 1 of (0, 2, 3) is (2, 3), so its end 1 is vertex 3.
        EXPECT_EQ( surface->polygon_edge_vertex( { 1, 1 }, 1 ), 3 );
        // Local indices wrap modulo 3, so the vertex after local 2 is local 0, and the edge before
        // edge 0 is edge 2.
        EXPECT_EQ( surface->next_polygon_vertex( { 1, 2 } ), PolygonVertex( 1, 0 ) );
        // The previous vertex of an edge is the vertex opposite it.
        EXPECT_EQ( surface->polygon_vertex( surface->previous_polygon_vertex( { 1, 0 } ) ), 3 );
        EXPECT_EQ( surface->previous_polygon_edge( { 1, 0 } ), PolygonEdge( 1, 2 ) );
        EXPECT_EQ( surface->next_polygon_edge( { 1, 2 } ), PolygonEdge( 1, 0 ) );
        // The look-up gives an optional local index, which is empty when the vertex is not a
        // corner of the polygon.
        EXPECT_EQ( surface->vertex_in_polygon( 1, 3 ), local_index_t{ 2 } );
        EXPECT_FALSE( surface->vertex_in_polygon( 1, 1 ) );
        EXPECT_EQ( surface->nb_polygon_vertices( 0 ), 3 );
        EXPECT_EQ( PolygonEdge{}, PolygonEdge( NO_ID, NO_LID ) );
    }

    TEST( SurfaceQueries, AdjacencyAndBorder )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        // Edge 2 of triangle 0 is (2, 0) and edge 0 of triangle 1 is (0, 2). This is the diagonal,
        // used in opposite directions, so each side names the other.
        EXPECT_EQ( surface->polygon_adjacent( { 0, 2 } ), index_t{ 1 } );
        EXPECT_EQ( surface->polygon_adjacent_edge( { 0, 2 } ), PolygonEdge( 1, 0 ) );
        EXPECT_EQ( surface->polygon_adjacent_edge( { 1, 0 } ), PolygonEdge( 0, 2 ) );
        // Edge 0 of triangle 0 is (0, 1), an outer side of the square, so there is neither an
        // adjacent polygon nor an adjacent edge.
        EXPECT_FALSE( surface->polygon_adjacent( { 0, 0 } ) );
        EXPECT_FALSE( surface->polygon_adjacent_edge( { 0, 0 } ) );
        EXPECT_TRUE( surface->is_edge_on_border( { 0, 1 } ) );
        EXPECT_FALSE( surface->is_edge_on_border( { 1, 0 } ) );
        for( index_t v = 0; v < 4; v++ )
        {
            EXPECT_TRUE( surface->is_vertex_on_border( v ) );
        }
        const auto fan = test::triangle_fan< 3 >( 6, true );
        // In the closed fan, the centre vertex 0 is surrounded on all sides, while rim vertex 1 is
        // on the border.
        EXPECT_FALSE( fan->is_vertex_on_border( 0 ) );
        EXPECT_TRUE( fan->is_vertex_on_border( 1 ) );
        // The three neighbours in one call, NO_ID on the border.
        for( const auto* mesh : { surface.get(), fan.get() } )
        {
            for( index_t p = 0; p < mesh->nb_polygons(); p++ )
            {
                // All three neighbours come in one call, and each entry must match the single-edge
                // query with NO_ID put in for an empty result.
                const auto across = mesh->polygon_adjacents( p );
                for( local_index_t e = 0; e < 3; e++ )
                {
                    EXPECT_EQ( across[e], mesh->polygon_adjacent( { p, e } ).value_or( NO_ID ) )
                        << p << " " << static_cast< int >( e );
                }
            }
        }
        EXPECT_EQ( surface->polygon_adjacents( 0 )[0], NO_ID );
    }

    TEST( SurfaceQueries, AdjacencySettersWriteOneDirection )
    {
        // The trailing false leaves adjacencies uncomputed, so the shared diagonal starts out as a
        // border on both sides.
        const auto surface = test::create_triangulated_surface< 3 >(
            { test::planar_point< 3 >( 0, 0 ), test::planar_point< 3 >( 1, 0 ),
                test::planar_point< 3 >( 1, 1 ), test::planar_point< 3 >( 0, 1 ) },
            { { 0, 1, 2 }, { 0, 2, 3 } }, false );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        EXPECT_FALSE( surface->polygon_adjacent( { 0, 2 } ) );
        builder->set_polygon_adjacent( { 0, 2 }, 1 );
        EXPECT_EQ( surface->polygon_adjacent( { 0, 2 } ), index_t{ 1 } );
        // Setting edge (0, 2) wrote only that side; the matching edge of triangle 1 is still
        // empty.
        EXPECT_FALSE( surface->polygon_adjacent( { 1, 0 } ) );
        builder->set_polygon_adjacent( { 1, 0 }, 0 );
        // Unsetting one side leaves the other untouched, so the two sides can disagree until both
        // are written.
        builder->unset_polygon_adjacent( { 0, 2 } );
        EXPECT_FALSE( surface->polygon_adjacent( { 0, 2 } ) );
        EXPECT_EQ( surface->polygon_adjacent( { 1, 0 } ), index_t{ 0 } );
        // Passing NO_ID acts as an unset.
        builder->set_polygon_adjacent( { 1, 0 }, NO_ID );
        EXPECT_FALSE( surface->polygon_adjacent( { 1, 0 } ) );
    }

    TEST( SurfaceQueries, ComputeAdjacenciesLinksOnlyOppositePairs )
    {
        struct Case
        {
            const char* name;
            std::vector< std::array< index_t, 3 > > triangles;
            // The polygon across edge 0 of each triangle (NO_ID: border).
            std::vector< index_t > across_edge0;
        };
        // Edge 0 of every triangle is (0, 1) or (1, 0). Only two uses of it in opposite directions
        // are linked. Same-direction uses, and three or four uses, stay borders, even when the
        // four uses hold two opposite pairs.
        const std::vector< Case > cases{
            { "opposite directions", { { 0, 1, 2 }, { 1, 0, 3 } }, { 1, 0 } },
            { "same direction", { { 0, 1, 2 }, { 0, 1, 3 } }, { NO_ID, NO_ID } },
            { "three uses", { { 0, 1, 2 }, { 1, 0, 3 }, { 0, 1, 4 } },
                { NO_ID, NO_ID, NO_ID } },
            { "four uses", { { 0, 1, 2 }, { 1, 0, 3 }, { 0, 1, 4 }, { 1, 0, 2 } },
                { NO_ID, NO_ID, NO_ID, NO_ID } },
        };
        std::vector< Point< 3 > > points;
        for( index_t i = 0; i < 5; i++ )
        {
            // x alternates between 0 and 1, y is i / 2 and z is i, so point 3 is (1, 1, 3).
            points.push_back( Point< 3 >{ { double( i % 2 ), double( i / 2 ), double( i ) } } );
        }
        for( const auto& test_case : cases )
        {
            // Without the false flag, adjacencies are computed when the surface is built, so the
            // expectations hold at once.
            const auto surface =
                test::create_triangulated_surface< 3 >( points, test_case.triangles );
            for( index_t p = 0; p < surface->nb_polygons(); p++ )
            {
                EXPECT_EQ( surface->polygon_adjacent( { p, 0 } ).value_or( NO_ID ),
                    test_case.across_edge0[p] )
                    << test_case.name << ", polygon " << p;
            }
            // Recomputing for every listed polygon gives the same answer.
            std::vector< index_t > all( surface->nb_polygons() );
            // iota fills 0..n-1, so the listed recomputation covers every polygon.
            std::iota( all.begin(), all.end(), index_t{ 0 } );
            TriangulatedSurfaceBuilder< 3 >::create( *surface )->compute_polygon_adjacencies( all );
            for( index_t p = 0; p < surface->nb_polygons(); p++ )
            {
                EXPECT_EQ( surface->polygon_adjacent( { p, 0 } ).value_or( NO_ID ),
                    test_case.across_edge0[p] )
                    << test_case.name << ", listed, polygon " << p;
            }
        }
    }

    TEST( SurfaceQueries, ComputeAdjacenciesOfListedPolygons )
    {
        const auto surface = test::triangle_fan< 3 >( 6, true );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // Cut triangle 2 off on both sides of its edges (one-way unsets).
        for( local_index_t e = 0; e < 3; e++ )
        {
            // These one-way unsets clear triangle 2's own sides only.
            builder->unset_polygon_adjacent( { 2, e } );
        }
        // Triangle i is (0, i + 1, i + 2): the neighbours of triangle 2 point
        // to it across their edges (3, 0) and (0, 4).
        builder->unset_polygon_adjacent( { 1, 2 } );
        // Triangle 1 = (0, 2, 3) faces triangle 2 through its edge 2 (3, 0), and triangle 3 = (0,
        // 4, 5) through its edge 0 (0, 4); both are cleared here.
        builder->unset_polygon_adjacent( { 3, 0 } );
        EXPECT_FALSE( test::is_valid_triangulated_surface( *surface ) );
        const std::array< index_t, 1 > listed{ 2 };
        // Listing only triangle 2 relinks it in both directions, as the check that triangle 3 now
        // points back to 2 shows.
        builder->compute_polygon_adjacencies( listed );
        EXPECT_TRUE( test::is_valid_triangulated_surface( *surface ) );
        EXPECT_EQ( surface->polygon_adjacent( { 2, 0 } ), index_t{ 1 } );
        EXPECT_EQ( surface->polygon_adjacent( { 3, 0 } ), index_t{ 2 } );
    }

    TEST( SurfaceQueries, FanOfInteriorVertexTurnsOnce )
    {
        // Vertex 0 of the closed fan was associated with its last triangle,
        // 5 = (0, 6, 1); the walk crosses the edge that starts at the vertex
        // first: (0, 6) leads to triangle 4.
        const auto fan = test::triangle_fan< 3 >( 6, true );
        // The walk turns once round the closed fan, in falling index order from the stored
        // triangle 5.
        EXPECT_EQ( fan_polygons( *fan, 0 ), ( std::vector< index_t >{ 5, 4, 3, 2, 1, 0 } ) );

        const auto grid = test::grid_surface< 3 >( 3, 3 );
        for( const index_t vertex : { 5, 6, 9, 10 } )
        {
            const auto polygons = fan_polygons( *grid, vertex );
            ASSERT_EQ( polygons.size(), 6 ) << "vertex " << vertex;
            for( std::size_t i = 0; i < polygons.size(); i++ )
            {
                // The modulo wraps the last triangle back to the first, so the check proves that
                // each grid fan closes into a cycle of six.
                EXPECT_TRUE( are_adjacent(
                    *grid, polygons[i], polygons[( i + 1 ) % polygons.size()] ) )
                    << "vertex " << vertex << ", step " << i;
            }
        }
    }

    TEST( SurfaceQueries, FanOfBorderVertexGoesBothWays )
    {
        // Open fan: t0 = (0, 1, 2), t1 = (0, 2, 3), t2 = (0, 3, 4).
        const auto fan = test::triangle_fan< 3 >( 3, false );
        // From the stored last triangle, the walk on the open fan runs backwards to triangle 0 and
        // stops at the border.
        EXPECT_EQ( fan_polygons( *fan, 0 ), ( std::vector< index_t >{ 2, 1, 0 } ) );
        // Vertex 2 is stored in t1: the walk meets the border at once, then
        // goes the other way from t1 to t0.
        EXPECT_EQ( fan_polygons( *fan, 2 ), ( std::vector< index_t >{ 1, 0 } ) );
        // Stored in t0 instead, the walk goes forward to t1 first.
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *fan );
        // Local vertex 2 of t0 = (0, 1, 2) is vertex 2, so this moves the stored starting corner
        // of vertex 2 to t0.
        builder->associate_polygon_vertex_to_vertex( { 0, 2 }, 2 );
        EXPECT_EQ( fan_polygons( *fan, 2 ), ( std::vector< index_t >{ 0, 1 } ) );
        // t0 = (0, 1, 2) yields 0 and 1 around vertex 2, and t1 = (0, 2, 3) only adds 3.
        EXPECT_EQ( fan->vertices_around_vertex( 2 ), ( std::vector< index_t >{ 0, 1, 3 } ) );
    }

    TEST( SurfaceQueries, FanOfNonManifoldVertexIsOneFan )
    {
        const auto surface = test::bowtie< 3 >();
        // Only the fan holding the stored corner is walked, so the bowtie's other triangle at
        // vertex 0 is never reached.
        EXPECT_EQ( fan_polygons( *surface, 0 ), ( std::vector< index_t >{ 1 } ) );
        EXPECT_TRUE( surface->is_vertex_on_border( 0 ) );
        EXPECT_TRUE( fan_polygons( *surface, 0 ).size()
                     < 2 ); // fewer than the vertex's two corners
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // A point created with no polygon is isolated, has an empty fan and does not count as a
        // border vertex.
        const auto isolated = builder->create_point( test::planar_point< 3 >( 5, 5 ) );
        EXPECT_TRUE( surface->is_vertex_isolated( isolated ) );
        EXPECT_TRUE( surface->polygons_around_vertex( isolated ).empty() );
        EXPECT_FALSE( surface->is_vertex_on_border( isolated ) );
    }

    TEST( SurfaceQueries, FanWithSidesGivesEachCornersOtherVertices )
    {
        auto bowtie = test::bowtie< 3 >();
        const auto isolated = TriangulatedSurfaceBuilder< 3 >::create( *bowtie )
                                  ->create_point( test::planar_point< 3 >( 5, 5 ) );
        const auto open_fan = test::triangle_fan< 3 >( 3, false );
        const auto closed_fan = test::triangle_fan< 3 >( 6, true );
        const auto grid = test::grid_surface< 3 >( 3, 3 );
        // The cases cover interior, border and grid-corner vertices, a non-manifold vertex and an
        // isolated one, whose fan and sides are both empty.
        const std::vector< std::pair< const SurfaceMesh< 3 >*, index_t > > cases{
            { closed_fan.get(), 0 }, { closed_fan.get(), 3 }, { open_fan.get(), 0 },
            { open_fan.get(), 2 }, { grid.get(), 5 }, { grid.get(), 0 },
            { grid.get(), 15 }, { bowtie.get(), 0 }, { bowtie.get(), isolated }
        };
        for( const auto& [surface, vertex] : cases )
        {
            // Left over from an earlier call: replaced, not appended to.
            CornersSides sides( 3, CornerSides{ 7, 7 } );
            // The sides vector starts with three stale entries; matching its size to the corner
            // count shows the call replaces them.
            const auto corners = surface->polygons_around_vertex( vertex, sides );
            EXPECT_EQ( corners, surface->polygons_around_vertex( vertex ) )
                << "vertex " << vertex;
            ASSERT_EQ( sides.size(), corners.size() ) << "vertex " << vertex;
            for( std::size_t i = 0; i < corners.size(); i++ )
            {
                // For each corner, next and previous are the vertices after and before it in its
                // own polygon.
                EXPECT_EQ( sides[i].next,
                    surface->polygon_vertex( surface->next_polygon_vertex( corners[i] ) ) )
                    << "vertex " << vertex << ", corner " << i;
                EXPECT_EQ( sides[i].previous,
                    surface->polygon_vertex( surface->previous_polygon_vertex( corners[i] ) ) )
                    << "vertex " << vertex << ", corner " << i;
            }
        }
    }

    TEST( SurfaceQueries, FanStopsOnInconsistentAdjacency )
    {
        // A neighbour that does not hold the vertex ends the walk instead of
        // looping or reading out of range.
        const auto surface = test::triangle_strip< 3 >( 3 );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // Index 5 is in range and is accepted; 42 is refused with an exception.
        builder->set_polygon_adjacent( { 0, 0 }, 5 );
        EXPECT_THROW( builder->set_polygon_adjacent( { 0, 1 }, 42 ), OpenOrvaneException )
            << "an adjacency past the end is refused";
        // The walk must still end, and with the bad link it keeps at most two triangles for vertex
        // 0.
        const auto polygons = fan_polygons( *surface, 0 );
        EXPECT_FALSE( polygons.empty() );
        EXPECT_LE( polygons.size(), 2 );
        // The result is not checked: the call must end, and the corner checks inside the helper
        // must still pass.
        fan_polygons( *surface, 1 );
    }

    TEST( SurfaceQueries, NextOnBorderWalksTheBoundary )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        // Border: (0, 0): 0->1, (0, 1): 1->2, (1, 1): 2->3, (1, 2): 3->0.
        const std::vector< std::pair< PolygonEdge, PolygonEdge > > expected{
            { { 0, 0 }, { 0, 1 } }, { { 0, 1 }, { 1, 1 } }, { { 1, 1 }, { 1, 2 } },
            { { 1, 2 }, { 0, 0 } } };
        // The square has four border edges, and the one after (1, 2) wraps back to (0, 0).
        for( const auto& [edge, next] : expected )
        {
            EXPECT_EQ( surface->next_on_border( edge ), next ) << edge.string();
        }
        const auto strip = test::triangle_strip< 3 >( 4 );
        PolygonEdge edge{ 0, 0 };
        index_t nb_border_edges{ 0 };
        // The walk follows the border from (0, 0) until it returns there, and stops after 100
        // steps so a broken chain cannot loop forever.
        do
        {
            ASSERT_TRUE( strip->is_edge_on_border( edge ) );
            edge = strip->next_on_border( edge ).value();
            nb_border_edges++;
        } while( edge != PolygonEdge{ 0, 0 } && nb_border_edges < 100 );
        // The strip fixture with 4 has 10 border edges.
        EXPECT_EQ( nb_border_edges, 10 );
    }

    TEST( SurfaceQueries, EdgeLookups )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        // The look-up is directed: (0, 2) is only edge 0 of triangle 1, and (2, 0) is only edge 2
        // of triangle 0.
        EXPECT_EQ( surface->polygon_edge_from_vertices( 0, 2 ), PolygonEdge( 1, 0 ) );
        EXPECT_EQ( surface->polygon_edge_from_vertices( 2, 0 ), PolygonEdge( 0, 2 ) );
        EXPECT_EQ( surface->polygon_edge_from_vertices( 1, 2 ), PolygonEdge( 0, 1 ) );
        // No triangle holds (1, 2) backwards, and (1, 3) is not an edge at all.
        EXPECT_FALSE( surface->polygon_edge_from_vertices( 2, 1 ) );
        EXPECT_FALSE( surface->polygon_edge_from_vertices( 1, 3 ) );
        // The undirected look-up returns one polygon edge for each side of the diagonal.
        const auto both = surface->polygons_from_edge_vertices( { 0, 2 } );
        ASSERT_EQ( both.size(), 2 );
        EXPECT_NE( both[0], both[1] );
        for( const auto& edge : both )
        {
            EXPECT_TRUE( edge == PolygonEdge( 0, 2 ) || edge == PolygonEdge( 1, 0 ) );
        }
        // Border edge (2, 3) is held by triangle 1 alone, and the query for (3, 2) still finds it.
        EXPECT_EQ( surface->polygons_from_edge_vertices( { 3, 2 } ).size(), 1 );
        EXPECT_TRUE( surface->polygons_from_edge_vertices( { 1, 3 } ).empty() );
    }

    TEST( SurfaceQueries, Geometry )
    {
        const auto surface = test::square_of_two_triangles< 3 >();
        EXPECT_DOUBLE_EQ( surface->edge_length( { 0, 0 } ), 1. );
        EXPECT_EQ( surface->edge_barycenter( { 0, 0 } ), ( Point< 3 >{ { 0.5, 0, 0 } } ) );
        const auto barycenter = surface->polygon_barycenter( 0 );
        // From the barycenter test, the corners average to (2/3, 1/3), which fits points (0, 0),
        // (1, 0) and (1, 1).
        EXPECT_DOUBLE_EQ( barycenter.value( 0 ), 2. / 3. );
        EXPECT_DOUBLE_EQ( barycenter.value( 1 ), 1. / 3. );
        EXPECT_EQ( surface->polygon_normal( 0 ), ( Vector< 3 >{ { 0, 0, 1 } } ) );
        EXPECT_EQ( surface->polygon_vertex_normal( 0 ), ( Vector< 3 >{ { 0, 0, 1 } } ) );
        const auto box = surface->bounding_box();
        EXPECT_EQ( box.min(), ( Point< 3 >{ { 0, 0, 0 } } ) );
        EXPECT_EQ( box.max(), ( Point< 3 >{ { 1, 1, 0 } } ) );
        const auto triangle = surface->triangle( 1 );
        // Local vertex 2 of triangle 1 (0, 2, 3) is vertex 3, at (0, 1, 0).
        EXPECT_EQ( triangle.vertices()[2], ( Point< 3 >{ { 0, 1, 0 } } ) );

        // A flat triangle has no normal; a vertex whose fan normals cancel
        // has none either.
        const auto flat = test::create_triangulated_surface< 3 >(
            { test::planar_point< 3 >( 0, 0 ), test::planar_point< 3 >( 1, 0 ),
                test::planar_point< 3 >( 2, 0 ) },
            { { 0, 1, 2 } } );
        // Three collinear points span no area, so the triangle has no normal, and neither does the
        // vertex.
        EXPECT_FALSE( flat->polygon_normal( 0 ) );
        EXPECT_FALSE( flat->polygon_vertex_normal( 0 ) );
        // Same three points, opposite winding: the normals are +z and -z.
        const auto folded = test::create_triangulated_surface< 3 >(
            { test::planar_point< 3 >( 0, 0 ), test::planar_point< 3 >( 1, 0 ),
                test::planar_point< 3 >( 0, 1 ) },
            { { 0, 1, 2 }, { 0, 2, 1 } }, false );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *folded );
        // Edge 0 (0, 1) of triangle 0 and edge 2 (1, 0) of triangle 1 are linked both ways by
        // hand, so vertex 0's fan holds both triangles.
        builder->set_polygon_adjacent( { 0, 0 }, 1 );
        builder->set_polygon_adjacent( { 1, 2 }, 0 );
        // The fan normals (0, 0, 1) and (0, 0, -1) sum to zero, so the vertex has no normal.
        EXPECT_FALSE( folded->polygon_vertex_normal( 0 ) );
    }
} // namespace orvane
