/*
 * Tests the geometric finders that report internal distance problems of a single tetrahedron:
 * short edges, vertices near edges, vertices near facets and edges near edges. They also cover the
 * quick clear test, the distance quality, orientation classification and the adjacency finders on
 * a tetrahedral solid. Tetrahedra are built from four coordinate triples, and vertex i of the
 * triple list is local vertex i in every expected problem. all_problems runs the four geometric
 * finders into one shared list, so results pile up in the order the finders run.
 */
#include <background/internal_distance_problem.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/geometry/distance.hpp>

#include <tests/support/solid_fixtures.hpp>

namespace
{
    using orvane::Point;
    using orvane::Tetrahedron;
    using orvane::internal::InternalDistanceProblem;
    using orvane::internal::InternalDistanceProblems;
    using orvane::internal::TetrahedronClass;
    using Edge = std::array< orvane::local_index_t, 2 >;

    // Default threshold; the first case shows that a distance exactly equal to it is still
    // reported, so the comparison includes equality.
    constexpr double EPSILON = 1e-6;
    // Used as a threshold that every non-degenerate pair falls under, so an empty result can only
    // mean the pair was skipped.
    constexpr double LARGEST = std::numeric_limits< double >::max();

    // Vertex order is kept, which fixes the local indices and the orientation that
    // classify_tetrahedron sees.
    Tetrahedron tetrahedron( std::array< std::array< double, 3 >, 4 > points )
    {
        return { Point< 3 >{ points[0] }, Point< 3 >{ points[1] },
            Point< 3 >{ points[2] }, Point< 3 >{ points[3] } };
    }

    // Alternate corners of the cube [-1,1]^3: every edge is sqrt(8) long, and opposite edges such
    // as (0,1) and (2,3) have midpoints (0,1,0) and (0,-1,0), 2 apart.
    const Tetrahedron regular = tetrahedron( { { { 1., 1., 1. }, { -1., 1., -1. },
        { 1., -1., -1. }, { -1., -1., 1. } } } );

    /// Every finder with the threshold, in the epsilon pass's order.
    InternalDistanceProblems all_problems( const Tetrahedron& t, double threshold )
    {
        // Each finder appends without clearing, so the list holds short edges, then vertex-edge,
        // vertex-facet and edge-edge problems in that order.
        InternalDistanceProblems problems;
        orvane::internal::find_short_edges( t, threshold, problems );
        orvane::internal::find_vertices_near_edges( t, threshold, problems );
        orvane::internal::find_vertices_near_facets( t, threshold, problems );
        orvane::internal::find_edges_near_edges( t, threshold, problems );
        return problems;
    }

    TEST( InternalDistanceProblem, regular_tetrahedron_has_no_problem )
    {
        EXPECT_TRUE( all_problems( regular, EPSILON ).empty() );
        // Still empty at threshold 1, because the smallest distance in the regular tetrahedron is
        // the opposite-edge gap of 2.
        EXPECT_TRUE( all_problems( regular, 1. ).empty() );
        // Its smallest height is 4 / sqrt(3), its opposite edges 2 apart.
        EXPECT_NEAR( orvane::internal::internal_distance_quality( regular ), 2., 1e-12 );
        EXPECT_EQ( orvane::internal::classify_tetrahedron( regular ),
            TetrahedronClass::positive );
    }

