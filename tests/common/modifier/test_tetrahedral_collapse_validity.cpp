#include <algorithm>
#include <array>
#include <memory>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedral_solid_modifier.hpp>

#include <tests/support/solid_checks.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/solid_modifier_checks.hpp>

namespace
{
    using namespace orvane;
    using Flags = std::vector< std::array< bool, 2 > >;

    constexpr std::array< bool, 2 > BOTH{ true, true };
    constexpr std::array< bool, 2 > FIRST{ true, false };
    constexpr std::array< bool, 2 > SECOND{ false, true };
    constexpr std::array< bool, 2 > NEITHER{ false, false };

    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    PolyhedronFacetEdge facet_edge(
        const TetrahedralSolid< 3 >& solid, index_t a, index_t b )
    {
        return solid.polyhedron_facet_edge_from_vertices( { a, b } ).value();
    }
} // namespace

TEST( TetrahedralCollapseValidity, border_facet_scans )
{
    struct Case
    {
        const char* name;
        Flags flags;
        bool edge_on_border;
        bool pattern_breaks;
        bool runs_break;
    };
    const std::vector< Case > cases{
        { "no polyhedron", {}, true, false, false },
        { "one run", { NEITHER, FIRST, NEITHER }, true, false, false },
        { "first-only then second-only", { FIRST, SECOND }, true, true, true },
        { "mixed across a neither", { FIRST, NEITHER, SECOND }, true, true, false },
        { "two runs split by both", { NEITHER, BOTH, NEITHER }, true, false, true },
        { "inner edge starting both", { BOTH, NEITHER }, false, false, true },
        { "border edge starting both", { BOTH, NEITHER }, true, false, false },
        { "inner edge all both", { BOTH, BOTH }, false, false, false },
    };
    for( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        EXPECT_EQ( detail::breaks_border_facet_pattern( test_case.flags ),
            test_case.pattern_breaks );
        EXPECT_EQ( detail::breaks_border_facet_runs(
                       test_case.flags, test_case.edge_on_border ),
            test_case.runs_break );
    }
}

TEST( TetrahedralCollapseValidity, link_condition )
{
    // Around the axis of a closed fan of three, ring vertices 2 and 3 have
    // the ring vertex 4 as common neighbour, but no tetrahedron holds 2, 3
    // and 4.
    const auto fan = test::tetrahedra_fan_around_edge( 3, true );
    EXPECT_TRUE( detail::breaks_link_condition( *fan, facet_edge( *fan, 2, 3 ) ) );
    EXPECT_FALSE( detail::breaks_link_condition( *fan, facet_edge( *fan, 0, 1 ) ) );

    const auto grid = test::grid_tetrahedral_solid( 3, 3, 3 );
    EXPECT_FALSE( detail::breaks_link_condition( *grid, facet_edge( *grid, 21, 22 ) ) );
}

TEST( TetrahedralCollapseValidity, geometry_then_topology )
{
    const auto grid = test::grid_tetrahedral_solid( 3, 3, 3 );
    const auto edge = facet_edge( *grid, 21, 22 );
    EXPECT_TRUE( is_collapse_edge_valid( *grid, edge, grid->edge_barycenter( { 21, 22 } ) ) );
    EXPECT_FALSE( is_collapse_edge_valid( *grid, edge, point( 5, 1, 1 ) ) )
        << "a point far out inverts surviving tetrahedra";

    // A lone tetrahedron: nothing survives, so the geometric test passes,
    // and the border edge keeps the topology.
    const auto single = test::single_tetrahedron();
    EXPECT_TRUE( is_collapse_edge_valid(
        *single, facet_edge( *single, 0, 1 ), point( 0.5, 0, 0 ) ) );
}

