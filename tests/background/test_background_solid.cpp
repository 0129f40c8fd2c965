/*
 * Tests a tetrahedral solid that carries provenance lists for its vertices, edges, facets and
 * tetrahedra, and answers closest-tetrahedron queries from a search structure of its own. The
 * construction tests check what the solid takes from its source: it takes the contents of a solid
 * passed directly, and copies a solid viewed through its base type, along with the solid's
 * attributes and their properties. The search tests compare closest_element with a brute-force
 * scan and with a branch-and-bound walk over an AABB tree. For that tree walk, the comparison is
 * exact, including which tetrahedron is chosen among ties. The last tests cover an empty or
 * default solid, a search that lags behind edits until the modifier cleans the solid, and a
 * released search that a clean rebuilds.
 */
#include <background/background_solid.hpp>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/mesh_factory.hpp>
#include <openorvane/mesh/solid_aabb.hpp>

#include <background/background_solid_modifier.hpp>

#include <tests/background/background_fixtures.hpp>
#include <tests/support/solid_checks.hpp>

namespace
{
    using orvane::index_t;
    using orvane::NO_ID;
    using orvane::Point;
    using orvane::internal::BackgroundSolid;
    using orvane::internal::BackgroundSolidBuilder;

    /// Every provenance list of the solid is empty.
    void expect_no_provenance( const BackgroundSolid& solid )
    {
        // Vertices hold three lists: the vertices they came from, plus edge and facet records
        // placed on the vertex itself.
        for( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            EXPECT_TRUE( solid.init_vertex_ids( v ).empty() );
            EXPECT_TRUE( solid.vertex_init_edge_ids( v ).empty() );
            EXPECT_TRUE( solid.vertex_init_facet_ids( v ).empty() );
        }
        for( index_t e = 0; e < solid.edges().nb_edges(); e++ )
        {
            EXPECT_TRUE( solid.init_edge_ids( e ).empty() );
        }
        for( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            EXPECT_TRUE( solid.init_facet_ids( f ).empty() );
        }
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            EXPECT_TRUE( solid.macro_block_ids( t ).empty() );
        }
    }

    /// The closest tetrahedron by brute force, the first on ties.
    std::pair< index_t, double > brute_closest(
        const orvane::TetrahedralSolid< 3 >& solid, const Point< 3 >& point )
    {
        // Starting from NO_ID and MAX_DOUBLE makes an empty solid give {NO_ID, MAX_DOUBLE}. The
        // strict comparison keeps the lowest index among equal distances: a point on a corner
        // shared by tetrahedra 2 and 5 gives 2.
        std::pair< index_t, double > best{ NO_ID, orvane::MAX_DOUBLE };
        for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // The distance call returns a tuple, and only its first element, the distance, is
            // compared.
            const auto distance = std::get< 0 >(
                orvane::point_tetrahedron_distance( point, solid.tetrahedron( t ) ) );
            if( distance < best.second )
            {
                best = { t, distance };
            }
        }
        return best;
    }

    TEST( BackgroundSolid, core_solid_is_moved_in )
    {
        auto source = orvane::test::grid_tetrahedral_solid( 2, 2, 1 );
        const auto id = source->id();
        // The counts and first tetrahedron are read before the move, because `source` is left
        // moved-from afterwards.
        const auto nb_vertices = source->nb_vertices();
        const auto nb_tetrahedra = source->nb_polyhedra();
        const auto first = source->polyhedron_vertices( 0 );
        const auto background = orvane::test::background_from( std::move( source ) );
        // background_from keeps the source alive only during construction:
        // check the moved-from state on a second solid.
        auto kept = orvane::test::grid_tetrahedral_solid( 1, 1, 1 );
        // Built from the solid directly, not through its base type, so the checks below expect
        // `kept` to be emptied.
        const BackgroundSolid other{ *kept };
        EXPECT_EQ( kept->nb_vertices(), 0u );
        EXPECT_EQ( kept->nb_polyhedra(), 0u );
        // One grid cell splits into six tetrahedra here.
        EXPECT_EQ( other.nb_polyhedra(), 6u );

        EXPECT_EQ( background->id(), id );
        EXPECT_EQ( background->nb_vertices(), nb_vertices );
        EXPECT_EQ( background->nb_polyhedra(), nb_tetrahedra );
        EXPECT_EQ( background->polyhedron_vertices( 0 ), first );
        // Only impl_name tells this implementation apart; the type name and extension stay those
        // of the generic tetrahedral solid.
        EXPECT_EQ( background->impl_name().get(), "BackgroundSolid" );
        EXPECT_EQ( background->type_name(),
            orvane::TetrahedralSolid< 3 >::type_name_static() );
        EXPECT_EQ( background->native_extension(), "oo_tso3d" );
        ASSERT_TRUE( background->are_edges_enabled() );
        ASSERT_TRUE( background->are_facets_enabled() );
        EXPECT_TRUE( orvane::test::is_valid_tetrahedral_solid( *background ) );
        expect_no_provenance( *background );
        // The macro block attribute must be assignable but not interpolable.
        const auto blocks =
            background->polyhedron_attribute_manager().find_attribute_base(
                "orvane_macro_block_id" );
        ASSERT_NE( blocks, nullptr );
        EXPECT_TRUE( blocks->properties().assignable );
        EXPECT_FALSE( blocks->properties().interpolable );
        // There are five provenance attributes: three on vertices and one each on edges and
        // facets. Each must exist and be neither assignable nor interpolable.
        for( const auto& [manager, name] :
            { std::pair{ &background->vertex_attribute_manager(), "init_vertex_id" },
                { &background->vertex_attribute_manager(), "init_edge_id" },
                { &background->vertex_attribute_manager(), "init_facet_id" },
                { &background->edges().edge_attribute_manager(), "init_edge_id" },
                { &background->facets().facet_attribute_manager(), "init_facet_id" } } )
        {
            const auto attribute = manager->find_attribute_base( name );
            // Streaming the name tells which attribute failed.
            ASSERT_NE( attribute, nullptr ) << name;
            EXPECT_FALSE( attribute->properties().assignable ) << name;
            EXPECT_FALSE( attribute->properties().interpolable ) << name;
        }
    }

    TEST( BackgroundSolid, solid_of_another_implementation_is_copied )
    {
        auto first = orvane::test::background_grid( 2, 1, 1 );
        // A provenance record is added before the copy so that the check below can see attributes
        // travel with it.
        BackgroundSolidBuilder builder{ *first };
        // Adds one record, which the checks below find in init_vertex_ids( 0 ).
        builder.add_init_vertex_id( orvane::uuid{}, 3, 0 );
        // Viewed as a tetrahedral solid of the "BackgroundSolid" implementation.
        const BackgroundSolid copy{
            static_cast< orvane::TetrahedralSolid< 3 >& >( *first ) };
        // `first` keeps its 12 tetrahedra, two cells of six. Going through the base-class
        // reference copies the solid instead of emptying it, unlike in the previous test.
        EXPECT_EQ( first->nb_polyhedra(), 12u );
        EXPECT_EQ( copy.nb_polyhedra(), 12u );
        EXPECT_EQ( copy.nb_vertices(), first->nb_vertices() );
        for( index_t t = 0; t < copy.nb_polyhedra(); t++ )
        {
            EXPECT_EQ( copy.polyhedron_vertices( t ), first->polyhedron_vertices( t ) );
        }
        // The attributes come with the copy.
        EXPECT_EQ( copy.init_vertex_ids( 0 ), first->init_vertex_ids( 0 ) );
        EXPECT_EQ( first->init_vertex_ids( 0 ).size(), 1u );
        EXPECT_TRUE( orvane::test::is_valid_tetrahedral_solid( copy ) );
    }

    TEST( BackgroundSolid, closest_element_answers_the_containing_or_nearest_tetrahedron )
    {
        const auto solid = orvane::test::background_grid( 3, 2, 2 );
        for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            // Each barycenter lies strictly inside its own tetrahedron, so the answer must be that
            // index at distance exactly 0.
            const auto [found, distance] =
                solid->closest_element( solid->polyhedron_barycenter( t ) );
            EXPECT_EQ( found, t );
            EXPECT_EQ( distance, 0. );
        }
        // These points lie outside the grid on several sides, plus the grid vertex (1, 1, 1),
        // which several tetrahedra share.
        for( const auto& point : { Point< 3 >{ { -1.5, 0.3, 0.7 } },
                 Point< 3 >{ { 4., 3., 3. } }, Point< 3 >{ { 1.2, -0.01, 5. } },
                 Point< 3 >{ { 1., 1., 1. } } } )
        {
            const auto [found, distance] = solid->closest_element( point );
            const auto expected = brute_closest( *solid, point );
            // On ties the index may differ from the brute-force one. The test therefore checks the
            // distance, and that the returned tetrahedron really lies at it.
            EXPECT_DOUBLE_EQ( distance, expected.second ) << point.string();
            ASSERT_NE( found, NO_ID );
            EXPECT_DOUBLE_EQ(
                std::get< 0 >( orvane::point_tetrahedron_distance(
                    point, solid->tetrahedron( found ) ) ),
                expected.second );
        }
    }

    // The search must answer exactly what a branch-and-bound search over
    // the solid's tree answers, ties included: points on shared corners,
    // edges and facets lie in several tetrahedra at once, and the element
    // found decides where later point locations start.
    void expect_branch_and_bound_answers(
        const BackgroundSolid& solid, const std::vector< Point< 3 > >& points )
    {
        // The tree and distance functor are built separately from the solid's own search, so that
        // they give an independent reference answer.
        const auto tree = orvane::create_aabb_tree( solid );
        const orvane::DistanceToTetrahedron< 3 > distance{ solid };
        for( const auto& point : points )
        {
            // The walk starts from the element of the closest leaf, using its distance as the
            // first bound.
            const auto seed = orvane::detail::closest_leaf_element( tree, point );
            const auto expected = orvane::detail::closest_element(
                tree, point, distance, seed, distance( point, seed ), 0. );
            // Comparing the whole pair makes the tie-break part of the contract, not just the
            // distance.
            EXPECT_EQ( solid.closest_element( point ), expected ) << point.string();
        }
    }

    std::vector< Point< 3 > > vertex_points( const BackgroundSolid& solid )
    {
        std::vector< Point< 3 > > points;
        for( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            points.push_back( solid.point( v ) );
        }
        return points;
    }

    TEST( BackgroundSolid, closest_element_matches_the_branch_and_bound_search_on_ties )
    {
        const auto solid = orvane::test::background_grid( 3, 2, 2 );
        // Vertices, edge midpoints and facet barycenters each lie in several tetrahedra, which
        // makes them the tie cases.
        auto points = vertex_points( *solid );
        for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            const auto vertices = solid->polyhedron_vertices( t );
            for( index_t a = 0; a < 4; a++ )
            {
                // With b above a, each of the six edges of a tetrahedron is taken once. Midpoints
                // of edges shared between tetrahedra repeat across the list, which is harmless.
                for( index_t b = a + 1; b < 4; b++ )
                {
                    points.push_back( ( solid->point( vertices[a] )
                                          + solid->point( vertices[b] ) )
                                      / 2. );
                }
                // The triangle { t, a } is local facet a of tetrahedron t.
                points.push_back( solid->triangle( { t, static_cast< orvane::local_index_t >( a ) } ).barycenter() );
            }
        }
        points.push_back( Point< 3 >{ { -1.5, 0.3, 0.7 } } );
        points.push_back( Point< 3 >{ { 4., 3., 3. } } );
        // These points sit just below the boundary and at a negative-zero origin, testing
        // near-boundary and signed-zero cases.
        points.push_back( Point< 3 >{ { 1.2, -1e-9, 1. } } );
        points.push_back( Point< 3 >{ { -0., -0., -0. } } );
        expect_branch_and_bound_answers( *solid, points );
    }

    // The same on a larger solid whose tetrahedra all differ in shape, so
    // that the tree is deeper and its boxes overlap irregularly: points
    // inside tetrahedra, at their corners and around the solid, where the
    // search must visit the tree in the order of the branch-and-bound
    // search to end on the same element.
    TEST( BackgroundSolid, closest_element_matches_the_branch_and_bound_search_on_a_jittered_solid )
    {
        const auto solid = orvane::test::background_from(
            orvane::test::jittered_grid_tetrahedral_solid( 6, 5, 4, 0.3, true ) );
        auto points = vertex_points( *solid );
        for( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            points.push_back( solid->polyhedron_barycenter( t ) );
        }
        // The fixed seed makes the 500 points the same on every run. The range from -2 to 8 covers
        // points both inside and around the 6 x 5 x 4 grid.
        std::mt19937 random{ 47 };
        std::uniform_real_distribution< double > coordinate{ -2., 8. };
        for( int i = 0; i < 500; i++ )
        {
            points.push_back(
                Point< 3 >{ { coordinate( random ), coordinate( random ), coordinate( random ) } } );
        }
        expect_branch_and_bound_answers( *solid, points );
    }

    TEST( BackgroundSolid, closest_element_of_an_empty_solid_is_none )
    {
        auto empty = orvane::test::create_tetrahedral_solid( {}, {} );
        const auto solid = orvane::test::background_from( std::move( empty ) );
        const auto [found, distance] = solid->closest_element( Point< 3 >{ { 1., 2., 3. } } );
        // An empty solid answers NO_ID with distance 0, not the MAX_DOUBLE that brute_closest
        // would give.
        EXPECT_EQ( found, NO_ID );
        EXPECT_EQ( distance, 0. );
        // A default solid, as the mesh factory makes it, answers the same.
        const BackgroundSolid unbuilt;
        EXPECT_EQ( unbuilt.closest_element( Point< 3 >{ { 0., 0., 0. } } ).first, NO_ID );
    }

    TEST( BackgroundSolid, search_is_a_snapshot_until_clean )
    {
        auto solid = orvane::test::background_grid( 2, 2, 2 );
        BackgroundSolidBuilder builder{ *solid };
        orvane::internal::BackgroundSolidModifier modifier{ *solid, builder };
        const auto nb_tetrahedra = solid->nb_polyhedra();
        const auto point = solid->polyhedron_barycenter( 5 );
        // Split tetrahedron 5 and an earlier one, so that cleaning renumbers.
        modifier.split_tetrahedron( 0, solid->polyhedron_barycenter( 0 ) );
        modifier.split_tetrahedron( 5, point + Point< 3 >{ { 0.01, 0., 0. } } );
        // Before clean, the search still answers with the old numbering, where the point lies in
        // tetrahedron 5.
        EXPECT_EQ( solid->closest_element( point ).first, 5u );

        // After clean, the search answers with the solid's new numbering.
        modifier.clean();
        EXPECT_EQ( solid->nb_polyhedra(), nb_tetrahedra + 6 );
        const auto [found, distance] = solid->closest_element( point );
        ASSERT_LT( found, solid->nb_polyhedra() );
        EXPECT_EQ( distance, 0. );
        EXPECT_EQ( std::get< 0 >( orvane::point_tetrahedron_distance(
                       point, solid->tetrahedron( found ) ) ),
            0. );
        // The tetrahedron found is one of the four parts of the old one.
        EXPECT_GE( found, nb_tetrahedra - 2 );
    }
    // A released search must answer none rather than read freed memory, and
    // a later rebuild must bring it back.
    TEST( BackgroundSolid, released_search_answers_none_until_rebuilt )
    {
        auto solid = orvane::test::background_grid( 2, 2, 2 );
        const auto point = solid->polyhedron_barycenter( 3 );
        // A temporary builder releases the search held by the solid itself.
        orvane::internal::ElementSearchBuilder< orvane::TetrahedralSolid< 3 > >{ *solid }
            .release_element_search();
        const auto [none, zero] = solid->closest_element( point );
        EXPECT_EQ( none, NO_ID );
        EXPECT_EQ( zero, 0. );

        BackgroundSolidBuilder builder{ *solid };
        orvane::internal::BackgroundSolidModifier modifier{ *solid, builder };
        modifier.clean();
        // A clean with no pending edits rebuilds the search: the barycenter of tetrahedron 3 again
        // maps to 3 at distance 0.
        EXPECT_EQ( solid->closest_element( point ), std::make_pair( index_t{ 3 }, 0. ) );
    }
} // namespace
