/*
 * Tests the edits of BRepGeometricModifier (edge, triangle and tetrahedron splits, edge collapses,
 * vertex moves and edge swaps) on small fixture models. Each test builds a fresh BRep, wraps it in
 * a BRepBuilder and a modifier, makes one or more edits, then checks the returned records, keyed
 * by component uuid. It also checks which component vertices each unique vertex links, where their
 * copies lie, and whether is_conformal_brep still holds. Until clean() is called, edited elements
 * stay in the meshes as inactive and old unique vertices stay reachable through updated_vertex.
 * clean() renumbers the model and forgets that map. A LoggerCapture counts the warnings that
 * non-manifold edits log.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/model_component_mesh_polygons.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/brep_geometric_modifier_previews.hpp>
#include <common/modifier/common_modifier_model_library.hpp>

#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>
#include <tests/support/brep_modifier_checks.hpp>

namespace
{
    using namespace orvane;
    using test::is_conformal_brep;

    // Kept word for word: tests pass these strings with the warn level to LoggerCapture::count, so
    // they must match the modifier's messages exactly to be counted.
    const std::string SURFACE_SPLIT_WARNING{
        "[BRepGeometricModifier::split_edge] Invalid split edge on brep non manifold "
        "surface edge with meshed Blocks. Operation will probably remove mesh conformity."
    };
    const std::string LINE_SPLIT_WARNING{
        "[BRepGeometricModifier::split_edge] Invalid split edge on brep non manifold line "
        "edge. Operation will probably remove mesh conformity."
    };
    const std::string SWAP_WARNING{
        "[BRepGeometricModifier::swap_edge] Invalid swap edge on brep non manifold surface "
        "edge with meshed Blocks. Operation probably will remove mesh conformity."
    };

    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // Looks the edge up in the given vertex order. EXPECT_TRUE records a failure without stopping
    // the test, so a missing edge yields a default PolygonEdge and the test goes on. Where the
    // stored order is unknown, a test checks both orders, as the surface swap test does.
    PolygonEdge surface_edge( const BRep& model, const uuid& surface, index_t from, index_t to )
    {
        const auto edge = model.surface( surface ).mesh().polygon_edge_from_vertices( from, to );
        EXPECT_TRUE( edge.has_value() );
        return edge.value_or( PolygonEdge{} );
    }

    /// The component types of the unique vertex's component vertices, sorted.
    std::vector< std::string > component_types( const BRep& model, index_t unique )
    {
        // Sorting lets tests compare against a fixed list whatever order component_mesh_vertices
        // returns the links in.
        std::vector< std::string > types;
        for( const auto& vertex : model.component_mesh_vertices( unique ) )
        {
            types.push_back( vertex.component_id.type().get() );
        }
        std::sort( types.begin(), types.end() );
        return types;
    }

    /// Adds a surface through the edge (0, 1) of the tetrahedron model with
    /// that edge inside it: triangles (0, 1, 4) and (1, 0, 5) with 4 and 5
    /// outside the block.
    uuid add_fin_through_edge( test::TetrahedronModel& fixture )
    {
        // The last list maps the fin's four mesh vertices to unique vertices 0 and 1 of the
        // tetrahedron and to the two just created, so the fin shares the model edge (0, 1) with
        // the block, its line and two of its surfaces.
        BRepBuilder builder{ fixture.model };
        const auto first = builder.create_unique_vertices( 2 );
        return test::add_linked_surface( fixture.model,
            { point( 0, 0, 0 ), point( 1, 0, 0 ), point( 0.5, -1, 0.5 ),
                point( 0.5, -1, -0.5 ) },
            { { 0, 1, 2 }, { 1, 0, 3 } }, { 0, 1, first, first + 1 } );
    }

    class BRepModifierEdits : public ::testing::Test
    {
    protected:
        // Runs once before any test of the suite, so the model library is initialized before the
        // first modifier is built.
        static void SetUpTestSuite()
        {
            CommonModifierModelLibrary::initialize();
        }
    };

    TEST_F( BRepModifierEdits, checker_reports_an_edit_made_in_one_component_only )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        // The model must start conformal, so the failure below can only come from the edit.
        ASSERT_TRUE( is_conformal_brep( model ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& line = model.line( strips.line );
        // Going through the line's own modifier changes the line mesh alone: the two surfaces keep
        // the unsplit edge.
        const auto vertex = modifier.line_modifier( line ).split_edge( 1, point( 1.5, 0, 0 ) );
        // The new line vertex gets a unique vertex of its own, linked to no surface vertex, so the
        // checker must see the mismatch.
        builder.set_unique_vertex( { line.component_id(), vertex }, builder.create_unique_vertex() );
        EXPECT_FALSE( is_conformal_brep( model ) );
    }

    TEST_F( BRepModifierEdits, shared_edge_split_in_every_component_under_one_unique_vertex )
    {
        // The same model edge (p1, p2) named through the line and through a
        // surface: both must reach the line and both surfaces.
        for( const bool through_line : { true, false } )
        {
            // Labels any failure with the loop branch that produced it.
            SCOPED_TRACE( through_line ? "through the line" : "through a surface" );
            BRep model;
            const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            const LoggerCapture capture;
            // The new unique vertex is appended. With N unique vertices before the split, it gets
            // index N and the count becomes N + 1.
            const auto nb_unique = model.nb_unique_vertices();
            const auto target = point( 1.5, 0, 0 );
            const auto info =
                through_line
                    ? modifier.split_edge( model.line( strips.line ), 1, target )
                    : modifier.split_edge( model.surface( strips.surface0 ),
                        surface_edge( model, strips.surface0, 1, 2 ), target );
            EXPECT_EQ( info.new_unique_vertex, nb_unique );
            EXPECT_EQ( model.nb_unique_vertices(), nb_unique + 1 );
            // One record for the line and one for each surface holding the edge. The strips have
            // no block, so no block record is expected.
            ASSERT_EQ( info.lines.size(), 1 );
            ASSERT_EQ( info.lines.at( strips.line ).size(), 1 );
            ASSERT_EQ( info.surfaces.size(), 2 );
            EXPECT_EQ( info.surfaces.at( strips.surface0 ).size(), 1 );
            EXPECT_EQ( info.surfaces.at( strips.surface1 ).size(), 1 );
            EXPECT_TRUE( info.blocks.empty() );
            EXPECT_EQ( component_types( model, info.new_unique_vertex ),
                ( std::vector< std::string >{ "Line", "Surface", "Surface" } ) );
            for( const auto& vertex : model.component_mesh_vertices( info.new_unique_vertex ) )
            {
                // Every copy of the new vertex, in the line and in both surfaces, must sit at the
                // requested point.
                EXPECT_TRUE( modifier.impl().component_vertex_point( vertex ).inexact_equal( target ) );
            }
            EXPECT_TRUE( is_conformal_brep( model ) );
            // The edge is held only by the strips' own line and two surfaces, so neither
            // non-manifold warning is expected.
            EXPECT_EQ( capture.count( Logger::Level::warn, LINE_SPLIT_WARNING ), 0 );
            EXPECT_EQ( capture.count( Logger::Level::warn, SURFACE_SPLIT_WARNING ), 0 );
        }
    }

    TEST_F( BRepModifierEdits, shared_edge_split_links_the_components_in_model_order )
    {
        // Uuids are drawn anew for every model: the components holding the
        // edge are visited (and linked to the new unique vertex) in the
        // order in which they were added, whatever their uuids.
        for( index_t attempt = 0; attempt < 16; attempt++ )
        {
            BRep model;
            const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            const LoggerCapture capture;
            const auto info =
                modifier.split_edge( model.line( strips.line ), 1, point( 1.5, 0, 0 ) );
            std::vector< uuid > linked;
            for( const auto& vertex : model.component_mesh_vertices( info.new_unique_vertex ) )
            {
                linked.push_back( vertex.component_id.id() );
            }
            const std::vector< uuid > expected{ strips.line, strips.surface0, strips.surface1 };
            // ASSERT stops at the first mismatch; the attempt number tells which draw failed.
            ASSERT_EQ( linked, expected ) << "attempt " << attempt;
        }
    }

    TEST_F( BRepModifierEdits, inner_edge_listed_through_both_polygons_split_once )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        // The diagonal (p1, q2) of surface0 lies inside it.
        const auto edge = surface_edge( model, strips.surface0, 1, 6 );
        // An inner edge is met once from each adjacent polygon, so the record lists surface0
        // twice. The split below must still create one vertex and one record.
        ASSERT_EQ( component_mesh_edges( model, model.surface( strips.surface0 ), edge )
                       .surfaces.at( strips.surface0 )
                       .size(),
            2 );
        const auto info =
            modifier.split_edge( model.surface( strips.surface0 ), edge, point( 1.5, 0.5, 0 ) );
        EXPECT_TRUE( info.lines.empty() );
        ASSERT_EQ( info.surfaces.size(), 1 );
        EXPECT_EQ( info.surfaces.at( strips.surface0 ).size(), 1 );
        // The diagonal lies inside surface0, so the new unique vertex links only that surface's
        // copy.
        EXPECT_EQ( component_types( model, info.new_unique_vertex ),
            ( std::vector< std::string >{ "Surface" } ) );
        EXPECT_TRUE( is_conformal_brep( model ) );
    }

    TEST_F( BRepModifierEdits, block_edge_and_triangle_splits_reach_lines_surfaces_and_block )
    {
        auto fixture = test::tetrahedron_model();
        auto& model = fixture.model;
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        // Line 0 joins points 0 and 1: it bounds the facets opposite 2 and 3.
        const auto split =
            modifier.split_edge( model.line( fixture.lines[0] ), 0, point( 0.5, 0, 0 ) );
        EXPECT_EQ( split.lines.size(), 1 );
        EXPECT_EQ( split.surfaces.size(), 2 );
        EXPECT_TRUE( split.surfaces.contains( fixture.surfaces[2] ) );
        EXPECT_TRUE( split.surfaces.contains( fixture.surfaces[3] ) );
        // The line edge is also an edge of the block's tetrahedron, so the split reaches the block
        // with one record.
        ASSERT_EQ( split.blocks.size(), 1 );
        EXPECT_EQ( split.blocks.at( fixture.block ).size(), 1 );
        EXPECT_EQ( component_types( model, split.new_unique_vertex ),
            ( std::vector< std::string >{ "Block", "Line", "Surface", "Surface" } ) );
        EXPECT_TRUE( is_conformal_brep( model ) );

        // The facet opposite point 0 is untouched by the split: split it.
        const auto& surface = model.surface( fixture.surfaces[0] );
        // The record for polygon 0 lists the block too, since that facet bounds the block's
        // tetrahedron; splitting the triangle must split the tetrahedron behind it.
        const auto polygons = component_mesh_polygons( model, surface, 0 );
        ASSERT_EQ( polygons.blocks.size(), 1 );
        const auto triangle =
            modifier.split_triangle( polygons, point( 1. / 3, 1. / 3, 1. / 3 ) );
        EXPECT_EQ( triangle.surfaces.at( fixture.surfaces[0] ).size(), 1 );
        EXPECT_EQ( triangle.blocks.at( fixture.block ).size(), 1 );
        EXPECT_EQ( component_types( model, triangle.new_unique_vertex ),
            ( std::vector< std::string >{ "Block", "Surface" } ) );
        EXPECT_TRUE( is_conformal_brep( model ) );

        // The same record again: every listed element is now inactive.
        const auto nb_unique = model.nb_unique_vertices();
        const auto again = modifier.split_triangle( polygons, point( 0.3, 0.3, 0.4 ) );
        // The returned index is still the next one, nb_unique, yet no component vertex is linked
        // to it. A later clean maps such a vertex to NO_ID, as the no-active-element collapse test
        // shows.
        EXPECT_EQ( again.new_unique_vertex, nb_unique );
        EXPECT_TRUE( again.surfaces.empty() );
        EXPECT_TRUE( again.blocks.empty() );
        EXPECT_TRUE( model.component_mesh_vertices( again.new_unique_vertex ).empty() );
        EXPECT_TRUE( is_conformal_brep( model ) );
    }

    TEST_F( BRepModifierEdits, tetrahedron_split_only_when_active )
    {
        auto fixture = test::bipyramid_model();
        auto& model = fixture.model;
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& block = model.block( fixture.block );
        const auto info = modifier.split_tetrahedron( block, 0, point( 0.1, 0.1, 0.1 ) );
        ASSERT_NE( info.new_unique_vertex, NO_ID );
        // Splitting a tetrahedron at an inner point replaces it with four.
        EXPECT_EQ( info.blocks.at( fixture.block ).front().tetrahedra.size(), 4 );
        EXPECT_EQ( component_types( model, info.new_unique_vertex ),
            ( std::vector< std::string >{ "Block" } ) );
        EXPECT_TRUE( is_conformal_brep( model ) );

        const auto nb_unique = model.nb_unique_vertices();
        // Tetrahedron 0 is inactive after the first split. Unlike split_triangle above,
        // split_tetrahedron then returns NO_ID and the unique vertex count stays the same.
        const auto inactive = modifier.split_tetrahedron( block, 0, point( 0.1, 0.1, 0.1 ) );
        EXPECT_EQ( inactive.new_unique_vertex, NO_ID );
        EXPECT_TRUE( inactive.blocks.empty() );
        EXPECT_EQ( model.nb_unique_vertices(), nb_unique );
    }

    TEST_F( BRepModifierEdits, collapse_relinks_both_ends_and_clean_deletes_them )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& line = model.line( strips.line );
        // Both the record and the end unique vertices are read before the collapse, which relinks
        // and deactivates what they describe.
        const auto edges = component_mesh_edges( model, line, 1 );
        const auto ends = edge_unique_vertices( model, line, 1 );
        const auto target = point( 1.5, 0, 0 );
        ASSERT_TRUE( is_collapse_edge_valid( model, edges, target ) );
        const auto before = model.nb_unique_vertices();

        const auto info = modifier.collapse_edge( edges, ends, target );
        EXPECT_EQ( info.old_unique_vertices.size(), 2 );
        EXPECT_EQ( info.old_unique_vertices[0], ends[0] );
        EXPECT_EQ( info.old_unique_vertices[1], ends[1] );
        // Each end is an inner point of the line, so it has three copies: the line's and one per
        // surface.
        EXPECT_EQ( info.old_component_vertices[0].size(), 3 );
        EXPECT_EQ( info.old_component_vertices[1].size(), 3 );
        EXPECT_EQ( info.lines.at( strips.line ).size(), 1 );
        EXPECT_EQ( info.surfaces.at( strips.surface0 ).size(), 1 );
        EXPECT_EQ( info.surfaces.at( strips.surface1 ).size(), 1 );
        // Until clean, both removed ends resolve to the vertex that replaced them.
        EXPECT_EQ( modifier.updated_vertex( ends[0] ), info.new_unique_vertex );
        EXPECT_EQ( modifier.updated_vertex( ends[1] ), info.new_unique_vertex );
        EXPECT_TRUE( model.component_mesh_vertices( ends[0] ).empty() );
        EXPECT_TRUE( model.component_mesh_vertices( ends[1] ).empty() );
        EXPECT_EQ( component_types( model, info.new_unique_vertex ),
            ( std::vector< std::string >{ "Line", "Surface", "Surface" } ) );
        EXPECT_TRUE( is_conformal_brep( model ) );

        const auto clean = modifier.clean();
        // The map is indexed by the numbering before clean: the old count plus the vertex the
        // collapse created. For example, before = 8 gives 9 entries. Removing both ends leaves 8 +
        // 1 - 2 = 7 unique vertices, which is before - 1.
        ASSERT_EQ( clean.unique_vertices.size(), before + 1 );
        EXPECT_EQ( clean.unique_vertices[ends[0]], NO_ID );
        EXPECT_EQ( clean.unique_vertices[ends[1]], NO_ID );
        EXPECT_EQ( model.nb_unique_vertices(), before - 1 );
        // The map spoke of the old numbering: clean forgets it.
        EXPECT_EQ( modifier.updated_vertex( ends[0] ), ends[0] );
        // The collapsed edge is gone from the line mesh, leaving two edges over three vertices.
        EXPECT_EQ( line.mesh().nb_edges(), 2 );
        EXPECT_EQ( line.mesh().nb_vertices(), 3 );
        EXPECT_EQ( model.surface( strips.surface0 ).mesh().nb_polygons(), 5 );
        EXPECT_TRUE( is_conformal_brep( model ) );
        EXPECT_TRUE( test::is_valid_brep( model, test::open_surfaces() ) );
    }

    TEST_F( BRepModifierEdits, collapse_at_a_corner_moves_the_corner )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& line = model.line( strips.line );
        // Edge 0 starts at p0, whose unique vertex also links corner0.
        const auto edges = component_mesh_edges( model, line, 0 );
        const auto ends = edge_unique_vertices( model, line, 0 );
        const auto target = point( 0.5, 0, 0 );
        // Only one end lies on the corner: the preview refuses it.
        EXPECT_FALSE( is_collapse_edge_valid( model, edges, target ) );
        const auto info = modifier.collapse_edge( edges, ends, target );
        const auto& corner = model.corner( strips.corner0 );
        // The corner's vertex is relinked to the new unique vertex along with the line and surface
        // copies.
        EXPECT_EQ( model.unique_vertex( { corner.component_id(), 0 } ), info.new_unique_vertex );
        EXPECT_TRUE( corner.mesh().point( 0 ).inexact_equal( target ) );
        EXPECT_TRUE( is_conformal_brep( model ) );
    }

    TEST_F( BRepModifierEdits, collapse_onto_a_corner_keeps_the_corner_and_its_unique_vertex )
    {
        // One collapse case: the line edge to collapse, which strip point holds the corner, and
        // where to collapse to.
        struct Case
        {
            index_t line_edge;
            index_t corner_end; // 0 for p0 (corner0), 3 for p3 (corner1)
            Point< 3 > target;
        };
        // The last target is off the corner by less than the length
        // tolerance: the corner still does not move.
        for( const auto& [line_edge, corner_end, target] :
            { Case{ 0, 0, point( 0, 0, 0 ) }, Case{ 2, 3, point( 3, 0, 0 ) },
                Case{ 0, 0, point( 1e-9, 0, 0 ) } } )
        {
            SCOPED_TRACE( "edge " + std::to_string( line_edge ) + " to " + target.string() );
            BRep model;
            const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            const auto& line = model.line( strips.line );
            const auto& corner =
                model.corner( corner_end == 0 ? strips.corner0 : strips.corner1 );
            const auto corner_point = corner.mesh().point( 0 );
            // The strip points p0 to p3 have consecutive unique vertices from first_unique, so for
            // example first_unique 10 gives corner1 the unique vertex 13.
            const auto kept = strips.first_unique + corner_end;
            const auto edges = component_mesh_edges( model, line, line_edge );
            const auto ends = edge_unique_vertices( model, line, line_edge );
            // Whichever end is not the corner's goes away, whatever order edge_unique_vertices
            // gave.
            const auto removed = ends[0] == kept ? ends[1] : ends[0];
            ASSERT_TRUE( is_collapse_edge_valid( model, edges, target ) );
            const auto nb_unique = model.nb_unique_vertices();

            const auto info = modifier.collapse_edge( edges, ends, target );
            // No unique vertex is created: the corner's is the result's.
            EXPECT_EQ( model.nb_unique_vertices(), nb_unique );
            EXPECT_EQ( info.new_unique_vertex, kept );
            EXPECT_EQ( model.unique_vertex( { corner.component_id(), 0 } ), kept );
            // Exact equality: even the target 1e-9 away leaves the corner point bit for bit as it
            // was.
            EXPECT_EQ( corner.mesh().point( 0 ), corner_point );
            EXPECT_EQ( modifier.updated_vertex( removed ), kept );
            EXPECT_EQ( modifier.updated_vertex( kept ), kept );
            EXPECT_TRUE( model.component_mesh_vertices( removed ).empty() );
            // The new line and surface vertices are tied to the corner's
            // unique vertex, every copy exactly at the corner.
            EXPECT_EQ( component_types( model, kept ),
                ( std::vector< std::string >{ "Corner", "Line", "Surface", "Surface" } ) );
            // The corner, the line and the two surfaces each keep one copy; the removed end's
            // copies no longer count.
            EXPECT_EQ( model.component_mesh_vertices( kept ).size(), 4 );
            for( const auto& vertex : model.component_mesh_vertices( kept ) )
            {
                EXPECT_EQ( modifier.impl().component_vertex_point( vertex ), corner_point )
                    << vertex.string();
            }
            // The line vertex the collapse created is tied to the kept unique vertex rather than
            // to a new one.
            EXPECT_EQ( model.unique_vertex( { line.component_id(),
                           info.lines.at( strips.line ).front().new_vertex } ),
                kept );
            EXPECT_TRUE( is_conformal_brep( model ) );

            const auto clean = modifier.clean();
            EXPECT_EQ( clean.unique_vertices[removed], NO_ID );
            // The corner's unique vertex survives clean; only the removed end is dropped.
            EXPECT_NE( clean.unique_vertices[kept], NO_ID );
            EXPECT_EQ( line.mesh().nb_edges(), 2 );
            EXPECT_TRUE( test::is_valid_brep( model, test::open_surfaces() ) );
        }
    }

    TEST_F( BRepModifierEdits, collapse_onto_a_corner_reaches_surfaces_and_block )
    {
        auto fixture = test::tetrahedron_model();
        auto& model = fixture.model;
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        // Line 0 joins the corners at points 0 and 1; its middle vertex is
        // then collapsed back onto the corner at point 0.
        const auto& line = model.line( fixture.lines[0] );
        modifier.split_edge( line, 0, point( 0.5, 0, 0 ) );
        modifier.clean();
        const auto& corner = model.corner( fixture.corners[0] );
        const auto corner_unique = model.unique_vertex( { corner.component_id(), 0 } );
        index_t edge{ NO_ID };
        // Scans every line edge for one whose vertex maps to the corner's unique vertex; after the
        // split only one edge can match.
        for( index_t e = 0; e < line.mesh().nb_edges(); e++ )
        {
            for( const auto vertex : line.mesh().edge_vertices( e ) )
            {
                if( model.unique_vertex( { line.component_id(), vertex } ) == corner_unique )
                {
                    edge = e;
                }
            }
        }
        ASSERT_NE( edge, NO_ID );
        const auto edges = component_mesh_edges( model, line, edge );
        ASSERT_EQ( edges.surfaces.size(), 2 );
        ASSERT_EQ( edges.blocks.size(), 1 );
        // Only a collapse onto the corner is valid here; the midpoint would move the corner.
        EXPECT_FALSE( is_collapse_edge_valid( model, edges, point( 0.5, 0, 0 ) ) );
        ASSERT_TRUE( is_collapse_edge_valid( model, edges, point( 0, 0, 0 ) ) );

        const auto info = modifier.collapse_edge(
            edges, edge_unique_vertices( model, line, edge ), point( 0, 0, 0 ) );
        EXPECT_EQ( info.new_unique_vertex, corner_unique );
        EXPECT_EQ( info.surfaces.size(), 2 );
        EXPECT_EQ( info.blocks.size(), 1 );
        // The corner's unique vertex keeps all its links: the new copies made by the collapse join
        // those it already had.
        EXPECT_EQ( component_types( model, corner_unique ),
            ( std::vector< std::string >{ "Block", "Corner", "Line", "Line", "Line", "Surface",
                "Surface", "Surface" } ) );
        // Every copy, the block's included, must be exactly at the corner point.
        for( const auto& vertex : model.component_mesh_vertices( corner_unique ) )
        {
            EXPECT_EQ( modifier.impl().component_vertex_point( vertex ), point( 0, 0, 0 ) )
                << vertex.string();
        }
        EXPECT_TRUE( is_conformal_brep( model ) );

        modifier.clean();
        // After the second clean, the split and the collapse cancel out: one tetrahedron again and
        // one line edge.
        EXPECT_EQ( model.block( fixture.block ).mesh().nb_polyhedra(), 1 );
        EXPECT_EQ( line.mesh().nb_edges(), 1 );
        EXPECT_TRUE( test::is_valid_brep( model ) );
    }

    TEST_F( BRepModifierEdits, collapse_finding_no_active_element_changes_nothing )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& line = model.line( strips.line );
        const auto edges = component_mesh_edges( model, line, 1 );
        const auto ends = edge_unique_vertices( model, line, 1 );
        // Splitting the edge makes every element of the record inactive.
        modifier.split_edge( line, 1, point( 1.5, 0, 0 ) );
        const auto before0 = model.component_mesh_vertices( ends[0] );
        const auto before1 = model.component_mesh_vertices( ends[1] );

        const auto info = modifier.collapse_edge( edges, ends, point( 1.2, 0, 0 ) );
        EXPECT_TRUE( info.lines.empty() );
        EXPECT_TRUE( info.surfaces.empty() );
        // A unique vertex index is still returned, but nothing is linked to it. The ends keep
        // their links and resolve to themselves, and the line points stay where they were.
        EXPECT_TRUE( model.component_mesh_vertices( info.new_unique_vertex ).empty() );
        EXPECT_EQ( model.component_mesh_vertices( ends[0] ), before0 );
        EXPECT_EQ( model.component_mesh_vertices( ends[1] ), before1 );
        EXPECT_EQ( modifier.updated_vertex( ends[0] ), ends[0] );
        EXPECT_EQ( modifier.updated_vertex( ends[1] ), ends[1] );
        EXPECT_TRUE( line.mesh().point( 1 ).inexact_equal( point( 1, 0, 0 ) ) );
        EXPECT_TRUE( line.mesh().point( 2 ).inexact_equal( point( 2, 0, 0 ) ) );
        EXPECT_TRUE( is_conformal_brep( model ) );

        const auto clean = modifier.clean();
        // The unlinked vertex from the empty collapse is dropped by clean.
        EXPECT_EQ( clean.unique_vertices[info.new_unique_vertex], NO_ID );
    }

    TEST_F( BRepModifierEdits, move_unique_vertex_moves_every_component_vertex )
    {
        BRep model;
        const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto unique = strips.first_unique; // p0: corner, line, two surfaces
        ASSERT_EQ( model.component_mesh_vertices( unique ).size(), 4 );
        const auto target = point( -0.2, 0.1, 0.1 );
        // Moves every component vertex linked to the unique vertex, so all four copies, corner
        // included, end at the target.
        modifier.move_unique_vertex( unique, target );
        for( const auto& vertex : model.component_mesh_vertices( unique ) )
        {
            EXPECT_TRUE( modifier.impl().component_vertex_point( vertex ).inexact_equal( target ) )
                << vertex.string();
        }
        EXPECT_TRUE( is_conformal_brep( model ) );
        // line_modifier hands back the same object on repeated calls for one line, as the address
        // comparison shows.
        EXPECT_EQ( &modifier.line_modifier( model.line( strips.line ) ),
            &modifier.line_modifier( model.line( strips.line ) ) );
    }

    TEST_F( BRepModifierEdits, block_vertices_move_only_through_the_block_aware_modifier )
    {
        auto fixture = test::tetrahedron_model();
        auto& model = fixture.model;
        BRepBuilder builder{ model };
        const auto target = point( 0.1, 0.1, 0.8 );
        const ComponentMeshVertex block_vertex{ model.block( fixture.block ).component_id(), 3 };
        const ComponentMeshVertex corner_vertex{
            model.corner( fixture.corners[3] ).component_id(), 0
        };
        {
            // This modifier moves the corner vertex but leaves the block vertex in place, so the
            // model is briefly non-conformal. It is scoped to end before the block-aware modifier
            // is built.
            internal::ModelGeometricModifier< BRep > lines_and_surfaces{ model, builder };
            lines_and_surfaces.move_component_vertex( block_vertex, target );
            lines_and_surfaces.move_component_vertex( corner_vertex, target );
        }
        EXPECT_TRUE( model.block( fixture.block ).mesh().point( 3 ).inexact_equal(
            point( 0, 0, 1 ) ) );
        EXPECT_TRUE( model.corner( fixture.corners[3] ).mesh().point( 0 ).inexact_equal( target ) );
        BRepGeometricModifier modifier{ model, builder };
        // Unique vertex 3 links the block vertex and corner 3. Moving it through the block-aware
        // modifier brings the block copy to the target, where the corner already is.
        modifier.move_unique_vertex( 3, target );
        EXPECT_TRUE( modifier.impl().component_vertex_point( block_vertex ).inexact_equal( target ) );
        EXPECT_TRUE( is_conformal_brep( model ) );
    }

    TEST_F( BRepModifierEdits, surface_and_block_edge_swaps )
    {
        {
            BRep model;
            const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            // The diagonal (p1, q2) of the second quad of surface0.
            const auto edge = surface_edge( model, strips.surface0, 1, 6 );
            const auto& surface = model.surface( strips.surface0 );
            ASSERT_TRUE( is_swap_edge_valid( model, surface, edge ) );
            const auto info = modifier.swap_edge( surface, edge );
            ASSERT_EQ( info.surfaces.at( strips.surface0 ).size(), 1 );
            EXPECT_TRUE( info.blocks.empty() );
            // After the swap, the quad's other diagonal (2, 5) exists in one vertex order or the
            // other.
            EXPECT_TRUE( surface.mesh().polygon_edge_from_vertices( 2, 5 ).has_value()
                         || surface.mesh().polygon_edge_from_vertices( 5, 2 ).has_value() );
            EXPECT_TRUE( is_conformal_brep( model ) );
        }
        {
            auto fixture = test::bipyramid_model();
            auto& model = fixture.model;
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            const auto& block = model.block( fixture.block );
            const auto edge = block.mesh().polyhedron_facet_edge_from_vertices( { 0, 1 } );
            ASSERT_TRUE( edge.has_value() );
            const auto record = component_mesh_edges( model, block, *edge );
            // No surface holds this block edge, so only the block's tetrahedra take part in the
            // swap.
            EXPECT_TRUE( record.surfaces.empty() );
            ASSERT_TRUE( is_swap_model_edge_valid( model, record, 2 ) );
            const auto info = modifier.swap_edge( block, *edge, 2 );
            ASSERT_EQ( info.blocks.at( fixture.block ).size(), 1 );
            // The swap leaves two new tetrahedra in the block's record.
            EXPECT_EQ( info.blocks.at( fixture.block ).front().new_tetrahedra.size(), 2 );
            EXPECT_TRUE( is_conformal_brep( model ) );
        }
    }

    TEST_F( BRepModifierEdits, swap_refused_when_a_block_lacks_the_apex )
    {
        auto fixture = test::tetrahedron_model();
        auto& model = fixture.model;
        const auto fin = add_fin_through_edge( fixture );
        BRepBuilder builder{ model };
        BRepGeometricModifier modifier{ model, builder };
        const auto& surface = model.surface( fin );
        const auto edge = surface_edge( model, fin, 0, 1 );
        // The fin's edge is also an edge of the meshed block, whose tetrahedra the swap cannot
        // follow, so the preview refuses it.
        EXPECT_FALSE( is_swap_edge_valid( model, surface, edge ) );
        const LoggerCapture capture;
        // The swap logs the warning once and then throws. The fin's two polygons and the block's
        // tetrahedron are still active afterwards: the failed swap left the meshes as they were.
        EXPECT_THROW( modifier.swap_edge( surface, edge ), OpenOrvaneException );
        EXPECT_EQ( capture.count( Logger::Level::warn, SWAP_WARNING ), 1 );
        auto& surface_modifier = modifier.surface_modifier( surface );
        EXPECT_TRUE( surface_modifier.is_polygon_active( 0 ) );
        EXPECT_TRUE( surface_modifier.is_polygon_active( 1 ) );
        EXPECT_TRUE( modifier.block_modifier( model.block( fixture.block ) ).is_polyhedron_active( 0 ) );
    }

    TEST_F( BRepModifierEdits, non_manifold_splits_warn_and_split_the_given_component_only )
    {
        {
            auto fixture = test::tetrahedron_model();
            auto& model = fixture.model;
            const auto fin = add_fin_through_edge( fixture );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            const LoggerCapture capture;
            // Same non-manifold edge as the swap test. The split warns but goes ahead.
            const auto info = modifier.split_edge(
                model.surface( fin ), surface_edge( model, fin, 0, 1 ), point( 0.5, 0, 0 ) );
            EXPECT_EQ( capture.count( Logger::Level::warn, SURFACE_SPLIT_WARNING ), 1 );
            // Only the fin is split among the surfaces; the tetrahedron's own surfaces through the
            // edge are not in the record. The line and the block still are.
            ASSERT_EQ( info.surfaces.size(), 1 );
            EXPECT_TRUE( info.surfaces.contains( fin ) );
            EXPECT_EQ( info.lines.size(), 1 );
            EXPECT_EQ( info.blocks.size(), 1 );
        }
        {
            BRep model;
            const auto strips = test::add_two_strips( model, point( 0, 0, 0 ) );
            BRepBuilder builder{ model };
            // A second line over the edge (p1, p2).
            const auto twin = builder.add_line();
            {
                auto mesh = builder.line_mesh_builder( twin );
                mesh->create_point( point( 1, 0, 0 ) );
                mesh->create_point( point( 2, 0, 0 ) );
                mesh->create_edge( 0, 1 );
                const ComponentID id{ Line< 3 >::component_type_static(), twin };
                // The twin's two vertices share the unique vertices of p1 and p2 with the strip
                // line, making the model edge (p1, p2) non-manifold.
                builder.set_unique_vertex( { id, 0 }, strips.first_unique + 1 );
                builder.set_unique_vertex( { id, 1 }, strips.first_unique + 2 );
            }
            BRepGeometricModifier modifier{ model, builder };
            const LoggerCapture capture;
            const auto info =
                modifier.split_edge( model.line( strips.line ), 1, point( 1.5, 0, 0 ) );
            // The split warns once and reaches only the given line. The twin keeps its single
            // unsplit edge.
            EXPECT_EQ( capture.count( Logger::Level::warn, LINE_SPLIT_WARNING ), 1 );
            ASSERT_EQ( info.lines.size(), 1 );
            EXPECT_TRUE( info.lines.contains( strips.line ) );
            EXPECT_EQ( info.surfaces.size(), 2 );
            EXPECT_EQ( model.line( twin ).mesh().nb_edges(), 1 );
        }
    }
} // namespace