    TEST( InternalDistanceProblem, finders_report_in_table_order_at_the_threshold )
    {
        // kind picks the finder to run. edges and vertices hold the expected value per reported
        // problem, and a list left empty is not checked.
        struct Case
        {
            const char* name;
            Tetrahedron geometry;
            std::int32_t kind;
            std::vector< Edge > edges;
            std::vector< orvane::local_index_t > vertices;
        };
        // Each geometry is built so that only the targeted distance is 1e-7 or 1e-6. Examples are
        // vertex 2 at height 1e-7 over edge (0,1), or vertex 3 at 1e-7 above facet (0,1,2).
        const std::vector< Case > cases{
            // An edge exactly 1e-6 long counts.
            { "edge of 1e-6", tetrahedron( { { { 0., 0., 0. }, { EPSILON, 0., 0. },
                                  { 0., 1., 0. }, { 0., 0., 1. } } } ),
                InternalDistanceProblem::SHORT_EDGE, { { 0, 1 } }, {} },
            { "two short edges", tetrahedron( { { { 0., 0., 0. }, { 1e-7, 0., 0. },
                                     { 0., 1., 0. }, { 0., 1., 1e-7 } } } ),
                InternalDistanceProblem::SHORT_EDGE, { { 0, 1 }, { 2, 3 } }, {} },
            { "vertex on an edge's middle", tetrahedron( { { { 0., 0., 0. }, { 2., 0., 0. },
                                                { 1., 1e-7, 0. }, { 0., 0., 1. } } } ),
                InternalDistanceProblem::VERTEX_NEAR_EDGE, { { 0, 1 } }, { 2 } },
            { "vertex on a facet", tetrahedron( { { { 0., 0., 0. }, { 2., 0., 0. },
                                       { 0., 2., 0. }, { 0.5, 0.5, 1e-7 } } } ),
                InternalDistanceProblem::VERTEX_NEAR_FACET, {}, { 3 } },
            { "crossing opposite edges", tetrahedron( { { { -1., 0., 0. }, { 1., 0., 0. },
                                             { 0., -1., 1e-7 }, { 0., 1., 1e-7 } } } ),
                InternalDistanceProblem::EDGE_NEAR_EDGE, { { 0, 1 } }, {} },
        };
        for( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            InternalDistanceProblems problems;
            const auto threshold = EPSILON;
            bool found{ false };
            // Any kind other than the three listed falls to the edge-edge finder, which is what
            // the last case relies on.
            switch( test.kind )
            {
            case InternalDistanceProblem::SHORT_EDGE:
                found = orvane::internal::find_short_edges( test.geometry, threshold, problems );
                break;
            case InternalDistanceProblem::VERTEX_NEAR_EDGE:
                found = orvane::internal::find_vertices_near_edges(
                    test.geometry, threshold, problems );
                break;
            case InternalDistanceProblem::VERTEX_NEAR_FACET:
                found = orvane::internal::find_vertices_near_facets(
                    test.geometry, threshold, problems );
                break;
            default:
                found = orvane::internal::find_edges_near_edges(
                    test.geometry, threshold, problems );
            }
            // A finder returns true only when it appended at least one problem.
            ASSERT_TRUE( found );
            // Vertex-near-edge cases fill both lists with one entry each, so the longer list gives
            // the problem count.
            const auto nb = std::max( test.edges.size(), test.vertices.size() );
            ASSERT_EQ( problems.size(), nb );
            for( std::size_t p = 0; p < nb; p++ )
            {
                EXPECT_EQ( problems[p].kind, test.kind );
                // Reported distances never exceed the threshold; equality is allowed, as in the
                // 1e-6 edge case.
                EXPECT_LE( problems[p].distance, threshold );
                if( !test.edges.empty() )
                {
                    EXPECT_EQ( problems[p].edge, test.edges[p] );
                }
                if( !test.vertices.empty() )
                {
                    EXPECT_EQ( problems[p].vertex, test.vertices[p] );
                }
            }
        }
    }

