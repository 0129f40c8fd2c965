/*
 * Checks internal::relax_lines on small wire models, most of them laid along the x axis. The relax
 * helper builds a BRepBuilder and a BRepGeometricModifier over the model, relaxes, then calls
 * clean. The cases cover collapsing edges shorter than half the metric, corners and free ends
 * staying put, smoothing only when no metric is given, the bounds on smoothing moves, a closed
 * three-edge line, zero-length edges, and a failing metric. expect_no_working_attribute checks
 * that no vertex attribute used during relaxation is left on the mesh, even after a throw.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_relaxer.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/simplex_brep_library.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_checks.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    // A null metric is allowed; the tests show it turns off edge collapse and leaves only
    // smoothing. clean runs after relaxation so the model's state is settled before it is checked.
    void relax( BRep& model, const Metric< 3 >* metric )
    {
        SimplexBRepLibrary::initialize();
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        internal::relax_lines( model, modifier, metric );
        modifier.clean();
    }

    std::vector< Point< 3 > > on_x( const std::vector< double >& xs )
    {
        std::vector< Point< 3 > > points;
        for( const auto x : xs )
        {
            points.push_back( p3( x, 0, 0 ) );
        }
        return points;
    }

    void expect_no_working_attribute( const EdgedCurve< 3 >& mesh )
    {
        // These are the vertex attributes relax_lines may create while working. Each must be
        // removed before it returns or throws.
        for( const auto* name : { "metric stamp", "smooth stamp", "fixed" } )
        {
            EXPECT_FALSE( mesh.vertex_attribute_manager().attribute_exists( name ) ) << name;
        }
    }

    double shortest_edge( const EdgedCurve< 3 >& mesh )
    {
        // Returns MAX_DOUBLE for a mesh with no edges.
        double shortest{ MAX_DOUBLE };
        for( index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            shortest = std::min( shortest, mesh.edge_length( e ) );
        }
        return shortest;
    }

    TEST( LineRelaxation, short_edges_go_corners_stay_and_no_attribute_is_left )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 10, 0, 0 ) } };
        // Thirteen points give twelve edges. The edges of length 0.2 (1 to 1.2), 0.1 (4 to 4.1)
        // and 0.2 (9.8 to 10) are below half the metric of 1.
        const auto line =
            wire.add_line( on_x( { 0, 1, 1.2, 3, 4, 4.1, 5, 6, 7, 8, 9, 9.8, 10 } ) );
        const ConstantMetric< 3 > metric{ 1. };
        relax( wire.model, &metric );

        const auto& mesh = wire.model.line( line ).mesh();
        // The two inner short edges are gone, and so is the one at the
        // corner (10): its inner end collapses onto the corner.
        EXPECT_EQ( mesh.nb_edges(), 9 );
        EXPECT_GE( shortest_edge( mesh ), 0.5 );
        EXPECT_EQ( wire.model.corner( wire.corners[0] ).mesh().point( 0 ), p3( 0, 0, 0 ) );
        EXPECT_EQ( wire.model.corner( wire.corners[1] ).mesh().point( 0 ), p3( 10, 0, 0 ) );
        // The line still runs from corner to corner, vertices on the corners.
        EXPECT_TRUE( is_valid_brep( wire.model ) );
        expect_no_working_attribute( mesh );
    }

    TEST( LineRelaxation, a_short_edge_at_a_corner_collapses_onto_the_corner )
    {
        // The line remeshed with metric 1 from (0,0,0) through (0.3,0.1,0)
        // to (2,0,0): its first edge (0.316) is shorter than half the metric.
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        const auto line = wire.add_line(
            { p3( 0, 0, 0 ), p3( 0.3, 0.1, 0 ), p3( 1.15, 0.05, 0 ), p3( 2, 0, 0 ) } );
        const auto& corner = wire.model.corner( wire.corners[0] );
        // The corner's unique vertex is read before relaxation because clean renumbers unique
        // vertices; clean.unique_vertices maps the old id to the new one.
        const auto corner_unique = wire.model.unique_vertex( { corner.component_id(), 0 } );
        const ConstantMetric< 3 > metric{ 1. };
        SimplexBRepLibrary::initialize();
        BRepBuilder builder{ wire.model };
        BRepGeometricModifier modifier{ wire.model, builder };
        internal::relax_lines( wire.model, modifier, &metric );
        const auto clean = modifier.clean();

        const auto& mesh = wire.model.line( line ).mesh();
        ASSERT_EQ( mesh.nb_edges(), 2 );
        EXPECT_GE( shortest_edge( mesh ), 0.5 );
        EXPECT_EQ( corner.mesh().point( 0 ), p3( 0, 0, 0 ) );
        // The corner kept its unique vertex, which the line's end now shares.
        const auto kept = clean.unique_vertices.at( corner_unique );
        ASSERT_NE( kept, NO_ID );
        EXPECT_EQ( wire.model.unique_vertex( { corner.component_id(), 0 } ), kept );
        // Exactly one line vertex sits on the kept unique vertex. It lies on the corner point and
        // has a single edge, so it is the line's end.
        const auto line_vertices =
            wire.model.mesh_component_vertices( kept, wire.model.line( line ).id() );
        ASSERT_EQ( line_vertices.size(), 1 );
        EXPECT_EQ( mesh.point( line_vertices.front() ), p3( 0, 0, 0 ) );
        EXPECT_EQ( mesh.edges_around_vertex( line_vertices.front() ).size(), 1 );
        EXPECT_TRUE( is_valid_brep( wire.model ) );
    }

    TEST( LineRelaxation, after_line_remeshing_the_short_edge_at_a_corner_goes )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        wire.add_line( { p3( 0, 0, 0 ), p3( 0.3, 0.1, 0 ), p3( 2, 0, 0 ) } );
        const ConstantMetric< 3 > metric{ 1. };
        RemeshingRun run{ std::move( wire.model ), metric };
        internal::prepare_remeshing( *run.data );
        internal::remesh_corners( *run.data );
        internal::remesh_lines( *run.data );
        // Relaxation works on the run's output with the run's own output modifier rather than a
        // fresh one, and clean must follow it.
        internal::relax_lines( run.output, run.data->output_modifier, &metric );
        run.data->output_modifier.clean();

        ASSERT_EQ( run.output.nb_lines(), 1 );
        for( const auto& line : run.output.lines() )
        {
            EXPECT_GE( shortest_edge( line.mesh() ), 0.5 );
        }
        expect_conformal_corners_and_lines( run.output, 1. );
    }

    TEST( LineRelaxation, a_free_line_end_keeps_its_position )
    {
        // No corners are given, so the line's ends are free. The 0.2 edge at x = 0 must go while
        // the end at 0 stays put, leaving four edges reduced to three.
        WireModel wire{ {} };
        const auto line = wire.add_line( on_x( { 0, 0.2, 1, 2, 3 } ) );
        const ConstantMetric< 3 > metric{ 1. };
        relax( wire.model, &metric );
        const auto& mesh = wire.model.line( line ).mesh();
        std::vector< Point< 3 > > ends;
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            // An end vertex is recognised by having one incident edge.
            if( mesh.edges_around_vertex( v ).size() == 1 )
            {
                ends.push_back( mesh.point( v ) );
            }
        }
        ASSERT_EQ( ends.size(), 2 );
        for( const auto& end : { p3( 0, 0, 0 ), p3( 3, 0, 0 ) } )
        {
            EXPECT_NE( std::find( ends.begin(), ends.end(), end ), ends.end() ) << end.string();
        }
        EXPECT_EQ( mesh.nb_edges(), 3 );
    }

    TEST( LineRelaxation, an_edge_of_exactly_half_the_metric_stays_a_shorter_one_goes )
    {
        struct Case
        {
            double inner;
            index_t nb_edges;
        };
        // The edges are 1, inner and 1. An edge of 0.5 is not below half the metric of 1 and
        // stays, so the comparison is strict; 0.49 collapses, leaving two edges.
        for( const auto& [inner, nb_edges] : { Case{ 0.5, 3 }, Case{ 0.49, 2 } } )
        {
            WireModel wire{ { p3( 0, 0, 0 ), p3( 2 + inner, 0, 0 ) } };
            const auto line = wire.add_line( on_x( { 0, 1, 1 + inner, 2 + inner } ) );
            const ConstantMetric< 3 > metric{ 1. };
            relax( wire.model, &metric );
            const auto& mesh = wire.model.line( line ).mesh();
            EXPECT_EQ( mesh.nb_edges(), nb_edges ) << inner;
            EXPECT_TRUE( is_valid_brep( wire.model ) ) << inner;
        }
    }

    TEST( LineRelaxation, without_metric_vertices_are_only_smoothed )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 3, 0, 0 ) } };
        // Without a metric the 0.1 edge stays. Its vertex at 0.1 is 0.4 from its neighbours'
        // midpoint 0.5, which is 80% of their mean edge length of 0.5, above the move bound of the
        // next test.
        const auto line = wire.add_line( on_x( { 0, 0.1, 1, 2, 3 } ) );
        relax( wire.model, nullptr );
        const auto& mesh = wire.model.line( line ).mesh();
        EXPECT_EQ( mesh.nb_edges(), 4 );
        EXPECT_NEAR( shortest_edge( mesh ), 0.1, 1e-12 );
        expect_no_working_attribute( mesh );
    }

    TEST( LineRelaxation, moves_are_bounded_below_and_above )
    {
        struct Case
        {
            double middle;
            double after;
        };
        // Within 5% of the mean edge length: no move; 6%: moved to the
        // middle; 30% or more: not in one pass, and nothing else queues it.
        for( const auto& [middle, after] :
            { Case{ 1.04, 1.04 }, Case{ 1.06, 1. }, Case{ 1.3, 1.3 }, Case{ 1.29, 1. } } )
        {
            WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
            const auto line = wire.add_line( on_x( { 0, middle, 2 } ) );
            relax( wire.model, nullptr );
            const auto& mesh = wire.model.line( line ).mesh();
            ASSERT_EQ( mesh.nb_vertices(), 3 );
            EXPECT_NEAR( mesh.point( 1 ).value( 0 ), after, 1e-12 ) << middle;
        }
    }

    TEST( LineRelaxation, a_closed_line_of_three_edges_keeps_its_vertices )
    {
        WireModel wire{ {} };
        // With metric 100 every edge is far below half the metric, yet a closed line of three
        // edges loses none of them.
        const auto line = wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) }, true );
        const ConstantMetric< 3 > metric{ 100. };
        relax( wire.model, &metric );
        EXPECT_EQ( wire.model.line( line ).mesh().nb_edges(), 3 );
        EXPECT_EQ( wire.model.line( line ).mesh().nb_vertices(), 3 );
    }

    TEST( LineRelaxation, a_vertex_between_two_zero_length_edges_is_skipped )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        // The vertex at the middle x = 1 has two zero-length edges. Without a metric nothing
        // collapses, and the degenerate vertex is passed over without throwing.
        const auto line = wire.add_line( on_x( { 0, 1, 1, 1, 2 } ) );
        EXPECT_NO_THROW( relax( wire.model, nullptr ) );
        const auto& mesh = wire.model.line( line ).mesh();
        EXPECT_EQ( mesh.nb_edges(), 4 );
        expect_no_working_attribute( mesh );
    }

    TEST( LineRelaxation, an_exception_leaves_no_attribute_behind )
    {
        WireModel wire{ { p3( 0, 0, 0 ), p3( 2, 0, 0 ) } };
        const auto line = wire.add_line( on_x( { 0, 0.5, 1, 2 } ) );
        // The metric throws on every evaluation, so relax_lines fails and no clean is called. The
        // working attributes must still be gone afterwards.
        const FunctionMetric failing{ []( const Point< 3 >& ) -> double {
            throw OpenOrvaneException{ "metric failure" };
        } };
        SimplexBRepLibrary::initialize();
        BRepBuilder builder{ wire.model };
        BRepGeometricModifier modifier{ wire.model, builder };
        EXPECT_THROW( internal::relax_lines( wire.model, modifier, &failing ), OpenOrvaneException );
        expect_no_working_attribute( wire.model.line( line ).mesh() );
    }
} // namespace
