/*
 * Tests the model split that prepare_remeshing runs, along with the input/output component id maps
 * and the degenerate-element check. The split bisects, in every component sharing it, each edge
 * longer than twice the metric and keeps going in the new triangles; it also creates one empty
 * output component per input component with the same relations. long_shared_edge builds two
 * one-triangle surfaces in z = 0 and y = 0 that share a two-unit line between two corners, linked
 * through four unique vertices, so a split of the shared edge must reach both surfaces and the
 * line. triangulated, longest_edge, has_vertex_at and mesh_text read the split input meshes back
 * for the checks.
 */
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/model_library.hpp>

#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshing_data.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    const TriangulatedSurface< 3 >& triangulated( const BRep& model, const uuid& id )
    {
        // The reference dynamic_cast throws std::bad_cast if the surface mesh is not a
        // TriangulatedSurface.
        return dynamic_cast< const TriangulatedSurface< 3 >& >( model.surface( id ).mesh() );
    }

    double longest_edge( const TriangulatedSurface< 3 >& mesh, index_t polygon )
    {
        const auto triangle = mesh.triangle( polygon );
        double longest{ 0 };
        // Edge e joins vertex e to vertex (e + 1) mod 3, covering 0-1, 1-2 and 2-0.
        for( local_index_t e = 0; e < 3; e++ )
        {
            longest = std::max( longest, point_point_distance( triangle.vertices()[e],
                                             triangle.vertices()[( e + 1u ) % 3u] ) );
        }
        return longest;
    }

    // Works for both edged curves and surface meshes. It compares points exactly, which suits
    // midpoints such as (1,0,0) that are exact in binary.
    template < typename Mesh >
    bool has_vertex_at( const Mesh& mesh, const Point< 3 >& point )
    {
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if( mesh.point( v ) == point )
            {
                return true;
            }
        }
        return false;
    }

    /// Two surfaces sharing the edge (0,0,0)-(2,0,0), held by a line between
    /// two corners: one triangle in z = 0, one in y = 0.
    TwoSurfacesModel long_shared_edge()
    {
        // Initializes the model library before any BRep is built here.
        OpenOrvaneModelLibrary::initialize();
        TwoSurfacesModel model;
        BRepBuilder builder{ model.model };
        // Four unique vertices: 0 and 1 for the shared ends, 2 for surface0's apex and 3 for
        // surface1's apex. Surface1 lists the shared edge reversed, {1, 0, 3}, matching its point
        // order.
        builder.create_unique_vertices( 4 );
        model.corner0 = add_linked_corner( model.model, p3( 0, 0, 0 ), 0 );
        model.corner1 = add_linked_corner( model.model, p3( 2, 0, 0 ), 1 );
        model.line = add_linked_line( model.model, { p3( 0, 0, 0 ), p3( 2, 0, 0 ) }, { 0, 1 } );
        model.surface0 = add_linked_surface( model.model,
            { p3( 0, 0, 0 ), p3( 2, 0, 0 ), p3( 1, 0.5, 0 ) }, { { 0, 1, 2 } }, { 0, 1, 2 } );
        model.surface1 = add_linked_surface( model.model,
            { p3( 2, 0, 0 ), p3( 0, 0, 0 ), p3( 1, 0, 0.5 ) }, { { 0, 1, 2 } }, { 1, 0, 3 } );
        const auto& line = model.model.line( model.line );
        // Both corners bound the line, and the line bounds both surfaces, so a split of the line
        // reaches both surfaces through these relations.
        builder.add_corner_line_boundary_relationship( model.model.corner( model.corner0 ), line );
        builder.add_corner_line_boundary_relationship( model.model.corner( model.corner1 ), line );
        builder.add_line_surface_boundary_relationship( line, model.model.surface( model.surface0 ) );
        builder.add_line_surface_boundary_relationship( line, model.model.surface( model.surface1 ) );
        return model;
    }

    TEST( ModelSplit, short_edges_are_left_unchanged_and_the_components_copied )
    {
        auto fixture = two_surfaces_sharing_a_line();
        const ConstantMetric< 3 > metric{ 1. };
        LoggerCapture capture;
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );

        // With metric 1 on this fixture, the split records zero steps in its progress log.
        EXPECT_NE( progress_end( capture, "Model split" ).find( "(0/0 steps)" ), std::string::npos )
            << progress_end( capture, "Model split" );
        const auto& input = run.data->input;
        EXPECT_EQ( input.surface( fixture.surface0 ).mesh().nb_polygons(), 2 );
        EXPECT_EQ( input.line( fixture.line ).mesh().nb_edges(), 2 );
        // One empty output component per input component, same relations.
        const auto& output = run.output;
        EXPECT_EQ( output.nb_corners(), 2 );
        EXPECT_EQ( output.nb_lines(), 1 );
        EXPECT_EQ( output.nb_surfaces(), 2 );
        // output_component_id maps the input line to its output line. input_component_id, checked
        // below, maps it back to the same uuid.
        const auto output_line = internal::output_component_id(
            *run.data, input.line( fixture.line ).component_id() );
        EXPECT_EQ( output.line( output_line ).mesh().nb_vertices(), 0 );
        // The output line is empty but already has the line's two boundaries and two incidences.
        EXPECT_EQ( output.nb_boundaries( output_line ), 2 );
        EXPECT_EQ( output.nb_incidences( output_line ), 2 );
        EXPECT_EQ( internal::input_component_id(
                       *run.data, output.line( output_line ).component_id() ),
            fixture.line );
    }

    TEST( ModelSplit, mapping_lookups_throw_out_of_range_for_unknown_components )
    {
        auto fixture = two_surfaces_sharing_a_line();
        const ConstantMetric< 3 > metric{ 1. };
        RemeshingRun run{ std::move( fixture.model ), metric };
        // A default uuid names no component in this model.
        const ComponentID unknown_line{ Line< 3 >::component_type_static(), uuid{} };
        // The lookup throws std::out_of_range both before and after prepare_remeshing has filled
        // the maps.
        EXPECT_THROW( (void) internal::output_component_id( *run.data, unknown_line ),
            std::out_of_range );
        internal::prepare_remeshing( *run.data );
        EXPECT_THROW( (void) internal::output_component_id( *run.data, unknown_line ),
            std::out_of_range );
        EXPECT_THROW( (void) internal::input_component_id( *run.data, unknown_line ),
            std::out_of_range );
    }

    TEST( ModelSplit, an_edge_of_exactly_twice_the_metric_is_not_split )
    {
        auto fixture = long_shared_edge();
        // The shared edge has length 2 and twice the metric is 2, so the comparison must be strict
        // for no split to happen. The other edges, about 1.118 long, are shorter still.
        const ConstantMetric< 3 > metric{ 1. };
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        EXPECT_EQ( run.data->input.surface( fixture.surface0 ).mesh().nb_polygons(), 1 );
        EXPECT_EQ( run.data->input.line( fixture.line ).mesh().nb_edges(), 1 );
    }

    TEST( ModelSplit, a_longer_edge_is_split_at_its_midpoint_in_every_component_holding_it )
    {
        auto fixture = long_shared_edge();
        // Twice 0.999 is 1.998 < 2, so the shared edge is split at (1,0,0). The new edges are 1
        // and 0.5 long and the others about 1.118, all under 1.998, so exactly one split occurs.
        const ConstantMetric< 3 > metric{ 0.999 };
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        const auto& input = run.data->input;
        const auto midpoint = p3( 1, 0, 0 );
        for( const auto& surface : { fixture.surface0, fixture.surface1 } )
        {
            const auto& mesh = triangulated( input, surface );
            EXPECT_EQ( mesh.nb_polygons(), 2 );
            EXPECT_TRUE( has_vertex_at( mesh, midpoint ) );
        }
        const auto& line = input.line( fixture.line ).mesh();
        EXPECT_EQ( line.nb_edges(), 2 );
        EXPECT_TRUE( has_vertex_at( line, midpoint ) );
        // The split input must still be a valid BRep with open surfaces, with unique vertices and
        // relations kept consistent.
        EXPECT_TRUE( is_valid_brep( input, open_surfaces() ) );
    }

    TEST( ModelSplit, splits_go_on_in_the_new_triangles_until_no_edge_is_too_long )
    {
        auto fixture = long_shared_edge();
        // The target size grows with x from 0.1 at x = 0 to 0.5 at x = 2, so triangles must be
        // finer near the origin.
        const FunctionMetric metric{ []( const Point< 3 >& point ) {
            return 0.1 + 0.2 * point.value( 0 );
        } };
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        const auto& input = run.data->input;
        for( const auto& surface : { fixture.surface0, fixture.surface1 } )
        {
            const auto& mesh = triangulated( input, surface );
            EXPECT_GT( mesh.nb_polygons(), 8 );
            for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
            {
                const auto triangle = mesh.triangle( polygon );
                const auto& vertices = triangle.vertices();
                // The longest edge's midpoint metric bounds the edge.
                local_index_t longest{ 0 };
                // Strict comparison keeps the first of equally long edges as the longest.
                for( local_index_t e = 1; e < 3; e++ )
                {
                    if( point_point_distance( vertices[e], vertices[( e + 1u ) % 3u] )
                        > point_point_distance(
                            vertices[longest], vertices[( longest + 1u ) % 3u] ) )
                    {
                        longest = e;
                    }
                }
                const auto middle =
                    ( vertices[longest] + vertices[( longest + 1u ) % 3u] ) / 2.;
                // Every triangle's longest edge must be at most twice the metric taken at that
                // edge's midpoint, the bound the split enforces.
                EXPECT_LE( longest_edge( mesh, polygon ), 2 * metric.point_metric( middle ) );
            }
        }
        EXPECT_GT( input.line( fixture.line ).mesh().nb_edges(), 2 );
        EXPECT_TRUE( is_valid_brep( input, open_surfaces() ) );
    }

    /// The mesh's points (exact) and polygons as text.
    std::string mesh_text( const SurfaceMesh< 3 >& mesh )
    {
        std::ostringstream out;
        // std::hexfloat prints coordinates exactly, so equal texts mean bit-identical points.
        out << std::hexfloat;
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            out << mesh.point( v ).value( 0 ) << " " << mesh.point( v ).value( 1 ) << " "
                << mesh.point( v ).value( 2 ) << "\n";
        }
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            for( const auto vertex : mesh.polygon_vertices( p ) )
            {
                out << vertex << " ";
            }
            out << "\n";
        }
        return out.str();
    }

    TEST( ModelSplit, equal_candidates_are_split_in_the_same_order_whatever_the_uuids )
    {
        // The two surfaces mirror each other across the line: the triangles
        // a split of the line creates in both have edges of equal lengths.
        // New fixtures draw new uuids; the meshes must not change.
        std::string reference;
        // Each attempt builds a fresh fixture and so draws fresh uuids. Attempt 0 sets the
        // reference text, and every later attempt must reproduce it.
        for( index_t attempt = 0; attempt < 8; attempt++ )
        {
            auto fixture = long_shared_edge();
            const ConstantMetric< 3 > metric{ 0.07 };
            RemeshingRun run{ std::move( fixture.model ), metric };
            internal::prepare_remeshing( *run.data );
            const auto& input = run.data->input;
            const auto text = mesh_text( input.surface( fixture.surface0 ).mesh() ) + "|"
                              + mesh_text( input.surface( fixture.surface1 ).mesh() );
            if( attempt == 0 )
            {
                reference = text;
                // Metric 0.07 on the 2-unit edge forces deep splitting, so more than 50 triangles
                // are expected.
                EXPECT_GT( input.surface( fixture.surface0 ).mesh().nb_polygons(), 50 );
                continue;
            }
            ASSERT_TRUE( text == reference ) << "attempt " << attempt;
        }
    }

    TEST( ModelSplit, a_metric_not_greater_than_zero_is_refused )
    {
        struct Case
        {
            double value;
            std::string text;
        };
        // Zero, a negative value and NaN must all be refused. The expected message embeds the
        // value printed as "0", "-1.5" and "nan".
        for( const auto& [value, text] : { Case{ 0., "0" }, Case{ -1.5, "-1.5" },
                 Case{ std::numeric_limits< double >::quiet_NaN(), "nan" } } )
        {
            auto fixture = two_surfaces_sharing_a_line();
            const ConstantMetric< 3 > metric{ value };
            RemeshingRun run{ std::move( fixture.model ), metric };
            try
            {
                internal::prepare_remeshing( *run.data );
                ADD_FAILURE() << "no failure for the metric " << text;
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_EQ( std::string{ error.what() },
                    "[Splitter::add_to_queue] Invalid metric value: " + text );
            }
        }
    }

    // Bisection halves, level after level, the gap between the splits of
    // two long edges running side by side from a shared vertex. In a needle
    // (one triangle) from a base of 7.44e-6 the third level would put two
    // new vertices 9.3e-7 apart; across a slit in the border (two triangles
    // facing each other over an empty wedge, 2e-6 wide at its mouth) the
    // first levels already would. Later stages take such vertices for one
    // point, folding the surface there.
    TEST( ModelSplit, side_by_side_edges_are_split_without_making_vertices_closer_than_the_tolerance )
    {
        struct Case
        {
            std::string name;
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 3 > > triangles;
        };
        // Needle: triangle 0,1,2 has a short base of 7.44e-6 at x = 1 and sits on triangle 0,3,1.
        // Slit: four triangles fan around vertex 0 from 1 through 3, 4 and 5 to 2, leaving the
        // wedge between edges 0-1 and 0-2 empty.
        const std::vector< Case > cases{
            { "needle",
                { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 7.44e-6, 0 ), p3( 0.5, -0.5, 0 ) },
                { { 0, 1, 2 }, { 0, 3, 1 } } },
            { "slit",
                { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 1, 2e-6, 0 ), p3( 0.5, -0.5, 0 ),
                    p3( -0.5, 0, 0 ), p3( 0.5, 0.5, 0 ) },
                { { 0, 3, 1 }, { 0, 4, 3 }, { 0, 5, 4 }, { 0, 2, 5 } } },
        };
        for( const auto& fixture : cases )
        {
            SCOPED_TRACE( fixture.name );
            OpenOrvaneModelLibrary::initialize();
            BRep model;
            // One unique vertex is created per point, and point v is linked to unique vertex v.
            BRepBuilder{ model }.create_unique_vertices(
                static_cast< index_t >( fixture.points.size() ) );
            std::vector< index_t > uniques;
            for( index_t v = 0; v < fixture.points.size(); v++ )
            {
                uniques.push_back( v );
            }
            const auto surface =
                add_linked_surface( model, fixture.points, fixture.triangles, uniques );
            const ConstantMetric< 3 > metric{ 0.05 };
            RemeshingRun run{ std::move( model ), metric };
            internal::prepare_remeshing( *run.data );
            const auto& mesh = triangulated( run.data->input, surface );
            // Metric 0.05 on edges about 1 long must split well beyond the starting two or four
            // triangles.
            EXPECT_GT( mesh.nb_polygons(), 16 );
            // Every pair of vertices in the split surface must stay farther apart than
            // GLOBAL_EPSILON.
            for( index_t v0 = 0; v0 < mesh.nb_vertices(); v0++ )
            {
                for( auto v1 = v0 + 1; v1 < mesh.nb_vertices(); v1++ )
                {
                    EXPECT_GT( point_point_distance( mesh.point( v0 ), mesh.point( v1 ) ),
                        GLOBAL_EPSILON )
                        << "vertices " << v0 << " and " << v1;
                }
            }
            for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
            {
                // Each triangle must also keep a minimum height above GLOBAL_EPSILON, so no sliver
                // becomes flat.
                EXPECT_GT( mesh.triangle( polygon ).minimum_height(), GLOBAL_EPSILON )
                    << "polygon " << polygon;
            }
        }
    }

    TEST( DegenerateElements, small_flipped_or_flat_elements_are_degenerate )
    {
        auto fixture = two_surfaces_sharing_a_line();
        // Polygon 0 of surface0 lies in z = 0 with its normal along +z.
        const auto small = std::cbrt( 3e-6 );
        struct Case
        {
            const char* name;
            std::vector< Triangle< 3 > > triangles;
            std::vector< Tetrahedron > tetrahedra;
            bool degenerate;
        };
        // Regular has area 0.5 and volume 1/6. Flipped reverses the regular triangle's winding, so
        // its normal points along -z. Flat has three collinear points.
        const std::vector< Case > cases{
            { "regular", { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) } },
                { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ), p3( 0, 0, 1 ) } }, false },
            { "area 5e-7", { { p3( 0, 0, 0 ), p3( 1e-3, 0, 0 ), p3( 0, 1e-3, 0 ) } }, {}, true },
            { "flipped", { { p3( 0, 0, 0 ), p3( 0, 1, 0 ), p3( 1, 0, 0 ) } }, {}, true },
            { "flat", { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 2, 0, 0 ) } }, {}, true },
            { "volume 5e-7", {},
                { { p3( 0, 0, 0 ), p3( small, 0, 0 ), p3( 0, small, 0 ), p3( 0, 0, small ) } },
                true },
        };
        for( const auto& test_case : cases )
        {
            ElementsAfterCollapseEdge preview;
            for( const auto& triangle : test_case.triangles )
            {
                // Previewed triangles are listed under surface0 with index 0, the polygon whose +z
                // normal the flipped case is judged against.
                preview.surfaces[fixture.surface0].push_back( { triangle, 0 } );
            }
            for( const auto& tetrahedron : test_case.tetrahedra )
            {
                // Tetrahedra are keyed by a default uuid rather than a block of the fixture.
                preview.blocks[uuid{}].push_back( { tetrahedron, 0 } );
            }
            EXPECT_EQ( internal::has_degenerate_elements( fixture.model, preview ),
                test_case.degenerate )
                << test_case.name;
        }
    }
} // namespace
