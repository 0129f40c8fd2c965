/*
 * Tests of the frontal remesher's walks over a surface mesh: path searches between two vertices,
 * the steps of a path along a front element, visits of those steps, the candidate point for an
 * element's apex, the cutting plane through an element, and inserting a vertex at a point. Each
 * test builds a FrontalFixture over a flat grid or a hand-made surface. It calls prepare before
 * asking anything of the remesher or its state, and adds front elements as lists of vertices.
 * Several checks run in both 2 and 3 dimensions, and some compare the two results.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/geometry/distance.hpp>

#include <simplex/surface/frontal/candidate_walker.hpp>
#include <simplex/surface/frontal/propagate_along_macro_edge.hpp>

#include <tests/simplex/surface/frontal/frontal_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    // Builds a queue element from a to b, with the last two constructor arguments fixed at 1 and
    // 0, and returns the path the remesher finds between the same two vertices. The result is
    // unwrapped with value(), so callers rely on a path being found.
    template < index_t dimension >
    std::vector< SurfacePathCrossing > macro_path(
        test::FrontalFixture< dimension >& fixture, index_t a, index_t b )
    {
        const FrontalQueueElement< dimension > element{ *fixture.surface.mesh,
            fixture.metric, a, b, 1, 0 };
        return fixture.remesher->find_macro_path( element, a, b ).value();
    }

    // A path from a vertex to itself holds one record. A path between neighbours holds two
    // records, and its last record names no polygon edge, because nothing is crossed between them.
    // The first case uses the 2D fixture and the second the 3D one.
    TEST( FrontalPathSearch, equal_and_adjacent_vertices_give_vertex_records_only )
    {
        test::FrontalFixture< 2 > flat{ test::flat_grid< 2 >( 3, 3 ) };
        flat.prepare();
        const auto same = macro_path( flat, 5, 5 );
        ASSERT_EQ( same.size(), 1u );
        EXPECT_EQ( same[0].vertex, 5u );
        test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 3, 3 ) };
        fixture.prepare();
        const auto adjacent = macro_path( fixture, 5, 10 );
        ASSERT_EQ( adjacent.size(), 2u );
        EXPECT_EQ( adjacent[0].vertex, 5u );
        EXPECT_EQ( adjacent[1].vertex, 10u );
        EXPECT_EQ( adjacent[1].edge.polygon_id, NO_ID );
    }

    // The same path in 2D and 3D must match record for record. Both ends are vertex records, so at
    // least four records means at least two crossings. Every record between the ends carries the
    // edge it crosses.
    TEST( FrontalPathSearch, walkers_of_both_dimensions_cross_the_same_edges_of_a_flat_grid )
    {
        test::FrontalFixture< 3 > space{ test::flat_grid< 3 >( 4, 4 ) };
        test::FrontalFixture< 2 > plane{ test::flat_grid< 2 >( 4, 4 ) };
        space.prepare();
        plane.prepare();
        // From (0, 0) to (3, 1): crosses inner edges only.
        const auto in_space = macro_path( space, 0, 8 );
        const auto in_plane = macro_path( plane, 0, 8 );
        EXPECT_EQ( in_space, in_plane );
        ASSERT_GE( in_space.size(), 4u );
        EXPECT_EQ( in_space.front().vertex, 0u );
        EXPECT_EQ( in_space.back().vertex, 8u );
        for( std::size_t i = 1; i + 1 < in_space.size(); i++ )
        {
            EXPECT_NE( in_space[i].edge.polygon_id, NO_ID );
        }
    }

    // No prepare call is made here: the test only reads the mesh and the free functions
    // step_origin and step_destination, so it does not depend on remesher state.
    TEST( FrontalMacroEdgeWalk, a_step_runs_along_its_edge_forward_or_back )
    {
        // The steps name the corners of their edge without asking the mesh
        // for the next corner: every edge of every triangle, both ways,
        // must give the ends the mesh gives.
        test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 3, 2 ) };
        const auto& mesh = *fixture.surface.mesh;
        for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ polygon, e };
                const auto ends = mesh.polygon_edge_vertices( edge );
                const MacroEdgeStep forward{ edge, { polygon, e }, true };
                const MacroEdgeStep backward{ edge, { polygon, e }, false };
                EXPECT_EQ( step_origin( mesh, forward ), ends[0] ) << edge.string();
                EXPECT_EQ( step_destination( mesh, forward ), ends[1] ) << edge.string();
                EXPECT_EQ( step_origin( mesh, backward ), ends[1] ) << edge.string();
                EXPECT_EQ( step_destination( mesh, backward ), ends[0] )
                    << edge.string();
            }
        }
    }

    // Records are compared with forward[i] paired to backward[2 - i]; for example, forward step 0
    // meets backward step 2. Paired steps share their edge, run in opposite directions and join
    // the same vertex.
    TEST( FrontalMacroEdgeWalk, a_reversed_walk_is_the_reverse_path )
    {
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 3, 2 ) };
        fixture.prepare();
        // Along the middle row and up: 4 -> 5 -> 6 -> 10.
        const auto element = fixture.add_element( { 4, 5, 6, 10 } );
        auto& state = fixture.state();
        const auto forward = state.macro_edge_path( 4, 10, element );
        const auto backward = state.macro_edge_path( 10, 4, element );
        ASSERT_EQ( forward.size(), 3u );
        ASSERT_EQ( backward.size(), 3u );
        const auto& mesh = *fixture.surface.mesh;
        for( std::size_t i = 0; i < 3; i++ )
        {
            const auto& f = forward[i];
            const auto& b = backward[2 - i];
            EXPECT_EQ( f.edge, b.edge );
            EXPECT_NE( f.forward, b.forward );
            EXPECT_EQ( step_origin( mesh, f ), step_destination( mesh, b ) );
        }
        // Both half-edges of the first step's edge, this polygon's side and its neighbour's side,
        // must be marked as belonging to the element.
        EXPECT_EQ( state.element_on_polygon_edge( forward[0].edge ), element );
        EXPECT_EQ( state.element_on_polygon_edge(
                       mesh.polygon_adjacent_edge( forward[0].edge ).value() ),
            element );
    }

    // The visitor returns true on step number stop + 1, which ends the walk. For example, with
    // stop = 1 it sees two steps and the visit returns true. When stop equals the path length (3),
    // the visitor never asks to stop, sees all three steps, and the visit returns false.
    TEST( FrontalMacroEdgeWalk, a_visit_sees_the_path_in_order_and_stops_where_asked )
    {
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 3, 2 ) };
        fixture.prepare();
        const auto element = fixture.add_element( { 4, 5, 6, 10 } );
        auto& state = fixture.state();
        const auto path = state.macro_edge_path( 4, 10, element );
        ASSERT_EQ( path.size(), 3u );
        // Stopping at each step in turn, and never: the steps seen are the
        // path's first ones, and none is looked at past the stop.
        for( std::size_t stop = 0; stop <= path.size(); stop++ )
        {
            std::vector< MacroEdgeStep > seen;
            const auto stopped = state.visit_macro_edge_path(
                4, 10, element, [&]( const MacroEdgeStep& step ) {
                    seen.push_back( step );
                    return seen.size() == stop + 1;
                } );
            EXPECT_EQ( stopped, stop < path.size() ) << "stop " << stop;
            const auto expected = std::min( stop + 1, path.size() );
            ASSERT_EQ( seen.size(), expected ) << "stop " << stop;
            for( std::size_t i = 0; i < expected; i++ )
            {
                EXPECT_EQ( seen[i], path[i] ) << "stop " << stop << " step " << i;
            }
        }
    }

    // The element runs along vertices 1 and 2, which lie at x = 1 and x = 2 on the grid's first
    // row. Its height of sqrt(3)/2 matches an equilateral triangle of side 1. The query is the
    // segment's midpoint (1.5, 0), so the candidate is expected straight above it at (1.5, h). Its
    // distance equals the height, and its start distance is 0.
    TEST( FrontalCandidate, on_a_flat_uncovered_grid_the_candidate_lies_at_the_height )
    {
        test::FrontalFixture< 3 > space{ test::flat_grid< 3 >( 4, 4 ) };
        test::FrontalFixture< 2 > plane{ test::flat_grid< 2 >( 4, 4 ) };
        space.prepare();
        plane.prepare();
        const auto check = [&]( auto& fixture, auto midpoint, auto expected ) {
            const auto id = fixture.add_element( { 1, 2 } );
            const auto element = fixture.queue_element( id );
            EXPECT_NEAR( element.height, std::sqrt( 3. ) / 2, 1e-12 );
            const auto candidate =
                fixture.remesher->candidate_point( element, midpoint );
            ASSERT_TRUE( candidate );
            EXPECT_FALSE( candidate->on_vertex );
            EXPECT_NEAR( point_point_distance( candidate->point, expected ), 0, 1e-9 )
                << candidate->point.string() << " " << candidate->distance;
            EXPECT_NEAR( candidate->distance, element.height, 1e-9 );
            EXPECT_NEAR( candidate->start_distance, 0, 1e-9 );
        };
        const double h = std::sqrt( 3. ) / 2;
        check( space, Point< 3 >{ { 1.5, 0., 0. } }, Point< 3 >{ { 1.5, h, 0. } } );
        check( plane, Point< 2 >{ { 1.5, 0. } }, Point< 2 >{ { 1.5, h } } );
    }

    // One run leaves the diagonal 4-0 free and the other places a front element along it. The new
    // point becomes the mesh's last vertex at exactly the given coordinates. The test expects four
    // more polygons in the first run and three in the second.
    TEST( FrontalCandidate, a_point_next_to_a_free_edge_splits_it_and_next_to_the_front_splits_the_polygon )
    {
        for( const bool on_front : { false, true } )
        {
            test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 2, 2 ) };
            fixture.prepare();
            if( on_front )
            {
                fixture.add_element( { 0, 4 } );
            }
            auto& state = fixture.state();
            const auto& mesh = *fixture.surface.mesh;
            // Polygon 0 is (0, 1, 4); the point lies 5e-7 off its diagonal 4-0.
            FrontalCandidate< 2 > candidate;
            candidate.polygon = 0;
            candidate.point = Point< 2 >{ { 0.5 + 5e-7, 0.5 - 5e-7 } };
            const auto before = mesh.nb_polygons();
            const auto vertex = state.macro_vertex_at_point( candidate );
            EXPECT_EQ( vertex, mesh.nb_vertices() - 1 );
            EXPECT_EQ( mesh.nb_polygons() - before, on_front ? 3u : 4u ) << on_front;
            EXPECT_EQ( mesh.point( vertex ), candidate.point );
        }
    }

    // These are two disjoint triangles, one at x in [-1, 0] and the other at x in [2, 3]. Without
    // an apex set, the opposite vertex normals at 0 and 3 give no plane.
    TEST( FrontalCuttingPlane, cancelling_vertex_normals_fall_back_to_the_triangle_normal )
    {
        // Two single triangles, one facing up at a = 0 and one facing down
        // at b = 3: the vertex normals cancel exactly.
        auto surface = test::make_surface< 3 >(
            { { 0., 0., 0. }, { 0., -1., 0. }, { -1., 0., 0. }, { 2., 0., 0. },
                { 3., -1., 0. }, { 3., 0., 0. } },
            { { 0, 2, 1 }, { 3, 5, 4 } } );
        test::FrontalFixture< 3 > fixture{ std::move( surface ) };
        fixture.prepare();
        FrontalQueueElement< 3 > element{ *fixture.surface.mesh, fixture.metric,
            0, 3, 1, 0 };
        // No plane is returned here, because the vertex normals cancel and the element has no apex
        // yet.
        EXPECT_FALSE( fixture.remesher->cutting_plane( element, 0, 3 ) );
        // Apex above the segment: the triangle (0, 3, apex) stands in the
        // plane y = 0 with normal -y... its normal crossed with a-b is z.
        element.apex = 1;
        // With apex 1 at (0, -1, 0), the plane's normal must lie along y, up to sign.
        const auto plane = fixture.remesher->cutting_plane( element, 0, 3 );
        ASSERT_TRUE( plane );
        EXPECT_NEAR( std::abs( plane->normal().value( 1 ) ), 1, 1e-12 );
        // A degenerate apex triangle gives no plane and no path.
        element.apex = 3;
        EXPECT_FALSE( fixture.remesher->cutting_plane( element, 0, 3 ) );
        EXPECT_FALSE( fixture.remesher->find_macro_path( element, 0, 3 ) );
    }

    TEST( FrontalCandidate, a_walk_around_a_closed_section_ends_at_its_bound )
    {
        // A tube of 8 sides around the z axis: the plane through the middle
        // of a vertical element cuts it along a closed loop.
        std::vector< std::array< double, 3 > > points;
        // Builds ring 0 at z = 0 and ring 1 at z = 1, eight vertices each at angles k times 45
        // degrees. Vertex i + 8 sits directly above vertex i.
        for( index_t level = 0; level < 2; level++ )
        {
            for( index_t i = 0; i < 8; i++ )
            {
                const double angle = 2 * std::numbers::pi * i / 8;
                points.push_back( { std::cos( angle ), std::sin( angle ), double( level ) } );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        // Each side between angle i and angle j = i + 1 (mod 8) gets two triangles. The last side
        // closes the tube back to vertex 0.
        for( index_t i = 0; i < 8; i++ )
        {
            const index_t j = ( i + 1 ) % 8;
            triangles.push_back( { i, j, 8 + j } );
            triangles.push_back( { i, 8 + j, 8 + i } );
        }
        test::FrontalFixture< 3 > fixture{ test::make_surface< 3 >( points, triangles ) };
        fixture.prepare();
        // The element runs up the tube's side from vertex 0 to vertex 8, both at angle 0.
        const auto id = fixture.add_element( { 0, 8 } );
        auto element = fixture.queue_element( id );
        // The height is set far beyond the tube's size, so the walk around the closed loop cannot
        // reach it. The candidate search is expected to return nothing rather than keep walking.
        element.height = 100.;
        const Point< 3 > query{ { 1., 0., 0.5 } };
        EXPECT_FALSE( fixture.remesher->candidate_point( element, query ) );
    }

    TEST( FrontalCandidate, a_single_crossing_beyond_the_height_gives_no_candidate )
    {
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 2, 1 ) };
        fixture.prepare();
        // The element is a three-vertex path along the grid's bottom row.
        const auto id = fixture.add_element( { 0, 1, 2 } );
        auto& state = fixture.state();
        // Cover the polygons around vertex 1, where the perpendicular through
        // the query point meets the element's path.
        for( const auto& corner : fixture.surface.mesh->polygons_around_vertex( 1 ) )
        {
            // Covering every polygon around vertex 1 blocks the region the query's perpendicular
            // reaches.
            state.edge_info->set_coverage( corner.polygon_id, FrontalCoverage::covered );
        }
        const auto element = fixture.queue_element( id );
        // The query (1, -5) lies five units below the element, further than its height. The single
        // crossing found is therefore out of range, and no candidate results.
        EXPECT_FALSE(
            fixture.remesher->candidate_point( element, Point< 2 >{ { 1., -5. } } ) );
    }
} // namespace