    /// The quick test may only say "clear" where every finder finds
    /// nothing: random tetrahedra squeezed along random directions give
    /// slivers, needles, caps and wedges at every scale around the
    /// thresholds.
    TEST( InternalDistanceProblem, clear_only_where_no_finder_finds_a_problem )
    {
        EXPECT_TRUE( orvane::internal::is_clear_of_distance_problems( regular, EPSILON ) );
        EXPECT_TRUE( orvane::internal::is_clear_of_distance_problems( regular, 0.5 ) );
        // No finder reports anything at 1.5, since the smallest distance is 2, yet the quick test
        // does not answer clear. It may be stricter than the finders, so the loop below only
        // checks that clear implies no problems.
        EXPECT_FALSE( orvane::internal::is_clear_of_distance_problems( regular, 1.5 ) );
        // Fixed seed, so any failure reported with its trial number repeats on every run.
        std::mt19937 random{ 17 };
        std::uniform_real_distribution< double > coordinate{ -1., 1. };
        // Exponents 0 to 8 give squeeze factors from 1 down to 1e-8.
        std::uniform_int_distribution< int > exponent{ 0, 8 };
        int nb_clear{ 0 };
        int nb_with_problems{ 0 };
        for( int trial = 0; trial < 20000; trial++ )
        {
            std::array< std::array< double, 3 >, 4 > points;
            for( auto& point : points )
            {
                for( auto& value : point )
                {
                    value = coordinate( random );
                }
            }
            // Squeeze one or two axes by a power of ten, so that some
            // distances fall near the thresholds.
            const auto first_axis = trial % 3;
            // first_axis cycles through x, y, z with the trial number, so each axis gets squeezed.
            const auto squeeze = std::pow( 10., -exponent( random ) );
            for( auto& point : points )
            {
                point[first_axis] *= squeeze;
                if( trial % 2 == 0 )
                {
                    // exponent / 2 is integer division, so the second axis is squeezed by 1 down
                    // to 1e-4; for example 7 gives -3 and a factor of 1e-3.
                    point[( first_axis + 1 ) % 3] *= std::pow( 10., -exponent( random ) / 2 );
                }
            }
            const auto t = tetrahedron( points );
            // Three thresholds per tetrahedron give 60000 checks in all.
            for( const double threshold : { EPSILON, 1e-4, 1e-2 } )
            {
                const auto problems = all_problems( t, threshold );
                nb_with_problems += problems.empty() ? 0 : 1;
                // Only one direction is checked: a clear answer must match an empty finder result,
                // while a non-clear answer with no problems is accepted.
                if( orvane::internal::is_clear_of_distance_problems( t, threshold ) )
                {
                    nb_clear++;
                    EXPECT_TRUE( problems.empty() )
                        << "trial " << trial << " threshold " << threshold;
                }
            }
        }
        // Both answers occur often enough for the check to mean something.
        EXPECT_GT( nb_clear, 1000 );
        EXPECT_GT( nb_with_problems, 1000 );
    }

    TEST( InternalDistanceProblem, edge_near_edge_gives_the_closest_point_of_the_second_edge )
    {
        // Edge (0,1) lies on the x axis, and edge (2,3) runs along y at x = 0.5, lifted 1e-7 in z,
        // so the closest pair of points is 1e-7 apart.
        const auto crossing = tetrahedron(
            { { { -1., 0., 0. }, { 1., 0., 0. }, { 0.5, -1., 1e-7 }, { 0.5, 1., 1e-7 } } } );
        InternalDistanceProblems problems;
        ASSERT_TRUE( orvane::internal::find_edges_near_edges( crossing, EPSILON, problems ) );
        ASSERT_EQ( problems.size(), 1u );
        EXPECT_NEAR( problems[0].distance, 1e-7, 1e-15 );
        // The point reported is the closest point on edge (2,3), not on edge (0,1), which would be
        // (0.5, 0, 0).
        EXPECT_EQ( problems[0].point, ( Point< 3 >{ { 0.5, 0., 1e-7 } } ) );
    }

    TEST( InternalDistanceProblem, degenerate_edges_are_left_out_of_edge_distances )
    {
        // Vertices 0, 1 and 2 within 1e-7: every opposite pair holds a
        // degenerate edge.
        const auto needle = tetrahedron(
            { { { 0., 0., 0. }, { 1e-7, 0., 0. }, { 0., 1e-7, 0. }, { 0., 0., 1. } } } );
        InternalDistanceProblems problems;
        // Opposite pairs (0,1)-(2,3), (0,2)-(1,3) and (0,3)-(1,2) each contain an edge at most
        // sqrt(2)*1e-7 long. Even with the largest threshold nothing is reported, so degenerate
        // edges are skipped rather than measured.
        EXPECT_FALSE( orvane::internal::find_edges_near_edges( needle, LARGEST, problems ) );
        EXPECT_TRUE( problems.empty() );
        // The quality is then the smallest vertex-to-facet distance: vertex
        // 0 to facet (1, 2, 3).
        const auto expected = std::get< 0 >( orvane::point_triangle_distance(
            Point< 3 >{ { 0., 0., 0. } },
            orvane::Triangle< 3 >{ Point< 3 >{ { 1e-7, 0., 0. } },
                Point< 3 >{ { 0., 1e-7, 0. } }, Point< 3 >{ { 0., 0., 1. } } } ) );
        // With edge-edge distances left out, the quality falls back to vertex-facet distances, and
        // vertex 0 to facet (1,2,3) is the smallest.
        EXPECT_DOUBLE_EQ( orvane::internal::internal_distance_quality( needle ), expected );
    }

