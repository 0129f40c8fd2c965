/*
 * Exercises the tetrahedral solid modifier: splitting tetrahedra, facets and edges, collapsing
 * edges, swapping facets and edges, removing flat tetrahedron pairs, moving vertices, compacting
 * with clean, its activity flags and its creation through the factory. EditedSolid bundles a solid
 * with the builder and modifier that hold references to it, and can add a linear "height" field
 * and a per-tetrahedron "region" field. After an edit, height on the new vertex is compared with
 * the linear formula at its point, and region on each new tetrahedron is compared with 10 plus the
 * index of its old one. Most tests end by checking the modified solid's validity and that the
 * volume of live tetrahedra is unchanged. Failing operations must throw OpenOrvaneException with
 * an exact message and leave element counts and activity flags untouched.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/barycentric_coordinates.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <common/modifier/common_modifier_solid_library.hpp>
#include <common/modifier/mesh_modifier_factory.hpp>
#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedral_solid_modifier.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <tests/support/solid_checks.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/solid_modifier_checks.hpp>

namespace
{
    using namespace orvane;

    // Builds a Point< 3 > from three coordinates, which keeps the fixture literals short.
    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// A solid with its builder and modifier, destroyed in the right order.
    struct EditedSolid
    {
        // With tables set, edges and facets are enabled before the builder and modifier exist, so
        // the edge and facet origin lists and is_facet_active have global indices to report;
        // without tables those origin lists stay empty.
        explicit EditedSolid(
            std::unique_ptr< TetrahedralSolid< 3 > > mesh, bool tables = false )
            : solid( std::move( mesh ) )
        {
            if( tables )
            {
                solid->enable_edges();
                solid->enable_facets();
            }
            // The builder and the modifier both take the solid by reference, and the modifier also
            // takes the builder, so both are created only after the solid has been moved into its
            // member.
            builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            modifier =
                std::make_unique< TetrahedralSolidModifier >( *solid, *builder );
        }

        /// "height" = x + 2y + 3z on every vertex, interpolable.
        std::shared_ptr< VariableAttribute< double > > add_height()
        {
            // The properties passed here are the ones the comment above calls interpolable;
            // add_region passes the opposite pair, which it calls assignable. Only vertices
            // present now get a value; a vertex created later gets whatever the modifier computes
            // for it.
            auto height =
                solid->vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >(
                        "height", 0., AttributeProperties{ false, true } );
            // Every current vertex gets linear( point ). Since the field is affine, barycentric
            // interpolation reproduces it exactly up to rounding, so a new vertex's value can be
            // checked against linear( new point ).
            for( index_t v = 0; v < solid->nb_vertices(); v++ )
            {
                height->set_value( v, linear( solid->point( v ) ) );
            }
            return height;
        }

        /// "region" = 10 + polyhedron index on every polyhedron, assignable.
        std::shared_ptr< VariableAttribute< index_t > > add_region()
        {
            // The default is NO_ID, so any tetrahedron the modifier leaves unassigned would show
            // NO_ID and not a region value.
            auto region =
                solid->polyhedron_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, index_t >(
                        "region", NO_ID, AttributeProperties{ true, false } );
            for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                // The 10 offset makes each value name its tetrahedron: a piece carved from
                // tetrahedron 2 must read 12, and tetrahedron 0 gives 10.
                region->set_value( t, 10 + t );
            }
            return region;
        }

        // The reference affine field x + 2y + 3z; for example ( 0.1, 0.2, 0.3 ) gives 0.1 + 0.4 +
        // 0.9 = 1.4.
        static double linear( const Point< 3 >& p )
        {
            return p.value( 0 ) + 2 * p.value( 1 ) + 3 * p.value( 2 );
        }

        // Finds a facet edge of some tetrahedron joining a and b; value() relies on such an edge
        // existing, so callers pass only vertex pairs that are joined.
        PolyhedronFacetEdge facet_edge( index_t a, index_t b ) const
        {
            return solid->polyhedron_facet_edge_from_vertices( { a, b } ).value();
        }

        // Members are destroyed in reverse order: the modifier first, then the builder it
        // references, then the solid both reference.
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder;
        std::unique_ptr< TetrahedralSolidModifier > modifier;
    };

    // True when v is one of the four vertices of tetrahedron t.
    bool holds( const TetrahedralSolid< 3 >& solid, index_t t, index_t v )
    {
        return solid.vertex_in_polyhedron( t, v ).has_value();
    }

    // Turns a tetrahedron-local facet into its index in the global facet table through the facet's
    // vertices; this needs facets enabled.
    index_t facet_of( const TetrahedralSolid< 3 >& solid, const PolyhedronFacet& f )
    {
        return solid.facets()
            .facet_from_vertices( solid.polyhedron_facet_vertices( f ) )
            .value();
    }

    // Linear search through the three vertices of a global facet.
    bool facet_holds( const TetrahedralSolid< 3 >& solid, index_t facet, index_t v )
    {
        const auto& vertices = solid.facets().facet_vertices( facet );
        return std::find( vertices.begin(), vertices.end(), v ) != vertices.end();
    }

    /// The first facet of the tetrahedron with or without a neighbour.
    PolyhedronFacet facet_with_neighbour(
        const TetrahedralSolid< 3 >& solid, index_t t, bool with_neighbour )
    {
        // Local facet f is tested in order 0 to 3; the first one whose neighbour presence matches
        // the request is returned.
        for( local_index_t f = 0; f < 4; f++ )
        {
            if( solid.polyhedron_adjacent( { t, f } ).has_value() == with_neighbour )
            {
                return { t, f };
            }
        }
        // Throwing here makes a fixture without such a facet fail loudly instead of handing a
        // wrong facet to the modifier.
        throw std::runtime_error( "no such facet" );
    }
} // namespace

// A lone tetrahedron split at an inner point gives four pieces, one per old facet, each keeping
// that old facet as its facet 3 and so having no neighbour there.
TEST( TetrahedralSolidModifierSplit, tetrahedron_without_neighbours )
{
    EditedSolid edited{ test::single_tetrahedron() };
    auto height = edited.add_height();
    auto region = edited.add_region();
    const auto inside = point( 0.1, 0.2, 0.3 );

    // The new vertex is expected at index 4 because the solid had vertices 0 to 3.
    const auto info = edited.modifier->split_tetrahedron( 0, inside );

    EXPECT_EQ( info.new_vertex, 4u );
    ASSERT_EQ( info.tetrahedra.size(), 4u );
    for( local_index_t f = 0; f < 4; f++ )
    {
        const auto created = info.tetrahedra[f].new_element;
        EXPECT_EQ( info.tetrahedra[f].old_element, 0u );
        EXPECT_TRUE( edited.modifier->is_polyhedron_active( created ) );
        EXPECT_FALSE( edited.solid->polyhedron_adjacent( { created, 3 } ) )
            << "facet 3 lies on the old border facet";
        // Region is assignable, so every piece copies the old tetrahedron's 10 + 0.
        EXPECT_EQ( region->value( created ), 10u );
    }
    // No tables were enabled, so no facet or edge origins can be reported.
    EXPECT_TRUE( info.facets.empty() );
    EXPECT_TRUE( info.edges.empty() );
    // The old tetrahedron is only deactivated, not removed; live_volume counts the active ones, so
    // the total must stay at the original 1/6.
    EXPECT_FALSE( edited.modifier->is_polyhedron_active( 0 ) );
    // Height is interpolable: linear( 0.1, 0.2, 0.3 ) = 1.4 must appear on vertex 4.
    EXPECT_DOUBLE_EQ( height->value( 4 ), EditedSolid::linear( inside ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    EXPECT_NEAR( test::live_volume( *edited.solid ), 1. / 6., 1e-15 );
}

// Splitting an inner tetrahedron of the six-tetrahedra cube with tables enabled reports every new
// facet and edge through the new vertex.
TEST( TetrahedralSolidModifierSplit, tetrahedron_inside_cube_with_tables )
{
    EditedSolid edited{ test::cube_of_six_tetrahedra(), true };
    const auto nb_before = edited.solid->nb_polyhedra();

    const auto info = edited.modifier->split_tetrahedron(
        2, edited.solid->polyhedron_barycenter( 2 ) );

    // Six new facets join the new vertex to each of the six old edges; none replaces an older
    // facet, so each origin is NO_ID.
    ASSERT_EQ( info.facets.size(), 6u );
    for( const auto& origin : info.facets )
    {
        EXPECT_EQ( origin.old_element, NO_ID );
        EXPECT_TRUE( facet_holds( *edited.solid, origin.new_element, info.new_vertex ) );
    }
    // Four new edges join the new vertex to each old corner.
    ASSERT_EQ( info.edges.size(), 4u );
    for( const auto& origin : info.edges )
    {
        const auto& ends = edited.solid->edges().edge_vertices( origin.new_element );
        EXPECT_TRUE( ends[0] == info.new_vertex || ends[1] == info.new_vertex );
    }
    // The polyhedron count grows by four, not three, because the split tetrahedron stays in the
    // solid as an inactive cell until clean.
    EXPECT_EQ( edited.solid->nb_polyhedra(), nb_before + 4 );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    EXPECT_NEAR( test::live_volume( *edited.solid ), 1., 1e-14 );
}

TEST( TetrahedralSolidModifierSplit, facet_on_border_and_inside )
{
    // Corner tetrahedron 0 of the five-tetrahedra cube: one facet faces the
    // central tetrahedron, three lie on the border.
    for( const bool inner : { false, true } )
    {
        // The same checks run for a border facet (one tetrahedron on it) and an inner facet (two
        // tetrahedra on it).
        SCOPED_TRACE( inner ? "inner facet" : "border facet" );
        EditedSolid edited{ test::cube_of_five_tetrahedra(), true };
        auto height = edited.add_height();
        auto region = edited.add_region();
        // Tetrahedron 0 has an inner facet and border facets, so both cases can be picked from it.
        const auto facet = facet_with_neighbour( *edited.solid, 0, inner );
        const auto facet_id = facet_of( *edited.solid, facet );
        const auto at = edited.solid->polyhedron_facet_barycenter( facet );

        const auto info = edited.modifier->split_facet( facet, at );

        // Each tetrahedron on the split facet becomes three, so a border facet gives 3 pieces and
        // an inner facet gives 6.
        const auto nb_sides = inner ? 2u : 1u;
        ASSERT_EQ( info.tetrahedra.size(), 3 * nb_sides );
        for( const auto& origin : info.tetrahedra )
        {
            // Every old tetrahedron on the facet is deactivated, and region shows which one each
            // piece came from.
            EXPECT_FALSE( edited.modifier->is_polyhedron_active( origin.old_element ) );
            EXPECT_EQ( region->value( origin.new_element ), 10 + origin.old_element );
        }
        ASSERT_GE( info.facets.size(), 3u );
        // The first three facet origins are the three pieces replacing the split facet, each
        // reporting it as their old facet.
        for( const auto k : { 0, 1, 2 } )
        {
            EXPECT_EQ( info.facets[k].old_element, facet_id );
            EXPECT_TRUE( facet_holds(
                *edited.solid, info.facets[k].new_element, info.new_vertex ) );
        }
        // Besides the three pieces, each side adds three inner facets through the new vertex: 6
        // for a border facet, 9 for an inner one.
        EXPECT_EQ( info.facets.size(), 3 + 3 * nb_sides )
            << "three facets replace the split one, three more per side";
        // Three edges join the new vertex to the facet's corners, plus one per side to that side's
        // opposite vertex: 4 or 5.
        EXPECT_EQ( info.edges.size(), 3 + nb_sides );
        EXPECT_FALSE( edited.modifier->is_facet_active( facet_id ) );
        // The info keeps the split facet's vertices, which still match those read from the old
        // tetrahedron's facet since that tetrahedron is only inactive.
        EXPECT_EQ( info.facet_vertices,
            edited.solid->polyhedron_facet_vertices( facet ) );
        // A tolerance is used because the facet barycenter is itself rounded before it is
        // interpolated.
        EXPECT_NEAR( height->value( info.new_vertex ), EditedSolid::linear( at ),
            1e-12 );
        EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
        EXPECT_NEAR( test::live_volume( *edited.solid ), 1., 1e-14 );
    }
}

// split_facet also accepts a global facet index; the inner facet of tetrahedron 4 gives two sides
// and six pieces.
TEST( TetrahedralSolidModifierSplit, facet_by_index )
{
    EditedSolid edited{ test::cube_of_five_tetrahedra(), true };
    const auto facet = facet_with_neighbour( *edited.solid, 4, true );
    const auto facet_id = facet_of( *edited.solid, facet );
    const auto at = edited.solid->polyhedron_facet_barycenter( facet );

    const auto info = edited.modifier->split_facet( facet_id, at );
    EXPECT_EQ( info.tetrahedra.size(), 6u );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );

    // The split facet is now used by no tetrahedron: splitting it again
    // fails before any change.
    const auto nb_vertices = edited.solid->nb_vertices();
    const auto nb_polyhedra = edited.solid->nb_polyhedra();
    // try and catch are used instead of EXPECT_THROW so the exact message can be compared;
    // ADD_FAILURE records the case where no exception comes.
    try
    {
        static_cast< void >( edited.modifier->split_facet( facet_id, at ) );
        ADD_FAILURE() << "split of an unused facet should throw";
    }
    catch( const OpenOrvaneException& error )
    {
        EXPECT_STREQ( error.what(), "[SplitFacet] Facet should correspond to one "
                                    "or two tetrahedra, but corresponds to no "
                                    "tetrahedra" );
    }
    // Equal counts show the failure was detected before any vertex or tetrahedron was created.
    EXPECT_EQ( edited.solid->nb_vertices(), nb_vertices );
    EXPECT_EQ( edited.solid->nb_polyhedra(), nb_polyhedra );
}

TEST( TetrahedralSolidModifierSplit, edge_of_closed_and_open_fans )
{
    // Each case gives the fan size, whether the fan closes around the edge, and how many edges the
    // split creates.
    struct Case
    {
        index_t nb_tetrahedra;
        bool closed;
        std::size_t nb_created_edges;
    };
    // created_edges joins the new vertex to each ring vertex: a closed fan of n tetrahedra has n
    // ring vertices and an open fan n + 1, so 5, 4 + 1 = 5 and 1 + 1 = 2.
    for( const auto& test_case :
        { Case{ 5, true, 5 }, Case{ 4, false, 5 }, Case{ 1, false, 2 } } )
    {
        SCOPED_TRACE( ::testing::Message() << test_case.nb_tetrahedra
                                           << ( test_case.closed ? " closed" : " open" ) );
        EditedSolid edited{
            test::tetrahedra_fan_around_edge( test_case.nb_tetrahedra, test_case.closed ),
            true
        };
        auto height = edited.add_height();
        // The volume is read before the split because the expected value depends on the fan's
        // shape.
        const auto volume = test::live_volume( *edited.solid );
        const auto old_edge =
            edited.solid->edges().edge_from_vertices( { 0, 1 } ).value();
        const auto at = point( 0, 0, 0.25 );

        const auto info =
            edited.modifier->split_edge( edited.facet_edge( 0, 1 ), at );

        // The info keeps the old edge's ends in the order 0, 1.
        EXPECT_EQ( info.edge_vertices, ( std::array< index_t, 2 >{ 0, 1 } ) );
        ASSERT_EQ( info.first_tetrahedra.size(), test_case.nb_tetrahedra );
        ASSERT_EQ( info.second_tetrahedra.size(), test_case.nb_tetrahedra );
        // Each old tetrahedron yields one half keeping vertex 0 and one keeping vertex 1; the i-th
        // entries of the two lists must be those two halves.
        for( const auto i : std::views::iota( index_t{ 0 }, test_case.nb_tetrahedra ) )
        {
            const auto first = info.first_tetrahedra[i].new_element;
            const auto second = info.second_tetrahedra[i].new_element;
            EXPECT_TRUE( holds( *edited.solid, first, 0 ) );
            EXPECT_FALSE( holds( *edited.solid, first, 1 ) );
            EXPECT_TRUE( holds( *edited.solid, second, 1 ) );
            EXPECT_FALSE( holds( *edited.solid, second, 0 ) );
        }
        EXPECT_EQ( info.created_edges.size(), test_case.nb_created_edges );
        // One half-edge on each side, both coming from the old edge 0-1.
        ASSERT_EQ( info.first_edges.size(), 1u );
        EXPECT_EQ( info.first_edges[0].old_element, old_edge );
        EXPECT_EQ( info.second_edges[0].old_element, old_edge );
        // Each old tetrahedron is cut by one new facet through the new vertex and its two ring
        // vertices, so there are as many created facets as tetrahedra.
        EXPECT_EQ( info.created_facets.size(), test_case.nb_tetrahedra );
        // Each old facet through the edge gives one half-facet per side.
        const auto nb_old_facets =
            test_case.closed ? test_case.nb_tetrahedra : test_case.nb_tetrahedra + 1;
        EXPECT_EQ( info.first_facets.size(), nb_old_facets );
        EXPECT_EQ( info.second_facets.size(), nb_old_facets );
        for( const auto& origin : info.first_facets )
        {
            // Each facet that was halved is now used only by inactive tetrahedra and so is
            // inactive.
            EXPECT_FALSE( edited.modifier->is_facet_active( origin.old_element ) );
        }
        EXPECT_DOUBLE_EQ( height->value( info.new_vertex ), EditedSolid::linear( at ) );
        EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
        EXPECT_NEAR( test::live_volume( *edited.solid ), volume, 1e-14 );
    }
}

// After an edge is split by global index, no live tetrahedron uses it, so a second split of the
// same index must fail without creating a vertex.
TEST( TetrahedralSolidModifierSplit, edge_by_index_without_tetrahedra_throws )
{
    EditedSolid edited{ test::tetrahedra_fan_around_edge( 5, true ), true };
    auto height = edited.add_height();
    const auto edge = edited.solid->edges().edge_from_vertices( { 0, 1 } ).value();
    static_cast< void >( edited.modifier->split_edge( edge, point( 0, 0, 0.5 ) ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );

    const auto nb_vertices = edited.solid->nb_vertices();
    // The inner try and catch checks the message and rethrows, so EXPECT_THROW still sees the
    // exception type.
    EXPECT_THROW(
        {
            try
            {
                static_cast< void >(
                    edited.modifier->split_edge( edge, point( 0, 0, 0.75 ) ) );
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_STREQ( error.what(),
                    "[SplitEdge] Given edge corresponds to no tetrahedron" );
                throw;
            }
        },
        OpenOrvaneException );
    EXPECT_EQ( edited.solid->nb_vertices(), nb_vertices )
        << "the failed split creates no vertex";
    // Uses height so the variable counts as used; the attribute stays on the solid during the
    // failed split.
    static_cast< void >( height );
}

// Collapsing an inner edge of a 3 by 3 by 3 grid at its midpoint: vertex index is x + 4y + 16z, so
// ( 1, 1, 1 ) is 21 and ( 2, 1, 1 ) is 22.
TEST( TetrahedralSolidModifierCollapse, inner_edge )
{
    EditedSolid edited{ test::grid_tetrahedral_solid( 3, 3, 3 ), true };
    auto height = edited.add_height();
    const index_t e0 = 21; // (1, 1, 1)
    const index_t e1 = 22; // (2, 1, 1)
    const auto edge = edited.facet_edge( e0, e1 );
    const auto at = edited.solid->edge_barycenter( { e0, e1 } );
    // The validity check must accept the collapse before it is run, as the later expectations
    // assume a proper result.
    ASSERT_TRUE( is_collapse_edge_valid( *edited.solid, edge, at ) );
    // The star is every tetrahedron holding both ends; these are the ones the collapse removes.
    const auto star = edited.solid->polyhedra_around_edge( edge );
    const auto around0 = edited.solid->polyhedra_around_vertex( e0 ).size();
    const auto around1 = edited.solid->polyhedra_around_vertex( e1 ).size();

    const auto info = edited.modifier->collapse_edge( edge, at );

    // merged_vertices keeps the two ends in the order of the edge's vertices.
    ASSERT_EQ( info.merged_vertices.size(), 2u );
    EXPECT_EQ( info.merged_vertices[0], e0 );
    EXPECT_EQ( info.merged_vertices[1], e1 );
    EXPECT_EQ( info.removed_tetrahedra.size(), star.size() );
    for( const auto removed : info.removed_tetrahedra )
    {
        EXPECT_FALSE( edited.modifier->is_polyhedron_active( removed ) );
    }
    // A star tetrahedron is counted around both ends, so the tetrahedra touching only one end
    // number around0 + around1 - 2 * star; those are the ones moved onto the new vertex.
    EXPECT_EQ( info.modified_tetrahedra.size(), around0 + around1 - 2 * star.size() );
    for( const auto modified : info.modified_tetrahedra )
    {
        // A modified tetrahedron holds the new vertex in place of its old end and neither old end.
        EXPECT_TRUE( holds( *edited.solid, modified, info.new_vertex ) );
        EXPECT_FALSE( holds( *edited.solid, modified, e0 ) );
        EXPECT_FALSE( holds( *edited.solid, modified, e1 ) );
    }
    // Three facets through the new vertex per modified tetrahedron plus two per removed one, each
    // origin pointing at a facet that is now inactive.
    EXPECT_EQ( info.facets.size(), 3 * info.modified_tetrahedra.size() + 2 * star.size() );
    for( const auto& origin : info.facets )
    {
        EXPECT_TRUE( facet_holds( *edited.solid, origin.new_element, info.new_vertex ) );
        EXPECT_FALSE( edited.modifier->is_facet_active( origin.old_element ) );
    }
    // Every edge origin comes from an edge that touched one of the merged vertices.
    for( const auto& origin : info.edges )
    {
        const auto& ends = edited.solid->edges().edge_vertices( origin.old_element );
        EXPECT_TRUE( ends[0] == e0 || ends[0] == e1 || ends[1] == e0 || ends[1] == e1 );
    }
    EXPECT_DOUBLE_EQ( height->value( info.new_vertex ), EditedSolid::linear( at ) );
    // Until clean, updated_vertex maps each merged vertex to the new one.
    EXPECT_EQ( edited.modifier->updated_vertex( e0 ), info.new_vertex );
    EXPECT_EQ( edited.modifier->updated_vertex( e1 ), info.new_vertex );
    // No tetrahedron still references e0 after the collapse.
    EXPECT_TRUE( edited.solid->is_vertex_isolated( e0 ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    // The grid fills a 3 by 3 by 3 box, so the live volume must stay 27.
    EXPECT_NEAR( test::live_volume( *edited.solid ), 27., 1e-12 );

    // clean compacts the solid and resets the vertex map: updated_vertex then returns its
    // argument, and both merged vertices are dropped with NO_ID in the old to new table.
    const auto clean = edited.modifier->clean();
    EXPECT_EQ( edited.modifier->updated_vertex( e0 ), e0 )
        << "clean empties the vertex map";
    EXPECT_EQ( clean.vertices[e0], NO_ID );
    EXPECT_EQ( clean.vertices[e1], NO_ID );
    // After clean the solid must pass the plain checks, not only the checks for a modified solid.
    EXPECT_TRUE( test::is_valid_tetrahedral_solid( *edited.solid ) );
}

// Collapsing an edge lying inside the flat bottom face of a 3 by 3 by 1 grid, with and without
// tables.
TEST( TetrahedralSolidModifierCollapse, border_edge_unsets_outer_facets )
{
    // With the tables, the outer facets of the removed tetrahedra are carried
    // over only where a neighbour exists on that side.
    for( const bool tables : { false, true } )
    {
        SCOPED_TRACE( tables ? "with tables" : "without tables" );
        EditedSolid edited{ test::grid_tetrahedral_solid( 3, 3, 1 ), tables };
        // Both ends inside the bottom face z = 0.
        const index_t e0 = 5; // (1, 1, 0)
        const index_t e1 = 6; // (2, 1, 0)
        const auto edge = edited.facet_edge( e0, e1 );
        const auto at = edited.solid->edge_barycenter( { e0, e1 } );
        ASSERT_TRUE( is_collapse_edge_valid( *edited.solid, edge, at ) );
        // Counts the border facets of active tetrahedra; it is called before and after the
        // collapse.
        const auto nb_border_before = [&] {
            index_t count{ 0 };
            for( index_t t = 0; t < edited.solid->nb_polyhedra(); t++ )
            {
                for( local_index_t f = 0; f < 4; f++ )
                {
                    // The boolean adds 0 or 1 to the count.
                    count += edited.modifier->is_polyhedron_active( t )
                             && edited.solid->is_polyhedron_facet_on_border( { t, f } );
                }
            }
            return count;
        };
        const auto before = nb_border_before();

        const auto info = edited.modifier->collapse_edge( edge, at );

        EXPECT_FALSE( info.removed_tetrahedra.empty() );
        EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
        // The edge's midpoint lies in the bottom plane, so the box volume 9 cannot change.
        EXPECT_NEAR( test::live_volume( *edited.solid ), 9., 1e-12 )
            << "a collapse inside a flat border face keeps the volume";
        // The bottom face loses its two triangles around the edge; the other
        // border facets stay, those at the ends now on the new vertex.
        EXPECT_EQ( nb_border_before(), before - 2 );
        // Facet origins are reported only when the facet table exists.
        if( tables )
        {
            for( const auto& origin : info.facets )
            {
                EXPECT_TRUE( facet_holds( *edited.solid, origin.new_element, info.new_vertex ) );
            }
        }
    }
}

// Collapsing the inner vertex 21 onto the bottom vertex 5, placing the new vertex at vertex 5's
// point.
TEST( TetrahedralSolidModifierCollapse, border_facets_folded_onto_stay_origins )
{
    // An inner vertex collapsed onto a vertex of the bottom face: each
    // removed tetrahedron with a facet on the bottom face folds its inner
    // facet onto that place, and the new border facet must come from the
    // border facet too, so that attributes following the origins (such as
    // provenance) stay on the border.
    EditedSolid edited{ test::grid_tetrahedral_solid( 3, 3, 3 ), true };
    const index_t inner = 21; // (1, 1, 1)
    const index_t bottom = 5; // (1, 1, 0)
    const auto edge = edited.facet_edge( inner, bottom );
    const auto at = edited.solid->point( bottom );
    ASSERT_TRUE( is_collapse_edge_valid( *edited.solid, edge, at ) );
    // Global indices of all border facets before the collapse, used to tell whether a new border
    // facet was carried over from one of them.
    std::vector< index_t > border_before;
    for( index_t t = 0; t < edited.solid->nb_polyhedra(); t++ )
    {
        for( local_index_t f = 0; f < 4; f++ )
        {
            if( edited.solid->is_polyhedron_facet_on_border( { t, f } ) )
            {
                border_before.push_back( facet_of( *edited.solid, { t, f } ) );
            }
        }
    }

    const auto info = edited.modifier->collapse_edge( edge, at );

    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    EXPECT_NEAR( test::live_volume( *edited.solid ), 27., 1e-12 );
    // Counts the facets actually checked so the loop cannot pass while checking nothing.
    index_t nb_checked{ 0 };
    for( const auto& around : edited.solid->polyhedra_around_vertex( info.new_vertex ) )
    {
        for( local_index_t f = 0; f < 4; f++ )
        {
            const PolyhedronFacet facet{ around.polyhedron_id, f };
            // Local facet f lies opposite local vertex f, so the facet at the vertex's own index
            // is the only one without the new vertex.
            if( f == around.vertex_id
                || !edited.solid->is_polyhedron_facet_on_border( facet ) )
            {
                continue;
            }
            nb_checked++;
            const auto index = facet_of( *edited.solid, facet );
            // std::count returns a count, and a nonzero count means the origin's old facet was a
            // border facet before.
            const auto from_border = std::any_of( info.facets.begin(), info.facets.end(),
                [&]( const ElementOrigin& origin ) {
                    return origin.new_element == index
                           && std::count( border_before.begin(), border_before.end(),
                               origin.old_element );
                } );
            EXPECT_TRUE( from_border ) << "border facet " << index;
        }
    }
    // Guards against an empty check, for instance if the new vertex had no border facets.
    EXPECT_GT( nb_checked, 0u );
}

// Collapsing an edge of a lone tetrahedron removes it entirely: no tetrahedron is modified and the
// other two vertices are left unused.
TEST( TetrahedralSolidModifierCollapse, lone_tetrahedron_leaves_no_dangling_vertex )
{
    EditedSolid edited{ test::single_tetrahedron() };
    const auto edge = edited.facet_edge( 0, 1 );
    const auto at = point( 0.5, 0, 0 );
    ASSERT_TRUE( is_collapse_edge_valid( *edited.solid, edge, at ) );

    const auto info = edited.modifier->collapse_edge( edge, at );

    EXPECT_EQ( info.removed_tetrahedra, std::vector< index_t >{ 0 } );
    EXPECT_TRUE( info.modified_tetrahedra.empty() );
    for( const index_t v : { 2, 3 } )
    {
        // A vertex that kept a link to the removed tetrahedron would not count as isolated.
        EXPECT_TRUE( edited.solid->is_vertex_isolated( v ) )
            << "vertex " << v << " must not keep the removed tetrahedron";
    }
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    // After clean, every vertex and tetrahedron is gone since none is used by a live tetrahedron.
    static_cast< void >( edited.modifier->clean() );
    EXPECT_EQ( edited.solid->nb_polyhedra(), 0u );
    EXPECT_EQ( edited.solid->nb_vertices(), 0u );
}

// A two-to-three swap of a facet shared by two tetrahedra, undone by a three-to-two swap and then
// done again.
TEST( TetrahedralSolidModifierSwap, facet_flip_and_back )
{
    EditedSolid edited{ test::cube_of_five_tetrahedra(), true };
    // Central tetrahedron 4 and corner tetrahedron 0 share a facet; the
    // segment joining their opposite vertices crosses it.
    const auto facet = facet_with_neighbour( *edited.solid, 0, true );
    const auto facet_id = facet_of( *edited.solid, facet );
    // The preview of the tetrahedra after the swap must be positively oriented for the swap to
    // keep a valid solid.
    ASSERT_TRUE( detail::are_tetrahedra_positive(
        tetrahedra_after_swap_facet( *edited.solid, facet ) ) );

    const auto info = edited.modifier->swap_facet( facet );

    // The two tetrahedra on the facet are reported with tetrahedron 0 first, then its neighbour 4.
    EXPECT_EQ( info.old_tetrahedra, ( std::array< index_t, 2 >{ 0, 4 } ) );
    for( const auto old : info.old_tetrahedra )
    {
        EXPECT_FALSE( edited.modifier->is_polyhedron_active( old ) );
    }
    EXPECT_FALSE( edited.modifier->is_facet_active( facet_id ) );
    // Each outer facet of a new tetrahedron lands on the same global facet as the old one it
    // replaces, and any neighbour across it is still live.
    for( const auto& [created, old] : info.facet_pairs )
    {
        EXPECT_EQ( facet_of( *edited.solid, created ), facet_of( *edited.solid, old ) );
        const auto outer = edited.solid->polyhedron_adjacent( created );
        if( outer )
        {
            EXPECT_TRUE( edited.modifier->is_polyhedron_active( outer.value() ) );
        }
    }
    // A local facet index also names the opposite vertex, so this is tetrahedron 0's vertex facing
    // the shared facet.
    EXPECT_EQ( info.apexes[0], edited.solid->polyhedron_vertex( { 0, facet.facet_id } ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    EXPECT_NEAR( test::live_volume( *edited.solid ), 1., 1e-14 );

    // 3-2 flip of the new edge between the apexes restores the facet, then
    // the 2-3 flip again reuses the facets that the 3-2 flip deactivated.
    const auto new_edge = edited.facet_edge( info.apexes[1], info.apexes[0] );
    // Any vertex of the old facet serves as the apex for the reverse swap; the first one is used.
    const auto apex = info.facet_vertices[0];
    ASSERT_TRUE( is_swap_edge_valid( *edited.solid, new_edge, apex ) );
    // Swapping the edge between the apexes takes the three tetrahedra around it back to two, which
    // reactivates the old facet.
    const auto back = edited.modifier->swap_edge( new_edge, apex );
    EXPECT_EQ( back.old_tetrahedra.size(), 3u );
    EXPECT_EQ( back.new_tetrahedra.size(), 2u );
    EXPECT_TRUE( edited.modifier->is_facet_active( facet_id ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );

    // The restored facet is found again through its vertices, since the tetrahedra using it are
    // new.
    const auto restored = edited.solid->polyhedron_facet_from_vertices(
        edited.solid->facets().facet_vertices( facet_id ) );
    ASSERT_TRUE( restored );
    const auto again = edited.modifier->swap_facet( restored.value() );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) )
        << "inner facets of a second flip are live again";
    // The second two-to-three swap reuses facets that the reverse swap had deactivated, and these
    // must be active again.
    for( const auto& inner : again.inner_facets )
    {
        EXPECT_TRUE( edited.modifier->is_facet_active( facet_of( *edited.solid, inner ) ) );
    }
}

// A border facet has no second tetrahedron to swap with, so the swap must throw and keep
// tetrahedron 0 live.
TEST( TetrahedralSolidModifierSwap, border_facet_throws )
{
    EditedSolid edited{ test::cube_of_five_tetrahedra() };
    const auto nb_polyhedra = edited.solid->nb_polyhedra();
    const auto facet = facet_with_neighbour( *edited.solid, 0, false );
    try
    {
        static_cast< void >( edited.modifier->swap_facet( facet ) );
        ADD_FAILURE() << "a border facet cannot be swapped";
    }
    catch( const OpenOrvaneException& error )
    {
        EXPECT_STREQ(
            error.what(), "[SwapFacet] Facet should have an adjacent tetrahedron" );
    }
    EXPECT_EQ( edited.solid->nb_polyhedra(), nb_polyhedra );
    EXPECT_TRUE( edited.modifier->is_polyhedron_active( 0 ) );
}

TEST( TetrahedralSolidModifierSwap, edge_of_fans )
{
    // Each case gives the fan size, whether it closes, the apex's position in the ring, and the
    // number of tetrahedra the swap should produce.
    struct Case
    {
        index_t nb_tetrahedra;
        bool closed;
        index_t apex_ring_position;
        std::size_t nb_new;
    };
    // Closed fan of 5: 2n - 4 = 6. Open fan of 4 (ring of 5) with the apex
    // at a ring end: only the 3 segments away from the apex, 6 tetrahedra.
    for( const auto& test_case : { Case{ 5, true, 0, 6 }, Case{ 4, false, 0, 6 },
             Case{ 4, false, 4, 6 } } )
    {
        SCOPED_TRACE( ::testing::Message()
                      << test_case.nb_tetrahedra << ( test_case.closed ? " closed" : " open" )
                      << " apex " << test_case.apex_ring_position );
        EditedSolid edited{
            test::tetrahedra_fan_around_edge( test_case.nb_tetrahedra, test_case.closed ),
            true
        };
        const auto edge = edited.facet_edge( 0, 1 );
        // Ring vertices follow the edge's two ends, so ring position p is vertex 2 + p.
        const auto apex = 2 + test_case.apex_ring_position;
        const auto volume = test::live_volume( *edited.solid );
        ASSERT_TRUE( is_swap_edge_valid( *edited.solid, edge, apex ) );
        // The preview, taken before the swap, must produce as many tetrahedra as the swap.
        const auto preview = tetrahedra_after_swap_edge( *edited.solid, edge, apex );

        const auto info = edited.modifier->swap_edge( edge, apex );

        EXPECT_EQ( info.old_tetrahedra.size(), test_case.nb_tetrahedra );
        EXPECT_EQ( info.new_tetrahedra.size(), test_case.nb_new );
        EXPECT_EQ( preview.tetrahedra.size(), test_case.nb_new );
        // A tetrahedron has exactly two facets through a given edge, so each old tetrahedron
        // contributes two removed facets.
        EXPECT_EQ( info.removed_facets.size(), 2 * info.old_tetrahedra.size() );
        EXPECT_EQ( info.inner_facets.size(), test_case.nb_new );
        for( const auto old : info.old_tetrahedra )
        {
            EXPECT_FALSE( edited.modifier->is_polyhedron_active( old ) );
        }
        // After the swap no tetrahedron still lists an edge from 0 to 1.
        EXPECT_FALSE( edited.solid->polyhedron_facet_edge_from_vertices( { 0, 1 } ) );
        EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
        EXPECT_NEAR( test::live_volume( *edited.solid ), volume, 1e-14 );
    }
}

// Swaps the validity check rejects must also make swap_edge throw before any tetrahedron is
// touched.
TEST( TetrahedralSolidModifierSwap, impossible_edge_swaps_throw_before_any_change )
{
    struct Case
    {
        index_t nb_tetrahedra;
        bool closed;
        index_t apex;
        std::string message;
    };
    for( const auto& test_case :
        { Case{ 1, false, 2,
              "[DoSwapEdge] The number of vertices in the one ring should be "
              "at least 3." },
            Case{ 5, true, 1, "[DoSwapEdge] Given apex is not in the one ring vertices" } } )
    {
        SCOPED_TRACE( test_case.message );
        EditedSolid edited{ test::tetrahedra_fan_around_edge(
            test_case.nb_tetrahedra, test_case.closed ) };
        const auto edge = edited.facet_edge( 0, 1 );
        EXPECT_FALSE( is_swap_edge_valid( *edited.solid, edge, test_case.apex ) );
        const auto nb_polyhedra = edited.solid->nb_polyhedra();
        try
        {
            static_cast< void >( edited.modifier->swap_edge( edge, test_case.apex ) );
            ADD_FAILURE() << "swap should throw";
        }
        catch( const OpenOrvaneException& error )
        {
            // what() is compared with a std::string, so the texts are compared and not the
            // pointers.
            EXPECT_EQ( error.what(), test_case.message );
        }
        EXPECT_EQ( edited.solid->nb_polyhedra(), nb_polyhedra );
        for( index_t t = 0; t < nb_polyhedra; t++ )
        {
            EXPECT_TRUE( edited.modifier->is_polyhedron_active( t ) );
        }
    }
}

namespace
{
    /// An open fan around the edge (0, 1) whose first listed tetrahedron is
    /// flat: the ring walk starts at the next one and cannot attach the
    /// tetrahedron on the far side of the flat one in its turn.
    std::unique_ptr< TetrahedralSolid< 3 > > fan_with_flat_start()
    {
        // Gives a point at height 0.5 at the given angle in radians and distance from the axis
        // through vertices 0 and 1.
        const auto ring = []( double angle, double radius ) {
            return point( radius * std::cos( angle ), radius * std::sin( angle ), 0.5 );
        };
        // Vertices 3 and 4 lie at the same angle 1 with radii 1 and 2, so with the axis vertices
        // they lie in one plane and tetrahedron 0 is flat.
        return test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 0, 0, 1 ), ring( 0, 1 ), ring( 1, 1 ),
                ring( 1, 2 ), ring( 2, 1 ), ring( 2.5, 1 ) },
            { { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 6 }, { 0, 1, 2, 3 } } );
    }
} // namespace

// A ring walk broken by a flat tetrahedron must make every apex invalid, give an empty preview,
// and make swap_edge throw without changes.
TEST( TetrahedralSolidModifierSwap, incomplete_ring_is_refused )
{
    EditedSolid edited{ fan_with_flat_start() };
    ASSERT_EQ( tetrahedron_volume_sign( edited.solid->tetrahedron( 0 ) ), SIDE::zero );
    // Finds a facet edge of tetrahedron 0 whose vertices are 0 and 1, in that order.
    const PolyhedronFacetEdge edge = [&] {
        for( local_index_t f = 0; f < 4; f++ )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolyhedronFacetEdge candidate{ { 0, f }, e };
                if( edited.solid->polyhedron_facet_edge_vertices( candidate )
                    == EdgeVertices{ 0, 1 } )
                {
                    return candidate;
                }
            }
        }
        throw std::runtime_error( "edge not found" );
    }();
    const auto polyhedra = edited.solid->polyhedra_around_edge( edge );
    // All four tetrahedra are around the edge even though one is flat.
    ASSERT_EQ( polyhedra.size(), 4u );
    const auto ring = ordered_vertices_around_edge( *edited.solid, { 0, 1 }, polyhedra );
    EXPECT_FALSE( ring.closed );
    // The ring has five distinct vertices, 2 to 6, so fewer than five shows the walk missed a
    // tetrahedron.
    EXPECT_LT( ring.vertices.size(), 5u ) << "the walk skipped a tetrahedron";
    EXPECT_FALSE( detail::is_ring_complete( *edited.solid, { 0, 1 }, polyhedra, ring ) );
    // Every ring vertex, 2 to 6, is tried as an apex.
    for( index_t apex = 2; apex < 7; apex++ )
    {
        EXPECT_FALSE( is_swap_edge_valid( *edited.solid, edge, apex ) );
        EXPECT_TRUE( tetrahedra_after_swap_edge( *edited.solid, edge, apex )
                         .tetrahedra.empty() );
    }
    EXPECT_THROW( static_cast< void >( edited.modifier->swap_edge( edge, 4 ) ),
        OpenOrvaneException );
    for( index_t t = 0; t < 4; t++ )
    {
        EXPECT_TRUE( edited.modifier->is_polyhedron_active( t ) );
    }
}

namespace
{
    /// Three tetrahedra around the edge (0, 1) covering three quarters of a
    /// turn, ring vertices 2 to 5 at angles 0, 90, 180 and 270 degrees: the
    /// ring is open across a quarter turn. Volume 0.5.
    std::unique_ptr< TetrahedralSolid< 3 > > fan_of_three_quarters()
    {
        // Each tetrahedron joins the unit axis to two ring points at distance 1 and a quarter turn
        // apart, giving 1/6, so three give 0.5.
        return test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 0, 0, 1 ), point( 1, 0, .5 ), point( 0, 1, .5 ),
                point( -1, 0, .5 ), point( 0, -1, .5 ) },
            { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 } } );
    }

    /// Two tetrahedra around the edge (0, 1) covering a quarter turn.
    std::unique_ptr< TetrahedralSolid< 3 > > fan_of_a_quarter()
    {
        // Both tetrahedra have volume 1/6, for 1/3 in all; the ring runs from vertex 2 through 3
        // to vertex 4.
        return test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 0, 0, 1 ), point( 1, 0, .5 ),
                point( 1, 1, .5 ), point( 0, 1, .5 ) },
            { { 0, 1, 2, 3 }, { 0, 1, 3, 4 } } );
    }

    using BorderFacets = std::map< std::array< index_t, 3 >, PolyhedronFacet >;

    /// The facets of live tetrahedra without a neighbour, by sorted vertices.
    BorderFacets border_facets( const EditedSolid& edited )
    {
        // emplace keeps the first entry if a key comes twice.
        BorderFacets result;
        for( index_t t = 0; t < edited.solid->nb_polyhedra(); t++ )
        {
            if( !edited.modifier->is_polyhedron_active( t ) )
            {
                continue;
            }
            for( local_index_t f = 0; f < 4; f++ )
            {
                if( edited.solid->polyhedron_adjacent( { t, f } ) )
                {
                    continue;
                }
                const auto vertices = edited.solid->polyhedron_facet_vertices( { t, f } );
                std::array< index_t, 3 > key{ vertices[0], vertices[1], vertices[2] };
                std::sort( key.begin(), key.end() );
                result.emplace( key, PolyhedronFacet{ t, f } );
            }
        }
        return result;
    }

    /// Problems with the border after an edit: the border facets that went
    /// away and those that came must all lie in one plane (exact test) and
    /// cover the same area, so that the border keeps its shape.
    std::vector< std::string > border_changes(
        const EditedSolid& before, const BorderFacets& old_border, const EditedSolid& after )
    {
        // Facets found in only one border are the changed ones; their corners feed the plane test
        // and their areas are summed per side.
        const auto new_border = border_facets( after );
        std::vector< Point< 3 > > points;
        std::array< double, 2 > areas{ 0, 0 };
        // Adds to points and area the facets of from that are absent from other, reading
        // coordinates from the solid that owns them.
        const auto gather = [&]( const EditedSolid& edited, const BorderFacets& from,
                                const BorderFacets& other, double& area ) {
            for( const auto& [key, facet] : from )
            {
                if( other.contains( key ) )
                {
                    continue;
                }
                const auto vertices = edited.solid->polyhedron_facet_vertices( facet );
                for( const auto v : vertices )
                {
                    points.push_back( edited.solid->point( v ) );
                }
                area += triangle_area( Triangle< 3 >{ edited.solid->point( vertices[0] ),
                    edited.solid->point( vertices[1] ), edited.solid->point( vertices[2] ) } );
            }
        };
        gather( before, old_border, new_border, areas[0] );
        gather( after, new_border, old_border, areas[1] );
        std::vector< std::string > problems;
        // Each further point is tested against the plane of the first three with an exact
        // orientation sign; with fewer than four points there is nothing to test and no problem is
        // reported.
        for( std::size_t i = 3; i < points.size(); i++ )
        {
            if( tetrahedron_volume_sign(
                    Tetrahedron{ points[0], points[1], points[2], points[i] } )
                != SIDE::zero )
            {
                problems.push_back( "the border changed out of the plane of its first "
                                    "changed facet" );
                break;
            }
        }
        // The area tolerance is relative with an absolute floor: if nothing changed both areas are
        // 0 and the test passes.
        if( std::abs( areas[0] - areas[1] ) > 1e-12 * ( 1 + areas[0] ) )
        {
            problems.push_back( absl::StrCat(
                "the changed border facets cover ", areas[1], " instead of ", areas[0] ) );
        }
        return problems;
    }
} // namespace

TEST( TetrahedralSolidModifierSwap, border_edge_swap_that_changes_the_solid_is_refused )
{
    // Whatever the apex, a swap of a border edge trades the border facets
    // through the edge for facets joining the ring's ends: on the fan of
    // three quarters it fills the open quarter (volume 0.5 -> 2/3), on the
    // quarter fan it cuts the corner away.
    struct Case
    {
        const char* name;
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        std::vector< index_t > apexes;
        double volume_if_swapped;
    };
    std::vector< Case > cases;
    // Filling the open quarter makes a square ring of cross area 2 around the unit axis, so the
    // volume rises from 0.5 to 2/3.
    cases.push_back( { "three quarters, apex inside", fan_of_three_quarters(), { 3, 4 }, 2. / 3 } );
    cases.push_back( { "three quarters, apex at an end", fan_of_three_quarters(), { 2, 5 }, 2. / 3 } );
    // Joining the ring ends ( 1, 0 ) and ( 0, 1 ) leaves one triangle of area 0.5, so the volume
    // drops from 1/3 to 1/6.
    cases.push_back( { "quarter, apex at an end", fan_of_a_quarter(), { 2, 4 }, 1. / 6 } );
    for( auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        for( const auto apex : test_case.apexes )
        {
            SCOPED_TRACE( ::testing::Message() << "apex " << apex );
            // Each apex starts from a fresh copy of the fixture.
            EditedSolid edited{ test_case.solid->clone() };
            const auto edge = edited.facet_edge( 0, 1 );
            // The preview has only positive tetrahedra, so orientation alone cannot be what
            // rejects these swaps.
            EXPECT_TRUE( detail::are_tetrahedra_positive(
                tetrahedra_after_swap_edge( *edited.solid, edge, apex ) ) );
            EXPECT_FALSE( is_swap_edge_valid( *edited.solid, edge, apex ) );
            // The swap is run anyway, and the volume shows the change in the solid that the
            // validity check rejected.
            static_cast< void >( edited.modifier->swap_edge( edge, apex ) );
            EXPECT_NEAR( test::live_volume( *edited.solid ), test_case.volume_if_swapped, 1e-12 );
        }
    }
}

TEST( TetrahedralSolidModifierSwap, every_accepted_edge_swap_keeps_volume_and_border )
{
    // Every edge of each solid, swapped from every vertex of its ring:
    // whenever the test accepts, the swapped copy must pass the solid
    // checks and keep its volume and the shape of its border.
    struct Case
    {
        const char* name;
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
    };
    std::vector< Case > cases;
    cases.push_back( { "open fan, half a turn", test::tetrahedra_fan_around_edge( 4, false ) } );
    cases.push_back( { "closed fan", test::tetrahedra_fan_around_edge( 5, true ) } );
    cases.push_back( { "cube of five", test::cube_of_five_tetrahedra() } );
    cases.push_back( { "cube of six", test::cube_of_six_tetrahedra() } );
    // The jittered grid has its border moved; the L-shaped slab drops the tetrahedra whose
    // barycenter has x and y both at least 1.
    cases.push_back( { "grid", test::grid_tetrahedral_solid( 2, 2, 2 ) } );
    cases.push_back( { "jittered grid, border moved",
        test::jittered_grid_tetrahedral_solid( 2, 2, 2, 0.12, true ) } );
    {
        const auto slab = test::grid_tetrahedral_solid( 2, 2, 1 );
        cases.push_back( { "L-shaped slab", test::solid_with_tetrahedra( *slab, [&]( index_t t ) {
                              const auto centre = slab->polyhedron_barycenter( t );
                              return centre.value( 0 ) < 1 || centre.value( 1 ) < 1;
                          } ) } );
    }
    // Inactive tetrahedra are skipped and the fans around edges are checked as well.
    test::SolidCheckOptions options;
    options.skip_inactive = true;
    options.check_edge_fans = true;
    for( auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        const auto& reference = *test_case.solid;
        // Each fixture must itself pass the checks, or a failure after a swap would say nothing.
        ASSERT_TRUE( test::is_valid_tetrahedral_solid( reference, options ) );
        const auto volume = test::live_volume( reference );
        // Edges are met once per facet that holds them; sorted end pairs make each edge be tried
        // only once.
        std::set< std::array< index_t, 2 > > seen;
        index_t nb_accepted{ 0 };
        for( index_t t = 0; t < reference.nb_polyhedra(); t++ )
        {
            for( local_index_t f = 0; f < 4; f++ )
            {
                for( local_index_t e = 0; e < 3; e++ )
                {
                    const PolyhedronFacetEdge edge{ { t, f }, e };
                    const auto ends = reference.polyhedron_facet_edge_vertices( edge );
                    if( !seen.insert( { std::min( ends[0], ends[1] ), std::max( ends[0], ends[1] ) } )
                             .second )
                    {
                        continue;
                    }
                    // Every ring vertex of the edge is tried as an apex, and only swaps the
                    // validity check accepts are carried out.
                    for( const auto apex : vertices_around_edge(
                             reference, ends, reference.polyhedra_around_edge( edge ) ) )
                    {
                        if( !is_swap_edge_valid( reference, edge, apex ) )
                        {
                            continue;
                        }
                        nb_accepted++;
                        // The untouched copy gives the old border, with coordinates to compare the
                        // new border against.
                        const EditedSolid before{ reference.clone() };
                        const auto old_border = border_facets( before );
                        EditedSolid after{ reference.clone() };
                        static_cast< void >( after.modifier->swap_edge( edge, apex ) );
                        auto problems = test::tetrahedral_solid_problems( *after.solid, options );
                        for( auto& problem : test::modified_solid_problems( *after.solid ) )
                        {
                            problems.push_back( std::move( problem ) );
                        }
                        for( auto& problem : border_changes( before, old_border, after ) )
                        {
                            problems.push_back( std::move( problem ) );
                        }
                        const auto new_volume = test::live_volume( *after.solid );
                        // The volume tolerance is relative to the original volume.
                        if( std::abs( new_volume - volume ) > 1e-12 * volume )
                        {
                            problems.push_back( absl::StrCat( "volume ", new_volume, " instead of ", volume ) );
                        }
                        EXPECT_TRUE( problems.empty() )
                            << "swap of (" << ends[0] << ", " << ends[1] << ") from " << apex
                            << ": " << absl::StrJoin( problems, "; " );
                    }
                }
            }
        }
        // At least one accepted swap per fixture, so the checks are not vacuous.
        EXPECT_GT( nb_accepted, 0u );
    }
}

namespace
{
    // Marks a and b as neighbours in both directions; the builder sets one side per call.
    void link( TetrahedralSolidBuilder< 3 >& builder,
        const PolyhedronFacet& a,
        const PolyhedronFacet& b )
    {
        builder.set_polyhedron_adjacent( a, b.polyhedron_id );
        builder.set_polyhedron_adjacent( b, a.polyhedron_id );
    }

    /// The facet of t opposite vertex v.
    PolyhedronFacet opposite( const TetrahedralSolid< 3 >& solid, index_t t, index_t v )
    {
        return { t, solid.vertex_in_polyhedron( t, v ).value() };
    }

    /// A flat layer: the quad b0 e1 b1 e0 in the plane z = 0, covered from
    /// above by A0 = (e1, b0, b1, top) and A1 = (e0, b0, b1, top), from
    /// below by B0 and B1, with in between the flat pair T0 = (e0, e1, b0,
    /// b1), glued to A0 and A1, and T1 (same vertices, other orientation),
    /// glued to B0 and B1. T0 and T1 share their two facets through e0-e1.
    std::unique_ptr< TetrahedralSolid< 3 > > flat_pair_on_edge()
    {
        // 0 b0, 1 b1, 2 e0, 3 e1, 4 top, 5 bottom.
        auto solid = test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 2, 0, 0 ), point( 1, 1, 0 ), point( 1, -1, 0 ),
                point( 1, 0, 1 ), point( 1, 0, -1 ) },
            { { 3, 1, 0, 4 }, { 2, 0, 1, 4 }, { 3, 0, 1, 5 }, { 2, 1, 0, 5 },
                { 2, 3, 0, 1 }, { 2, 3, 1, 0 } },
            false );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        const auto& s = *solid;
        // A0 and A1 share b0 b1 top, and B0 and B1 share b0 b1 bottom.
        link( *builder, opposite( s, 0, 3 ), opposite( s, 1, 2 ) );
        link( *builder, opposite( s, 2, 3 ), opposite( s, 3, 2 ) );
        // The bottom facets of A0 and A1 glue to T0's facets opposite e0 and e1.
        link( *builder, opposite( s, 0, 4 ), opposite( s, 4, 2 ) );
        link( *builder, opposite( s, 1, 4 ), opposite( s, 4, 3 ) );
        // The top facets of B0 and B1 glue to T1 in the same way.
        link( *builder, opposite( s, 2, 5 ), opposite( s, 5, 2 ) );
        link( *builder, opposite( s, 3, 5 ), opposite( s, 5, 3 ) );
        // T0 and T1 share both facets through e0-e1, those opposite b0 and b1.
        link( *builder, opposite( s, 4, 0 ), opposite( s, 5, 0 ) );
        link( *builder, opposite( s, 4, 1 ), opposite( s, 5, 1 ) );
        return solid;
    }

    /// Tetrahedra P (above) and Q (below) of the triangle a b c, with in
    /// between the flat pair T0 = (a, b, c, w), T1 = (a, c, b, w) around
    /// the vertex w lying in the triangle.
    std::unique_ptr< TetrahedralSolid< 3 > > flat_pair_on_vertex()
    {
        // 0 a, 1 b, 2 c, 3 w, 4 top, 5 bottom.
        auto solid = test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 1, 0, 0 ), point( 0, 1, 0 ),
                point( 0.25, 0.25, 0 ), point( 0.3, 0.3, 1 ), point( 0.3, 0.3, -1 ) },
            { { 0, 1, 2, 4 }, { 0, 2, 1, 5 }, { 0, 1, 2, 3 }, { 0, 2, 1, 3 } }, false );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        const auto& s = *solid;
        // P's facet a b c glues to T0's facet opposite w, and Q's to T1's.
        link( *builder, opposite( s, 0, 4 ), opposite( s, 2, 3 ) );
        link( *builder, opposite( s, 1, 5 ), opposite( s, 3, 3 ) );
        // The three facets through w, opposite a, b and c, glue T0 to T1.
        for( const index_t v : { 0, 1, 2 } )
        {
            link( *builder, opposite( s, 2, v ), opposite( s, 3, v ) );
        }
        return solid;
    }
} // namespace

TEST( TetrahedralSolidModifierRemove, flat_pair_on_edge )
{
    EditedSolid edited{ flat_pair_on_edge(), true };
    const auto& solid = *edited.solid;
    // Finds a facet edge of T0 whose vertices are e0 and e1, in that order.
    const auto edge = [&] {
        for( local_index_t f = 0; f < 4; f++ )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolyhedronFacetEdge candidate{ { 4, f }, e };
                if( solid.polyhedron_facet_edge_vertices( candidate )
                    == EdgeVertices{ 2, 3 } )
                {
                    return candidate;
                }
            }
        }
        throw std::runtime_error( "edge not found" );
    }();

    const auto removed = edited.modifier->remove_tetrahedra_pair( edge );

    // The flat pair is reported in index order.
    EXPECT_EQ( removed, ( std::array< index_t, 2 >{ 4, 5 } ) );
    // After removal the tetrahedra above and below glue directly: A0 to B0 and A1 to B1, in both
    // directions.
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 0, 4 ) ), 2u );
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 2, 5 ) ), 0u );
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 1, 4 ) ), 3u );
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 3, 5 ) ), 1u );
    // The facet e0 e1 b0 was used only by T0 and T1 and is now inactive.
    EXPECT_FALSE( edited.modifier->is_facet_active(
        solid.facets().facet_from_vertices( { 2, 3, 0 } ).value() ) );
    EXPECT_TRUE( test::is_valid_modified_solid( solid ) );
}

TEST( TetrahedralSolidModifierRemove, flat_pair_on_vertex )
{
    EditedSolid edited{ flat_pair_on_vertex() };
    const auto& solid = *edited.solid;

    // The pair is identified through a tetrahedron around w, vertex 3.
    const auto removed = edited.modifier->remove_tetrahedra_pair(
        solid.polyhedron_around_vertex( 3 ).value() );

    // The two removed tetrahedra may come in either order.
    EXPECT_EQ( std::min( removed[0], removed[1] ), 2u );
    EXPECT_EQ( std::max( removed[0], removed[1] ), 3u );
    // P and Q now neighbour each other across a b c, and w is left unused.
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 0, 4 ) ), 1u );
    EXPECT_EQ( solid.polyhedron_adjacent( opposite( solid, 1, 5 ) ), 0u );
    EXPECT_TRUE( solid.is_vertex_isolated( 3 ) );
    EXPECT_TRUE( test::is_valid_modified_solid( solid ) );
}

TEST( TetrahedralSolidModifierRemove, vertex_without_exactly_two_tetrahedra_throws )
{
    // A vertex in one tetrahedron and vertex 7 of the six-tetrahedra cube, which is in six, must
    // both be refused.
    for( const auto& [name, vertex] :
        { std::pair{ "one tetrahedron", index_t{ 0 } },
            std::pair{ "six tetrahedra", index_t{ 7 } } } )
    {
        SCOPED_TRACE( name );
        EditedSolid edited{ vertex == 0 ? test::single_tetrahedron()
                                        : test::cube_of_six_tetrahedra() };
        const auto nb_polyhedra = edited.solid->nb_polyhedra();
        EXPECT_THROW( static_cast< void >( edited.modifier->remove_tetrahedra_pair(
                          edited.solid->polyhedron_around_vertex( vertex ).value() ) ),
            OpenOrvaneException );
        for( index_t t = 0; t < nb_polyhedra; t++ )
        {
            EXPECT_TRUE( edited.modifier->is_polyhedron_active( t ) );
        }
    }
}

TEST( TetrahedralSolidModifierMove, vertex_interpolates_in_its_nearest_tetrahedron )
{
    EditedSolid edited{ test::cube_of_six_tetrahedra() };
    auto height = edited.add_height();
    // Setting vertex 7 to 100 breaks the linear field, so the check below covers real
    // interpolation and not only the linear case.
    height->set_value( 7, 100. );
    const auto target = point( 0.9, 0.8, 0.85 );
    // The first tetrahedron around the vertex that contains the point.
    index_t containing{ NO_ID };
    // The first tetrahedron around vertex 7 whose barycentric weights of the target are all
    // non-negative contains the target.
    for( const auto& around : edited.solid->polyhedra_around_vertex( 7 ) )
    {
        const auto weights = safe_tetrahedron_barycentric_coordinates(
            target, edited.solid->tetrahedron( around.polyhedron_id ) );
        if( std::all_of(
                weights.begin(), weights.end(), []( double w ) { return w >= 0; } ) )
        {
            containing = around.polyhedron_id;
            break;
        }
    }
    ASSERT_NE( containing, NO_ID );
    const auto weights = safe_tetrahedron_barycentric_coordinates(
        target, edited.solid->tetrahedron( containing ) );
    // The expected value interpolates the old values, including vertex 7's own 100, with those
    // weights.
    double expected{ 0 };
    const auto vertices = edited.solid->polyhedron_vertices( containing );
    for( const auto i : { 0, 1, 2, 3 } )
    {
        expected += weights[i] * height->value( vertices[i] );
    }

    edited.modifier->move_vertex( 7, target );

    EXPECT_EQ( edited.solid->point( 7 ), target );
    EXPECT_NEAR( height->value( 7 ), expected, 1e-12 );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );

    // An isolated vertex only moves.
    const auto isolated = edited.builder->create_point( point( 5, 5, 5 ) );
    height->set_value( isolated, 42. );
    edited.modifier->move_vertex( isolated, point( 6, 6, 6 ) );
    EXPECT_EQ( edited.solid->point( isolated ), point( 6, 6, 6 ) );
    EXPECT_EQ( height->value( isolated ), 42. );
}

TEST( TetrahedralSolidModifierMove, linear_field_follows_a_move_out_of_the_star )
{
    // The inner vertex of a 2x2x2 block moved inside, onto the star's border
    // and beyond it: the barycentric weights extend outside the nearest
    // tetrahedron, so a linear field is still reproduced.
    for( const auto& target : { point( 1.2, 0.9, 1.1 ), point( 0.5, 1., 1. ),
             point( 2.7, -0.4, 1.9 ), point( -3., 5., 0.25 ) } )
    {
        // Vertex index is x + 3y + 9z in a 2 by 2 by 2 grid, so ( 1, 1, 1 ) is 13.
        SCOPED_TRACE( target.string() );
        EditedSolid edited{ test::grid_tetrahedral_solid( 2, 2, 2 ) };
        auto height = edited.add_height();
        const index_t centre{ 13 };
        ASSERT_EQ( edited.solid->point( centre ), point( 1, 1, 1 ) );
        edited.modifier->move_vertex( centre, target );
        // Weights outside the tetrahedron are negative but still sum to one, so the affine field
        // is reproduced at any target.
        EXPECT_NEAR( height->value( centre ), EditedSolid::linear( target ), 1e-12 );
    }
}

TEST( TetrahedralSolidModifierClean, compacts_every_kind )
{
    EditedSolid edited{ test::grid_tetrahedral_solid( 3, 3, 3 ), true };
    auto region = edited.add_region();
    const auto nb_polyhedra = edited.solid->nb_polyhedra();
    const auto nb_vertices = edited.solid->nb_vertices();

    // Nothing inactive: identity for tetrahedra and vertices.
    auto clean = edited.modifier->clean();
    ASSERT_EQ( clean.polyhedra.size(), nb_polyhedra );
    for( index_t t = 0; t < nb_polyhedra; t++ )
    {
        EXPECT_EQ( clean.polyhedra[t], t );
    }
    ASSERT_EQ( clean.vertices.size(), nb_vertices );

    // A split, a collapse and a swap leave dead cells of every kind.
    static_cast< void >( edited.modifier->split_tetrahedron(
        0, edited.solid->polyhedron_barycenter( 0 ) ) );
    // With 4 vertices per row and 16 per layer, ( 2, 2, 2 ) is 42 and ( 1, 2, 2 ) is 41.
    const auto inner = edited.facet_edge( 42, 41 ); // (2, 2, 2), (1, 2, 2)
    const auto at = edited.solid->edge_barycenter( { 42, 41 } );
    ASSERT_TRUE( is_collapse_edge_valid( *edited.solid, inner, at ) );
    const auto collapse = edited.modifier->collapse_edge( inner, at );
    ASSERT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    // The counts before clean give the expected sizes of the facet and edge tables.
    const auto nb_facets = edited.solid->facets().nb_facets();
    const auto nb_edges = edited.solid->edges().nb_edges();
    const auto live = test::nb_live_tetrahedra( *edited.solid );
    // The region of one survivor is kept to check that attributes follow the renumbering.
    const auto survivor_region = region->value( collapse.modified_tetrahedra.front() );

    clean = edited.modifier->clean();

    // Only live tetrahedra remain after clean.
    EXPECT_EQ( edited.solid->nb_polyhedra(), live );
    ASSERT_EQ( clean.facets.size(), nb_facets );
    ASSERT_EQ( clean.edges.size(), nb_edges );
    // Each old to new table is checked the same way: surviving entries take 0, 1, 2 and so on in
    // old index order.
    for( const auto* old2new :
        { &clean.polyhedra, &clean.vertices, &clean.edges, &clean.facets } )
    {
        // Kept elements take the consecutive new indices in order.
        index_t next{ 0 };
        for( const auto value : *old2new )
        {
            if( value != NO_ID )
            {
                EXPECT_EQ( value, next++ );
            }
        }
    }
    EXPECT_EQ( clean.vertices[42], NO_ID );
    EXPECT_EQ( clean.vertices[41], NO_ID );
    // The survivor's new index still carries its region value.
    EXPECT_EQ( region->value( clean.polyhedra[collapse.modified_tetrahedra.front()] ),
        survivor_region );
    for( index_t t = 0; t < edited.solid->nb_polyhedra(); t++ )
    {
        EXPECT_TRUE( edited.modifier->is_polyhedron_active( t ) );
    }
    EXPECT_TRUE( test::is_valid_tetrahedral_solid( *edited.solid ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
    EXPECT_NEAR( test::live_volume( *edited.solid ), 27., 1e-12 );
}

// Facet flags need the facet table, so asking for one throws until facets are enabled; they can be
// enabled after the modifier was built.
TEST( TetrahedralSolidModifierFlags, facets_enabled_after_the_modifier )
{
    EditedSolid edited{ test::tetrahedra_fan_around_edge( 5, true ) };
    try
    {
        static_cast< void >( edited.modifier->is_facet_active( 0 ) );
        ADD_FAILURE() << "facet flags need facets";
    }
    catch( const OpenOrvaneException& error )
    {
        EXPECT_STREQ( error.what(), "[TetrahedralSolidModifier::is_facet_active] "
                                    "Facets should be enabled to use facet indexing" );
    }
    static_cast< void >(
        edited.modifier->split_edge( edited.facet_edge( 0, 1 ), point( 0, 0, 0.5 ) ) );
    edited.solid->enable_facets();
    const auto& facets = edited.solid->facets();
    // The old facets through the split edge belong to dead tetrahedra only.
    EXPECT_FALSE( edited.modifier->is_facet_active(
        facets.facet_from_vertices( { 0, 1, 2 } ).value() ) );
    // The facet 0 2 3 does not contain vertex 1, so it is not through the split edge and stays
    // active.
    EXPECT_TRUE( edited.modifier->is_facet_active(
        facets.facet_from_vertices( { 0, 2, 3 } ).value() ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *edited.solid ) );
}

TEST( TetrahedralSolidModifierFlags, destruction_removes_the_flags )
{
    auto solid = test::single_tetrahedron();
    solid->enable_facets();
    auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
    {
        // While the modifier lives, it adds an "orvane_active" attribute to polyhedra and to
        // facets.
        TetrahedralSolidModifier modifier{ *solid, *builder };
        EXPECT_TRUE(
            solid->polyhedron_attribute_manager().find_attribute_base( "orvane_active" ) );
        EXPECT_TRUE( solid->facets().facet_attribute_manager().find_attribute_base(
            "orvane_active" ) );
    }
    // Destroying the modifier removes both attributes from the solid.
    EXPECT_FALSE(
        solid->polyhedron_attribute_manager().find_attribute_base( "orvane_active" ) );
    EXPECT_FALSE( solid->facets().facet_attribute_manager().find_attribute_base(
        "orvane_active" ) );
}

TEST( TetrahedralSolidModifierFactory, created_by_implementation_name )
{
    // Registers the library's modifier creators so the factory can find the key built from the
    // implementation name and dimension 3.
    CommonModifierSolidLibrary::initialize();
    auto solid = test::cube_of_six_tetrahedra();
    auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
    EXPECT_TRUE( MeshModifierFactory::has_creator(
        MeshModifierFactory::key( "OpenOrvaneTetrahedralSolid", 3 ) ) );

    auto modifier =
        MeshModifierFactory::create< TetrahedralSolidModifier >( *solid, *builder );

    ASSERT_TRUE( modifier );
    // A split through the modifier from the factory must work and deactivate the old tetrahedron,
    // as in the direct case.
    const auto info =
        modifier->split_tetrahedron( 0, solid->polyhedron_barycenter( 0 ) );
    EXPECT_EQ( info.tetrahedra.size(), 4u );
    EXPECT_FALSE( modifier->is_polyhedron_active( 0 ) );
    EXPECT_TRUE( test::is_valid_modified_solid( *solid ) );
}