TEST( TetrahedralCollapseValidity, inner_edge_between_border_vertices_is_refused )
{
    // The diagonal 0-7 of the six-tetrahedra cube runs inside the cube
    // between two corners: collapsing it would merge two separate pieces of
    // the border into one vertex.
    const auto cube = test::cube_of_six_tetrahedra();
    const auto diagonal = facet_edge( *cube, 0, 7 );
    EXPECT_FALSE( cube->is_edge_on_border( { 0, 7 } ) );
    EXPECT_TRUE( detail::collapse_edge_breaks_topology( *cube, diagonal ) );
    EXPECT_FALSE( is_collapse_edge_valid( *cube, diagonal, point( 0.5, 0.5, 0.5 ) ) );

    // An edge inside one border face between two vertices of that face is
    // fine.
    const auto slab = test::grid_tetrahedral_solid( 3, 3, 1 );
    EXPECT_TRUE( is_collapse_edge_valid(
        *slab, facet_edge( *slab, 5, 6 ), slab->edge_barycenter( { 5, 6 } ) ) );
}

TEST( TetrahedralCollapseValidity, by_edge_index_agrees_with_the_kept_end )
{
    // Collapsing onto a kept end is the collapse to that end's point: the
    // kept end's own tetrahedra do not move.
    auto grid = test::grid_tetrahedral_solid( 2, 2, 2 );
    grid->enable_edges();
    index_t nb_valid{ 0 };
    for( index_t edge = 0; edge < grid->edges().nb_edges(); edge++ )
    {
        const auto vertices = grid->edges().edge_vertices( edge );
        const auto facet = facet_edge( *grid, vertices[0], vertices[1] );
        for( const local_index_t kept : { 0, 1 } )
        {
            const auto valid = is_collapse_edge_valid( *grid, edge, kept );
            EXPECT_EQ( valid, is_collapse_edge_valid(
                                  *grid, facet, grid->point( vertices[kept] ) ) )
                << "edge " << edge << " onto end " << int{ kept };
            nb_valid += valid ? 1 : 0;
        }
    }
    EXPECT_GT( nb_valid, 0u );
}

TEST( TetrahedralCollapseValidity, valid_collapses_keep_the_solid_valid )
{
    // Every collapse the test accepts on a small block leaves a valid solid.
    const auto reference = test::grid_tetrahedral_solid( 2, 2, 2 );
    index_t nb_done{ 0 };
    for( index_t t = 0; t < reference->nb_polyhedra(); t++ )
    {
        for( local_index_t f = 0; f < 4; f++ )
        {
            const PolyhedronFacetEdge edge{ { t, f }, 0 };
            const auto vertices = reference->polyhedron_facet_edge_vertices( edge );
            const auto at = reference->edge_barycenter( vertices );
            if( !is_collapse_edge_valid( *reference, edge, at ) )
            {
                continue;
            }
            auto solid = reference->clone();
            auto& tetrahedral = dynamic_cast< TetrahedralSolid< 3 >& >( *solid );
            auto builder = TetrahedralSolidBuilder< 3 >::create( tetrahedral );
            TetrahedralSolidModifier modifier{ tetrahedral, *builder };
            static_cast< void >( modifier.collapse_edge( edge, at ) );
            EXPECT_TRUE( test::is_valid_modified_solid( tetrahedral ) )
                << "collapse of (" << vertices[0] << ", " << vertices[1] << ")";
            nb_done++;
        }
    }
    EXPECT_GT( nb_done, 0u );
}

namespace
{
    /// A 3x3x2 block whose inner vertices are moved by up to 0.12 of the
    /// cell size along each axis (fixed pseudo-random offsets), edges
    /// enabled.
    std::unique_ptr< TetrahedralSolid< 3 > > jittered_block()
    {
        constexpr std::array< double, 3 > EXTENT{ 3, 3, 2 };
        auto solid = test::grid_tetrahedral_solid( 3, 3, 2 );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        std::uint32_t state{ 12345 };
        const auto offset = [&state]() {
            state = state * 1664525u + 1013904223u;
            return ( static_cast< double >( state >> 8 ) / 16777216.0 - 0.5 ) * 0.24;
        };
        for( index_t v = 0; v < solid->nb_vertices(); v++ )
        {
            const auto& p = solid->point( v );
            const auto inner = [&p, &EXTENT]( local_index_t axis ) {
                return p.value( axis ) > 0.5 && p.value( axis ) < EXTENT[axis] - 0.5;
            };
            if( inner( 0 ) && inner( 1 ) && inner( 2 ) )
            {
                const auto dx = offset();
                const auto dy = offset();
                const auto dz = offset();
                builder->set_point( v, point( p.value( 0 ) + dx,
                                           p.value( 1 ) + dy, p.value( 2 ) + dz ) );
            }
        }
        solid->enable_edges();
        return solid;
    }
} // namespace