    TEST( InternalDistanceProblem, tetrahedra_are_classified_and_flat_ones_counted )
    {
        // The fourth vertex sits 1e-7 below the base plane: negative orientation, but thin enough
        // to count as flat rather than inverted.
        const auto flat = tetrahedron(
            { { { 0., 0., 0. }, { 1., 0., 0. }, { 0., 1., 0. }, { 0.2, 0.2, -1e-7 } } } );
        // Same base with the apex 0.5 below it, which gives a clearly negative orientation.
        const auto inverted = tetrahedron(
            { { { 0., 0., 0. }, { 1., 0., 0. }, { 0., 1., 0. }, { 0.2, 0.2, -0.5 } } } );
        EXPECT_EQ( orvane::internal::classify_tetrahedron( flat ), TetrahedronClass::flat );
        EXPECT_EQ(
            orvane::internal::classify_tetrahedron( inverted ), TetrahedronClass::inverted );
        const std::vector< Tetrahedron > some_flat{ regular, flat, flat };
        EXPECT_EQ( orvane::internal::count_flat_tetrahedra( some_flat ), 2u );
        const std::vector< Tetrahedron > with_inverted{ flat, inverted, regular };
        // One inverted tetrahedron makes the count empty (no value) instead of a number, even
        // though a flat one is also present.
        EXPECT_FALSE( orvane::internal::count_flat_tetrahedra( with_inverted ).has_value() );
        // An empty list gives zero, not an empty result.
        EXPECT_EQ( orvane::internal::count_flat_tetrahedra( {} ), 0u );
    }

    TEST( InternalDistanceProblem, glued_facets_are_found_by_adjacency )
    {
        // Tetrahedron 0 whose three facets through vertex 0 all face
        // tetrahedron 1 (a fold that cutting can leave behind).
        auto solid = orvane::test::create_tetrahedral_solid(
            { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 0., 0. } },
                Point< 3 >{ { 0., 1., 0. } }, Point< 3 >{ { 0., 0., 1. } },
                Point< 3 >{ { 1., 1., 1. } } },
            { { 0, 1, 2, 3 }, { 4, 1, 3, 2 } }, false );
        auto builder = orvane::TetrahedralSolidBuilder< 3 >::create( *solid );
        // Local facets 1, 2 and 3 are the three facets through vertex 0, and all are pointed at
        // tetrahedron 1.
        for( const orvane::local_index_t f : { 1, 2, 3 } )
        {
            builder->set_polyhedron_adjacent( { 0, f }, 1 );
        }
        InternalDistanceProblems problems;
        // Vertex 0 has all three of its facets facing one neighbour, which gives exactly one
        // triple-adjacency problem at vertex 0.
        ASSERT_TRUE( orvane::internal::find_vertex_triple_adjacencies( *solid, 0, problems ) );
        ASSERT_EQ( problems.size(), 1u );
        EXPECT_EQ( problems[0].kind, InternalDistanceProblem::VERTEX_TRIPLE_ADJACENCY );
        EXPECT_EQ( problems[0].vertex, 0 );
        problems.clear();
        // Each edge (0,1), (0,2), (0,3) lies on two facets that both face tetrahedron 1. That
        // gives three double-adjacency problems, reported in edge order with distance 0.
        ASSERT_TRUE( orvane::internal::find_edge_double_adjacencies( *solid, 0, problems ) );
        ASSERT_EQ( problems.size(), 3u );
        for( std::size_t p = 0; p < 3; p++ )
        {
            EXPECT_EQ( problems[p].kind, InternalDistanceProblem::EDGE_DOUBLE_ADJACENCY );
            EXPECT_EQ( problems[p].edge, ( Edge{ 0, static_cast< orvane::local_index_t >( p + 1 ) } ) );
            EXPECT_EQ( problems[p].distance, 0. );
        }
        // Tetrahedron 1 has no adjacency: nothing.
        problems.clear();
        // Tetrahedron 1 was never given adjacencies, so both finders return false.
        EXPECT_FALSE( orvane::internal::find_vertex_triple_adjacencies( *solid, 1, problems ) );
        EXPECT_FALSE( orvane::internal::find_edge_double_adjacencies( *solid, 1, problems ) );
    }
} // namespace
