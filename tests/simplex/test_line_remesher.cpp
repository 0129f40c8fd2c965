/*
 * Tests the line stage of the remesher on small wire models of corners and lines. Most tests go
 * through remesh_to_lines, which runs the model split, corner remeshing and line remeshing on one
 * RemeshingRun, then read the output line meshes back. The chain helper walks an output mesh edge
 * by edge from vertex 0, and chain_points and polyline_length use that order to compare vertex
 * placement and total length with the input polyline. The LineExtremities tests call
 * line_extremities directly on an unremeshed model to check where line ends are found and which
 * line shapes are refused with an exception.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>

#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshing_data.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    // Runs the stages in a fixed order, split, then corners, then lines, on the same data. The
    // one-edge test relies on this order when it checks that line ends carry the unique vertices
    // the corners were given. The run is heap-allocated and returned whole so tests can read both
    // run->data (the split input) and run->output.
    std::unique_ptr< RemeshingRun > remesh_to_lines( BRep&& model, const Metric< 3 >& metric )
    {
        auto run = std::make_unique< RemeshingRun >( std::move( model ), metric );
        internal::prepare_remeshing( *run->data );
        internal::remesh_corners( *run->data );
        internal::remesh_lines( *run->data );
        return run;
    }

    /// The vertices of a chain or a cycle, walked from vertex 0.
    std::vector< index_t > chain( const EdgedCurve< 3 >& mesh )
    {
        // The walk starts at vertex 0. arriving records the edge-vertex just crossed; its NO_ID
        // edge at the start lets the first step take any edge incident to vertex 0.
        std::vector< index_t > order{ 0 };
        EdgeVertex arriving{ NO_ID, 0 };
        while( true )
        {
            const auto& around = mesh.edges_around_vertex( order.back() );
            const EdgeVertex* next = nullptr;
            // Takes the first incident edge that is not the one just arrived by. At the far end of
            // a chain only that edge is left, so next stays null and the walk stops there.
            for( const auto& entry : around )
            {
                if( entry.edge_id != arriving.edge_id )
                {
                    next = &entry;
                    break;
                }
            }
            if( !next )
            {
                return order;
            }
            // opposite() flips to the other end of the chosen edge. It gives the next vertex and
            // also the edge to skip at the following step.
            arriving = next->opposite();
            const auto vertex = mesh.edge_vertex( arriving );
            // Reaching vertex 0 again means the mesh is a cycle. Vertex 0 is appended a second
            // time, so a cycle of n vertices yields n + 1 entries, which the closed-line test
            // checks.
            if( vertex == 0 )
            {
                order.push_back( 0 );
                return order;
            }
            order.push_back( vertex );
            // Stops a walk that would otherwise never end. Any path longer than nb_vertices + 1
            // entries must revisit a vertex other than 0, which no chain or cycle can do.
            if( order.size() > mesh.nb_vertices() + 1 )
            {
                ADD_FAILURE() << "the line is not a chain";
                return order;
            }
        }
    }

    std::vector< Point< 3 > > chain_points( const EdgedCurve< 3 >& mesh )
    {
        std::vector< Point< 3 > > points;
        for( const auto v : chain( mesh ) )
        {
            points.push_back( mesh.point( v ) );
        }
        return points;
    }

    // Sums the distances between consecutive points. An empty list or a single point gives 0, and
    // a cycle from chain_points includes its closing edge back to vertex 0.
    double polyline_length( const std::vector< Point< 3 > >& points )
    {
        double length{ 0 };
        for( index_t i = 1; i < points.size(); i++ )
        {
            length += point_point_distance( points[i - 1], points[i] );
        }
        return length;
    }

    TEST( LineRemeshing, a_one_edge_line_shorter_than_the_metric_gets_its_midpoint )
    {
        // The wire model has a corner at each end of the one-unit line, and the metric of 2 is
        // longer than the line itself.
        WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } };
        const auto line = wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } );
        const ConstantMetric< 3 > metric{ 2. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );

        const auto& mesh = output_line( *run, line ).mesh();
        // Although the line is shorter than the metric, the output still holds three vertices,
        // with the middle one exactly at x = 0.5.
        ASSERT_EQ( mesh.nb_vertices(), 3 );
        EXPECT_EQ( mesh.nb_edges(), 2 );
        const auto points = chain_points( mesh );
        ASSERT_EQ( points.size(), 3 );
        EXPECT_TRUE( points[1].inexact_equal( p3( 0.5, 0, 0 ) ) );
        // The ends share the corners' unique vertices, the midpoint has its
        // own, and the input line was split there.
        const auto& id = output_line( *run, line ).component_id();
        EXPECT_EQ( run->output.unique_vertex( { id, 0 } ), 0 );
        EXPECT_EQ( run->output.unique_vertex( { id, 1 } ), 1 );
        EXPECT_EQ( run->output.unique_vertex( { id, 2 } ), 2 );
        // After remeshing, the input line also has two edges, so the midpoint was inserted into
        // run->data->input as well as into the output.
        EXPECT_EQ( run->data->input.line( line ).mesh().nb_edges(), 2 );
        expect_linked_to_input( *run, line );
    }

    TEST( LineRemeshing, a_straight_line_gets_edges_of_the_metric_and_keeps_its_ends )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 10, 0, 0 ) } };
        std::vector< Point< 3 > > points;
        // Input vertices are deliberately uneven, with gaps as small as 0.05 (9.95 to 10) and as
        // large as 2.7 (2.2 to 4.9), so the output cannot simply follow them.
        for( const auto x : { 0., 0.3, 2.1, 2.2, 4.9, 7., 9.95, 10. } )
        {
            points.push_back( p3( x, 0, 0 ) );
        }
        const auto line = wire.add_line( points );
        const ConstantMetric< 3 > metric{ 1. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );

        const auto result = chain_points( output_line( *run, line ).mesh() );
        ASSERT_GE( result.size(), 2 );
        // The ends are compared exactly rather than with inexact_equal, so they must be the corner
        // points themselves, not recomputed positions.
        EXPECT_EQ( result.front(), p3( 0, 0, 0 ) );
        EXPECT_EQ( result.back(), p3( 10, 0, 0 ) );
        // Length 10 with metric 1 gives 10 edges, so 11 chain points, and every edge must land
        // between 0.5 and 1.5.
        EXPECT_EQ( result.size(), 11 );
        for( index_t i = 1; i < result.size(); i++ )
        {
            const auto length = point_point_distance( result[i - 1], result[i] );
            EXPECT_GT( length, 0.5 );
            EXPECT_LT( length, 1.5 );
        }
        expect_linked_to_input( *run, line );
    }

    TEST( LineRemeshing, a_closed_line_without_corner_becomes_a_cycle_of_at_least_three_edges )
    {
        // Size 10 is longer than the whole 4-unit square, and size 0.3 is shorter than each side.
        // Both must still give a closed cycle with at least three edges.
        for( const double size : { 10., 0.3 } )
        {
            WireModel wire{ {} };
            const auto line = wire.add_line(
                { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 1, 0 ), p3( 0, 1, 0 ) }, true );
            const ConstantMetric< 3 > metric{ size };
            const auto run = remesh_to_lines( std::move( wire.model ), metric );
            const auto& mesh = output_line( *run, line ).mesh();
            EXPECT_GE( mesh.nb_edges(), 3 ) << size;
            // Equal edge and vertex counts, with every vertex having exactly two edges, rule out
            // chain ends. The chain check below then rules out several separate cycles.
            EXPECT_EQ( mesh.nb_edges(), mesh.nb_vertices() ) << size;
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                EXPECT_EQ( mesh.edges_around_vertex( v ).size(), 2 ) << size;
            }
            const auto cycle = chain( mesh );
            EXPECT_EQ( cycle.size(), mesh.nb_vertices() + 1 ) << size;
            // With size 0.3 the length must match 4 within 1e-9, which holds only if every output
            // vertex lies on the square and all four square corners are kept. With size 10 a
            // coarse cycle may cut across corners, so a gap of up to 2 is allowed.
            EXPECT_NEAR( polyline_length( chain_points( mesh ) ), 4, size < 1 ? 1e-9 : 2 );
            expect_linked_to_input( *run, line );
        }
    }

    TEST( LineRemeshing, a_closed_line_through_one_corner_starts_and_ends_there )
    {
        WireModel wire{ { p3( 0, 0, 0 ) } };
        // The closed 3 by 3 square passes through the only corner at the origin, and its perimeter
        // is 12.
        const auto line = wire.add_line(
            { p3( 0, 0, 0 ), p3( 3, 0, 0 ), p3( 3, 3, 0 ), p3( 0, 3, 0 ) }, true );
        const ConstantMetric< 3 > metric{ 1. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );
        const auto& output = output_line( *run, line );
        const auto& mesh = output.mesh();
        // Perimeter 12 with metric 1 gives 12 edges, and as a cycle it has as many vertices as
        // edges.
        EXPECT_EQ( mesh.nb_edges(), 12 );
        EXPECT_EQ( mesh.nb_edges(), mesh.nb_vertices() );
        // The cycle's vertex 0 is placed exactly at the corner and shares the corner's unique
        // vertex 0.
        EXPECT_EQ( run->output.unique_vertex( { output.component_id(), 0 } ), 0 );
        EXPECT_EQ( mesh.point( 0 ), p3( 0, 0, 0 ) );
    }

    TEST( LineRemeshing, a_line_of_zero_length_is_refused )
    {
        WireModel wire{ {} };
        // All three points coincide, so the line has length 0. The exact message text is checked.
        wire.add_line( { p3( 1, 1, 1 ), p3( 1, 1, 1 ), p3( 1, 1, 1 ) } );
        const ConstantMetric< 3 > metric{ 1. };
        try
        {
            (void) remesh_to_lines( std::move( wire.model ), metric );
            ADD_FAILURE() << "no failure";
        }
        catch( const OpenOrvaneException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                "[LocalLineRemesher] Found a Line of null length" );
        }
    }

    TEST( LineRemeshing, a_metric_not_greater_than_zero_on_a_line_is_refused )
    {
        // Without surfaces the split never reads the metric: the line walk
        // must refuse it rather than step by nothing forever.
        for( const double value : { 0., -2. } )
        {
            WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } };
            wire.add_line( { p3( 0, 0, 0 ), p3( 0.5, 0, 0 ), p3( 1, 0, 0 ) } );
            const ConstantMetric< 3 > metric{ value };
            try
            {
                (void) remesh_to_lines( std::move( wire.model ), metric );
                ADD_FAILURE() << "no failure for " << value;
            }
            catch( const OpenOrvaneException& error )
            {
                // Only the message prefix is checked because the formatted value follows it.
                EXPECT_TRUE( std::string{ error.what() }.starts_with(
                    "[LocalLineRemesher] Invalid metric value: " ) )
                    << error.what();
            }
        }
    }

    TEST( LineRemeshing, a_hook_shaped_line_keeps_its_whole_shape )
    {
        // The line passes within 0.3 of its own end at (1, 0, 0), long
        // before reaching it.
        WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0.3, 0 ) } };
        // The hook's bends at (5,0,0), (5,2,0) and (1,2,0) are the points checked below. The input
        // length is 5 + 2 + 4 + 1.7 = 12.7.
        const std::vector< Point< 3 > > input{ p3( 0, 0, 0 ), p3( 5, 0, 0 ), p3( 5, 2, 0 ),
            p3( 1, 2, 0 ), p3( 1, 0.3, 0 ) };
        const auto line = wire.add_line( input );
        const ConstantMetric< 3 > metric{ 1. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );
        const auto result = chain_points( output_line( *run, line ).mesh() );
        ASSERT_GE( result.size(), 2 );
        EXPECT_EQ( result.back(), p3( 1, 0.3, 0 ) );
        // Every input corner of the hook is kept, and the length is that of
        // the input line.
        for( const auto& point : { p3( 5, 0, 0 ), p3( 5, 2, 0 ), p3( 1, 2, 0 ) } )
        {
            EXPECT_NE( std::find_if( result.begin(), result.end(),
                           [&point]( const Point< 3 >& p ) { return p.inexact_equal( point ); } ),
                result.end() )
                << point.string();
        }
        // Matching the input length within 1e-9 requires every output vertex to lie on the input
        // path with no bend cut off. A walk that jumped across the 0.3 gap to the end would be far
        // shorter.
        EXPECT_NEAR( polyline_length( result ), polyline_length( input ), 1e-9 );
        for( index_t i = 1; i < result.size(); i++ )
        {
            // With metric 1, no output edge may exceed 1.5, so the long legs are subdivided and
            // not just reduced to their bends.
            EXPECT_LT( point_point_distance( result[i - 1], result[i] ), 1.5 );
        }
    }

    TEST( LineRemeshing, input_vertices_straying_from_the_chord_are_kept )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        const auto line = wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0.2, 0 ), p3( 2, 0, 0 ) } );
        // The metric of 3 is longer than the whole line (about 2.04), yet the vertex 0.2 off the
        // chord must survive.
        const ConstantMetric< 3 > metric{ 3. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );
        const auto result = chain_points( output_line( *run, line ).mesh() );
        ASSERT_EQ( result.size(), 3 );
        // Exact equality means the input vertex itself is reused, not a point moved onto the
        // chord.
        EXPECT_EQ( result[1], p3( 1, 0.2, 0 ) );
        expect_linked_to_input( *run, line );
    }

    TEST( LineRemeshing, a_line_doubling_back_within_the_chord_tolerance_keeps_its_return_vertex )
    {
        // A flat zigzag: every vertex stays within 5% of the metric from
        // the chord, but the path is five times as long as the chord.
        WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0.04, 0 ) } };
        // The path length is 1 + about 1.0002 + 1 + about 1.0002 + 1, about 5, against a chord of
        // about 1.0008.
        const auto line = wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 0.02, 0 ),
            p3( 1, 0.02, 0 ), p3( 0, 0.04, 0 ), p3( 1, 0.04, 0 ) } );
        const ConstantMetric< 3 > metric{ 2. };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );
        const auto result = chain_points( output_line( *run, line ).mesh() );
        ASSERT_EQ( result.size(), 3 );
        // The first vertex whose path from the start exceeds three times
        // its distance.
        EXPECT_EQ( result[1], p3( 0, 0.02, 0 ) );
        expect_linked_to_input( *run, line );
    }

    TEST( LineRemeshing, lines_leaving_a_corner_at_a_small_angle_get_points_apart )
    {
        // Two lines leave the corner at the origin 2e-6 radians apart: with
        // one metric, remeshed each on its own, they get points at the same
        // distances from it, within 1e-6 of each other up to half their
        // length (a slit in a surface's border, as explicit modeling leaves
        // where two sheets meet).
        WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 2e-6, 0 ) } };
        const std::array< uuid, 2 > lines{ wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } ),
            wire.add_line( { p3( 0, 0, 0 ), p3( 1, 2e-6, 0 ) } ) };
        // Length 1 with metric 0.1 gives about ten edges per line, hence the bound of at least 9
        // vertices below.
        const ConstantMetric< 3 > metric{ 0.1 };
        const auto run = remesh_to_lines( std::move( wire.model ), metric );
        struct Placed
        {
            index_t unique;
            Point< 3 > point;
        };
        std::vector< Placed > placed;
        for( const auto& line : lines )
        {
            const auto& output = output_line( *run, line );
            const auto& mesh = output.mesh();
            EXPECT_GE( mesh.nb_vertices(), 9 );
            const Segment< 3 > input{ p3( 0, 0, 0 ),
                line == lines[0] ? p3( 1, 0, 0 ) : p3( 1, 2e-6, 0 ) };
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // Each output vertex must lie on its own input segment within 1e-12, so neither
                // line is pulled toward the other.
                EXPECT_LE( std::get< 0 >( point_segment_distance( mesh.point( v ), input ) ),
                    1e-12 );
                // Each vertex is recorded with its unique vertex so the pairwise check below can
                // excuse points that are one shared vertex, such as the corner at the origin.
                placed.push_back(
                    { run->output.unique_vertex( { output.component_id(), v } ), mesh.point( v ) } );
            }
            expect_linked_to_input( *run, line );
        }
        // Compares every pair of vertices across both lines. Distinct unique vertices must be more
        // than GLOBAL_EPSILON apart, which the two lines' points, at most 2e-6 apart near their
        // far ends, must still respect.
        for( index_t a = 0; a < placed.size(); a++ )
        {
            for( auto b = a + 1; b < placed.size(); b++ )
            {
                if( placed[a].unique != placed[b].unique )
                {
                    EXPECT_GT( point_point_distance( placed[a].point, placed[b].point ),
                        GLOBAL_EPSILON )
                        << placed[a].point.string() << " " << placed[b].point.string();
                }
            }
        }
        expect_conformal_corners_and_lines( run->output, 0.1 );
    }

    TEST( LineExtremities, ends_are_found_at_corners_free_ends_or_around_vertex_zero )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        // This line runs from the corner at (2,0,0) to the corner at (0,0,0) through a free
        // vertex.
        const auto between_corners = wire.add_line( { p3( 2, 0, 0 ), p3( 1, 1, 0 ), p3( 0, 0, 0 ) } );
        // This line touches no corner, so its ends are its two degree-one vertices, 0 and 2.
        const auto free = wire.add_line( { p3( 5, 0, 0 ), p3( 6, 0, 0 ), p3( 7, 0, 0 ) } );
        // This closed line also touches no corner, so both extremities fall on vertex 0.
        const auto closed = wire.add_line( { p3( 5, 5, 0 ), p3( 6, 5, 0 ), p3( 6, 6, 0 ) }, true );
        const auto& model = wire.model;
        // The corners in boundary order: the fixture adds (2,0,0) first.
        const auto [first, second] =
            internal::line_extremities( model, model.line( between_corners ) );
        const auto& mesh = model.line( between_corners ).mesh();
        EXPECT_EQ( mesh.point( mesh.edge_vertex( first ) ), p3( 2, 0, 0 ) );
        EXPECT_EQ( mesh.point( mesh.edge_vertex( second ) ), p3( 0, 0, 0 ) );

        const auto [start, end] = internal::line_extremities( model, model.line( free ) );
        EXPECT_EQ( model.line( free ).mesh().edge_vertex( start ), 0 );
        EXPECT_EQ( model.line( free ).mesh().edge_vertex( end ), 2 );

        const auto [from, to] = internal::line_extremities( model, model.line( closed ) );
        const auto& cycle = model.line( closed ).mesh();
        EXPECT_EQ( cycle.edge_vertex( from ), 0 );
        EXPECT_EQ( cycle.edge_vertex( to ), 0 );
        // The two extremities of the cycle leave vertex 0 by different edges, so together they
        // cover the whole loop.
        EXPECT_NE( from.edge_id, to.edge_id );
    }

    TEST( LineExtremities, unsupported_line_ends_are_refused_with_a_message )
    {
        struct Case
        {
            const char* name;
            std::vector< Point< 3 > > points;
            bool closed;
            std::string message_start;
        };
        // Each case is a line that the test expects line_extremities to refuse. Only the start of
        // each message is compared.
        const std::vector< Case > cases{
            { "one corner and a free end", { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 2, 0, 0 ) }, false,
                "[line_extremities] Line " },
            { "three vertices on the corner",
                { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 0, 0 ), p3( 1, 1, 0 ), p3( 0, 0, 0 ) },
                false, "[line_extremities] Only one vertex should be on the corner" },
            // A loop with a tail: the loop closes back to vertex 0 and the
            // tail is added below.
            { "one free end without corner", { p3( 5, 0, 0 ), p3( 6, 0, 0 ), p3( 6, 1, 0 ) },
                true, "[line_extremities] Only one extremity found" },
        };
        for( const auto& test_case : cases )
        {
            WireModel wire{ { p3( 0, 0, 0 ) } };
            const auto line = wire.add_line( test_case.points, test_case.closed );
            // Adds edge 0 to tail on the closed case. Vertex 0 then has three edges and the tail
            // point a single free end, while the corner at the origin touches nothing.
            if( test_case.closed )
            {
                BRepBuilder builder{ wire.model };
                auto mesh = builder.line_mesh_builder( line );
                const auto tail = mesh->create_point( p3( 4, 0, 0 ) );
                mesh->create_edge( 0, tail );
            }
            try
            {
                (void) internal::line_extremities( wire.model, wire.model.line( line ) );
                ADD_FAILURE() << test_case.name << ": no failure";
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_TRUE( std::string{ error.what() }.starts_with( test_case.message_start ) )
                    << test_case.name << ": " << error.what();
            }
        }
    }
} // namespace