TEST( TetrahedralCollapseValidity, accepted_collapses_leave_only_positive_tetrahedra )
{
    // Every edge of every tetrahedron of a jittered block, collapsed onto
    // either end through both forms of the test: an accepted collapse must
    // leave a valid solid, every live tetrahedron positive.
    const auto reference = jittered_block();
    index_t nb_accepted{ 0 };
    for( index_t t = 0; t < reference->nb_polyhedra(); t++ )
    {
        for( local_index_t f = 0; f < 4; f++ )
        {
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolyhedronFacetEdge edge{ { t, f }, e };
                const auto vertices = reference->polyhedron_facet_edge_vertices( edge );
                const auto index =
                    reference->edges().edge_from_vertices( vertices ).value();
                for( const local_index_t kept : { 0, 1 } )
                {
                    const auto& at = reference->point(
                        reference->edges().edge_vertices( index )[kept] );
                    const auto by_index = is_collapse_edge_valid( *reference, index, kept );
                    const auto by_facet_edge = is_collapse_edge_valid( *reference, edge, at );
                    ASSERT_EQ( by_index, by_facet_edge )
                        << "tetrahedron " << t << " facet " << int{ f } << " edge "
                        << int{ e } << " kept " << int{ kept };
                    if( !by_index )
                    {
                        continue;
                    }
                    nb_accepted++;
                    // Every third accepted collapse is carried out, through
                    // the two forms in turn, to keep the test fast; the
                    // check looks around the modified tetrahedra.
                    if( nb_accepted % 3 != 0 )
                    {
                        continue;
                    }
                    const auto by_edge_index = nb_accepted % 2 == 0;
                    auto solid = reference->clone();
                    auto& tetrahedral = dynamic_cast< TetrahedralSolid< 3 >& >( *solid );
                    auto builder = TetrahedralSolidBuilder< 3 >::create( tetrahedral );
                    TetrahedralSolidModifier modifier{ tetrahedral, *builder };
                    const auto info = by_edge_index ? modifier.collapse_edge( index, at )
                                                    : modifier.collapse_edge( edge, at );
                    const auto problems = test::modified_solid_problems_around(
                        tetrahedral, info.modified_tetrahedra );
                    ASSERT_TRUE( problems.empty() )
                        << problems.front() << "\ntetrahedron " << t << " facet "
                        << int{ f } << " edge " << int{ e } << " kept " << int{ kept }
                        << ( by_edge_index ? " by edge index" : " by facet edge" );
                }
            }
        }
    }
    EXPECT_GT( nb_accepted, 500u );
}

namespace
{
    /// Four tetrahedra around the edge (0, 1), open, covering three quarters
    /// of a turn: edges (0, 1) and (0, 4) lie on the border while the facet
    /// (0, 1, 4) is inner.
    std::unique_ptr< TetrahedralSolid< 3 > > open_fan_of_four()
    {
        return test::create_tetrahedral_solid(
            { point( 0, 0, 0 ), point( 0, 0, 1 ), point( 1, 0, .5 ),
                point( 1, 1, .5 ), point( 0, 1, .5 ), point( -1, 1, .5 ),
                point( -1, 0, .5 ) },
            { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 6 } } );
    }

    /// A 3x3x3 block with one tetrahedron of its central cell taken out,
    /// leaving a closed tetrahedral cavity; its vertices are returned too.
    std::pair< std::unique_ptr< TetrahedralSolid< 3 > >, PolyhedronVertices >
        block_with_cavity()
    {
        const auto block = test::grid_tetrahedral_solid( 3, 3, 3 );
        index_t cavity{ NO_ID };
        for( index_t t = 0; t < block->nb_polyhedra() && cavity == NO_ID; t++ )
        {
            const auto vertices = block->polyhedron_vertices( t );
            if( std::all_of( vertices.begin(), vertices.end(), [&]( index_t v ) {
                    const auto& p = block->point( v );
                    return std::ranges::all_of( std::array{ 0, 1, 2 }, [&p]( int axis ) {
                        return p.value( axis ) >= 1 && p.value( axis ) <= 2;
                    } );
                } ) )
            {
                cavity = t;
            }
        }
        return { test::solid_with_tetrahedra(
                     *block, [cavity]( index_t t ) { return t != cavity; } ),
            block->polyhedron_vertices( cavity ) };
    }

    /// The cube of six tetrahedra with an ear: a tetrahedron on the border
    /// triangle (0, 1, 3) of the face z = 0, its apex below the face. Its
    /// three other facets lie on the border.
    std::unique_ptr< TetrahedralSolid< 3 > > cube_with_an_ear()
    {
        const auto cube = test::cube_of_six_tetrahedra();
        std::vector< Point< 3 > > points;
        for( index_t v = 0; v < cube->nb_vertices(); v++ )
        {
            points.push_back( cube->point( v ) );
        }
        points.push_back( point( 0.625, 0.375, -0.5 ) );
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for( index_t t = 0; t < cube->nb_polyhedra(); t++ )
        {
            const auto vertices = cube->polyhedron_vertices( t );
            tetrahedra.push_back( { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        tetrahedra.push_back( { 0, 3, 1, 8 } );
        return test::create_tetrahedral_solid( points, tetrahedra );
    }

    /// Problems of the solid after an edit, by the solid checker (live
    /// tetrahedra only, also checking that the tetrahedra around each edge
    /// form one fan) and by the modifier checks.
    std::vector< std::string > problems_after_edit( const TetrahedralSolid< 3 >& solid )
    {
        test::SolidCheckOptions options;
        options.skip_inactive = true;
        options.check_edge_fans = true;
        auto problems = test::tetrahedral_solid_problems( solid, options );
        for( auto& problem : test::modified_solid_problems( solid ) )
        {
            problems.push_back( std::move( problem ) );
        }
        return problems;
    }

    enum struct CollapseForm
    {
        midpoint,
        onto_end0,
        onto_end1
    };

    const char* name( CollapseForm form )
    {
        switch( form )
        {
        case CollapseForm::midpoint:
            return "at the midpoint";
        case CollapseForm::onto_end0:
            return "onto end 0";
        case CollapseForm::onto_end1:
            return "onto end 1";
        }
        return "";
    }

    /// The validity verdict of the collapse of the edge (an index of the
    /// edge table) in the given form: through the facet-edge form at the
    /// midpoint, through the edge-index form onto an end. An end's verdict
    /// must agree with the facet-edge form at that end's point.
    bool is_valid( const TetrahedralSolid< 3 >& solid, index_t edge, CollapseForm form )
    {
        const auto ends = solid.edges().edge_vertices( edge );
        const auto facet = facet_edge( solid, ends[0], ends[1] );
        if( form == CollapseForm::midpoint )
        {
            return is_collapse_edge_valid( solid, facet, solid.edge_barycenter( ends ) );
        }
        const local_index_t kept = form == CollapseForm::onto_end0 ? 0 : 1;
        const auto valid = is_collapse_edge_valid( solid, edge, kept );
        const Point< 3 > at = solid.point( ends[kept] );
        EXPECT_EQ( valid, is_collapse_edge_valid( solid, facet, at ) )
            << "the two forms disagree on (" << ends[0] << ", " << ends[1] << ") "
            << name( form );
        return valid;
    }

    /// Carries out the collapse on a copy of the solid and returns the
    /// copy's problems.
    std::vector< std::string > problems_after_collapse(
        const TetrahedralSolid< 3 >& reference, index_t edge, CollapseForm form )
    {
        auto copy = reference.clone();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *copy );
        TetrahedralSolidModifier modifier{ *copy, *builder };
        const auto ends = copy->edges().edge_vertices( edge );
        if( form == CollapseForm::midpoint )
        {
            static_cast< void >( modifier.collapse_edge(
                facet_edge( *copy, ends[0], ends[1] ), copy->edge_barycenter( ends ) ) );
        }
        else
        {
            const Point< 3 > at =
                copy->point( ends[form == CollapseForm::onto_end0 ? 0 : 1] );
            static_cast< void >( modifier.collapse_edge( edge, at ) );
        }
        return problems_after_edit( *copy );
    }

    constexpr std::array< CollapseForm, 3 > COLLAPSE_FORMS{ CollapseForm::midpoint,
        CollapseForm::onto_end0, CollapseForm::onto_end1 };
} // namespace

TEST( TetrahedralCollapseValidity, collapses_that_would_pinch_the_solid_are_refused )
{
    struct Case
    {
        const char* name;
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        EdgeVertices edge;
    };
    // Open fan: after the collapse of (1, 4) the merged vertex and 0 would
    // carry (0, 7, 2, 3) and (0, 7, 5, 6), sharing only their edge.
    // Cavity: collapsing an edge of the cavity would fold its two facets
    // away from the edge onto each other, a facet then shared by two
    // tetrahedra that do not know each other.
    auto [cavity_solid, cavity] = block_with_cavity();
    std::vector< Case > cases;
    cases.push_back( { "open fan", open_fan_of_four(), { 1, 4 } } );
    cases.push_back( { "cavity", std::move( cavity_solid ), { cavity[0], cavity[1] } } );
    for( auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        auto& solid = *test_case.solid;
        solid.enable_edges();
        const auto [a, b] = test_case.edge;
        EXPECT_TRUE( detail::collapse_edge_breaks_topology( solid, facet_edge( solid, a, b ) ) );
        const auto edge = solid.edges().edge_from_vertices( test_case.edge ).value();
        for( const auto form : COLLAPSE_FORMS )
        {
            SCOPED_TRACE( name( form ) );
            EXPECT_FALSE( is_valid( solid, edge, form ) );
            // Every surviving tetrahedron stays positive: only the topology
            // tells, and carrying the collapse out does break the solid.
            EXPECT_FALSE( problems_after_collapse( solid, edge, form ).empty() );
        }
    }
    // Against that, the ear on the cube's face: the border edges (0, 3) and
    // (1, 3) also meet beside the edge (0, 1), but the collapse squashes
    // the ear away and leaves one fan around every edge.
    auto ear = cube_with_an_ear();
    ear->enable_edges();
    const auto ear_edge = ear->edges().edge_from_vertices( { 0, 1 } ).value();
    for( const auto form : COLLAPSE_FORMS )
    {
        SCOPED_TRACE( name( form ) );
        EXPECT_TRUE( is_valid( *ear, ear_edge, form ) );
        const auto problems = problems_after_collapse( *ear, ear_edge, form );
        EXPECT_TRUE( problems.empty() ) << problems.front();
    }
    const auto fan = open_fan_of_four();
    EXPECT_FALSE( is_collapse_edge_valid(
        *fan, facet_edge( *fan, 1, 4 ), fan->edge_barycenter( { 1, 4 } ) ) );
}

TEST( TetrahedralCollapseValidity, every_accepted_collapse_keeps_small_solids_valid )
{
    // Every edge of each solid, collapsed at its midpoint and onto either
    // end: whenever the test accepts, the collapsed copy must pass the
    // solid checks (one fan of tetrahedra around every vertex and edge,
    // consistent orientation, positive volumes). In the larger block, only
    // the edges from the cavity's vertices, to keep the test quick.
    struct Case
    {
        const char* name;
        std::unique_ptr< TetrahedralSolid< 3 > > solid;
        PolyhedronVertices focus{};
    };
    std::vector< Case > cases;
    cases.push_back( { "single tetrahedron", test::single_tetrahedron() } );
    cases.push_back( { "open fan of four", open_fan_of_four() } );
    cases.push_back( { "open fan, half a turn", test::tetrahedra_fan_around_edge( 4, false ) } );
    cases.push_back( { "closed fan", test::tetrahedra_fan_around_edge( 5, true ) } );
    cases.push_back( { "cube of five", test::cube_of_five_tetrahedra() } );
    cases.push_back( { "cube of six", test::cube_of_six_tetrahedra() } );
    cases.push_back( { "jittered grid, border moved",
        test::jittered_grid_tetrahedral_solid( 2, 2, 2, 0.12, true ) } );
    {
        // An L-shaped slab: a concave border edge along (1, 1, z).
        const auto slab = test::grid_tetrahedral_solid( 2, 2, 1 );
        cases.push_back( { "L-shaped slab", test::solid_with_tetrahedra( *slab, [&]( index_t t ) {
                              const auto centre = slab->polyhedron_barycenter( t );
                              return centre.value( 0 ) < 1 || centre.value( 1 ) < 1;
                          } ) } );
    }
    {
        auto [block, cavity] = block_with_cavity();
        cases.push_back( { "block with a cavity", std::move( block ), cavity } );
    }
    cases.push_back( { "cube with an ear", cube_with_an_ear() } );
    for( auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        auto& solid = *test_case.solid;
        ASSERT_TRUE( problems_after_edit( solid ).empty() );
        solid.enable_edges();
        index_t nb_accepted{ 0 };
        for( index_t edge = 0; edge < solid.edges().nb_edges(); edge++ )
        {
            const auto ends = solid.edges().edge_vertices( edge );
            const auto& focus = test_case.focus;
            if( !focus.empty()
                && std::ranges::none_of( ends, [&focus]( index_t end ) {
                       return std::ranges::find( focus, end ) != focus.end();
                   } ) )
            {
                continue;
            }
            for( const auto form : COLLAPSE_FORMS )
            {
                if( !is_valid( solid, edge, form ) )
                {
                    continue;
                }
                nb_accepted++;
                const auto problems = problems_after_collapse( solid, edge, form );
                EXPECT_TRUE( problems.empty() )
                    << "collapse of (" << ends[0] << ", " << ends[1] << ") "
                    << name( form ) << ": " << problems.front();
            }
        }
        EXPECT_GT( nb_accepted, 0u );
    }
}

TEST( TetrahedralCollapseValidity, topology_from_given_stars_agrees )
{
    // The overload that takes the polyhedra around the ends must answer as
    // the one that gathers them, in both directions of every edge, on
    // solids where the topology refuses some collapses and accepts others.
    std::vector< std::pair< const char*, std::unique_ptr< TetrahedralSolid< 3 > > > >
        cases;
    cases.emplace_back( "open fan of four", open_fan_of_four() );
    cases.emplace_back( "block with a cavity", block_with_cavity().first );
    cases.emplace_back( "cube with an ear", cube_with_an_ear() );
    cases.emplace_back( "cube of six", test::cube_of_six_tetrahedra() );
    cases.emplace_back( "closed fan", test::tetrahedra_fan_around_edge( 3, true ) );
    std::array< index_t, 2 > nb_answers{ 0, 0 };
    for( auto& [case_name, solid] : cases )
    {
        SCOPED_TRACE( case_name );
        solid->enable_edges();
        for( index_t edge = 0; edge < solid->edges().nb_edges(); edge++ )
        {
            const auto ends = solid->edges().edge_vertices( edge );
            for( const auto& [from, to] :
                { std::pair{ ends[0], ends[1] }, std::pair{ ends[1], ends[0] } } )
            {
                const auto facet = facet_edge( *solid, from, to );
                const auto expected =
                    detail::collapse_edge_breaks_topology( *solid, facet );
                EXPECT_EQ( detail::collapse_edge_breaks_topology( *solid, facet,
                               { solid->polyhedra_around_vertex( from ),
                                   solid->polyhedra_around_vertex( to ) } ),
                    expected )
                    << "edge " << from << " -> " << to;
                nb_answers[expected ? 1 : 0]++;
            }
        }
    }
    EXPECT_GT( nb_answers[0], 0u ) << "no collapse kept the topology";
    EXPECT_GT( nb_answers[1], 0u ) << "no collapse broke the topology";
}
