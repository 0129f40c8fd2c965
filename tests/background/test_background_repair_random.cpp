#include <background/background_solid_optimization.hpp>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>

#include <tests/background/repair_fixtures.hpp>
#include <tests/support/solid_checks.hpp>
#include <tests/support/solid_modifier_checks.hpp>

namespace
{
    using orvane::index_t;
    using orvane::local_index_t;
    using orvane::MeshVertex;
    using orvane::Point;
    using orvane::Vector;
    using orvane::TetrahedralSolid;
    using orvane::TetrahedralSolidBuilder;

    constexpr index_t NB_CELLS = 3;

    bool is_star_positive( const TetrahedralSolid< 3 >& solid, index_t vertex )
    {
        for( const auto& around : solid.polyhedra_around_vertex( vertex ) )
        {
            if( orvane::tetrahedron_volume_sign( solid.tetrahedron( around.polyhedron_id ) )
                != orvane::SIDE::positive )
            {
                return false;
            }
        }
        return true;
    }

    bool is_interior( index_t vertex )
    {
        const auto n = NB_CELLS + 1;
        const std::array< index_t, 3 > ijk{ vertex % n, ( vertex / n ) % n, vertex / ( n * n ) };
        return std::all_of( ijk.begin(), ijk.end(),
            []( index_t c ) { return c > 0 && c < NB_CELLS; } );
    }

    /// Moves the vertex to the point unless a tetrahedron around it would
    /// not stay positive.
    bool try_move( TetrahedralSolid< 3 >& solid,
        TetrahedralSolidBuilder< 3 >& builder,
        index_t vertex,
        const Point< 3 >& point )
    {
        const auto old = solid.point( vertex );
        builder.set_point( vertex, point );
        if( is_star_positive( solid, vertex ) )
        {
            return true;
        }
        builder.set_point( vertex, old );
        return false;
    }

    Point< 3 > towards( const Point< 3 >& from, const Point< 3 >& to, double length )
    {
        auto direction = Vector< 3 >{ from, to };
        return from + direction.normalize() * length;
    }

    /// A jittered grid in which interior vertices are pushed within 1e-7 (or
    /// the given gaps) of a neighbour (needles), of an opposite facet
    /// (slivers and caps) or of an opposite edge (wedges).
    std::unique_ptr< TetrahedralSolid< 3 > > defective_grid(
        std::mt19937& random, double min_gap = 1e-9, double max_gap = 1e-7 )
    {
        auto solid = orvane::test::grid_tetrahedral_solid( NB_CELLS, NB_CELLS, NB_CELLS );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        std::uniform_real_distribution< double > jitter( -0.2, 0.2 );
        std::uniform_real_distribution< double > unit( 0.15, 0.85 );
        std::uniform_real_distribution< double > gap( min_gap, max_gap );
        for( index_t v = 0; v < solid->nb_vertices(); v++ )
        {
            if( is_interior( v ) )
            {
                const auto p = solid->point( v );
                try_move( *solid, *builder, v,
                    Point< 3 >{ { p.value( 0 ) + jitter( random ),
                        p.value( 1 ) + jitter( random ), p.value( 2 ) + jitter( random ) } } );
            }
        }
        std::vector< index_t > interior;
        for( index_t v = 0; v < solid->nb_vertices(); v++ )
        {
            if( is_interior( v ) )
            {
                interior.push_back( v );
            }
        }
        for( const auto vertex : interior )
        {
            for( int attempt = 0; attempt < 20; attempt++ )
            {
                const auto around = solid->polyhedra_around_vertex( vertex );
                const auto& chosen = around[random() % around.size()];
                const auto tetrahedron = solid->tetrahedron( chosen.polyhedron_id );
                const auto& corners = tetrahedron.vertices();
                const auto self = chosen.vertex_id;
                std::array< local_index_t, 3 > others{};
                local_index_t nb_others{ 0 };
                for( const local_index_t k : { 0, 1, 2, 3 } )
                {
                    if( k != self )
                    {
                        others[nb_others++] = k;
                    }
                }
                const auto& here = corners[self];
                Point< 3 > target;
                switch( random() % 3 )
                {
                case 0: {
                    // Needle: next to another vertex.
                    const auto& near = corners[others[random() % 3]];
                    target = towards( near, here, gap( random ) );
                    break;
                }
                case 1: {
                    // Wedge: next to an opposite edge.
                    const auto a = corners[others[0]];
                    const auto b = corners[others[1 + random() % 2]];
                    const auto t = unit( random );
                    const auto on_edge = a * ( 1 - t ) + b * t;
                    target = towards( on_edge, here, gap( random ) );
                    break;
                }
                default: {
                    // Sliver or cap: next to the opposite facet.
                    const auto s = unit( random );
                    const auto t = unit( random ) * ( 1 - s );
                    const auto on_facet = corners[others[0]] * ( 1 - s - t )
                                          + corners[others[1]] * s
                                          + corners[others[2]] * t;
                    target = towards( on_facet, here, gap( random ) );
                    break;
                }
                }
                if( try_move( *solid, *builder, vertex, target ) )
                {
                    break;
                }
            }
        }
        return solid;
    }

    /// The adjacency invariants of a solid under edition, flat tetrahedra
    /// allowed: mutual and complete adjacency, no triangle used by more
    /// than two tetrahedra, and the walks around every vertex and every
    /// edge reaching all of its tetrahedra.
    ::testing::AssertionResult has_valid_adjacency( const TetrahedralSolid< 3 >& solid )
    {
        orvane::test::SolidCheckOptions options;
        options.skip_inactive = true;
        options.check_orientation = false;
        options.check_edge_fans = true;
        auto problems = orvane::test::tetrahedral_solid_problems( solid, options );
        for( auto& problem : orvane::test::modified_solid_problems( solid ) )
        {
            if( problem.find( "is not positive" ) == std::string::npos )
            {
                problems.push_back( std::move( problem ) );
            }
        }
        if( problems.empty() )
        {
            return ::testing::AssertionSuccess();
        }
        auto result = ::testing::AssertionFailure();
        result << problems.size() << " problem(s):";
        for( std::size_t i = 0; i < std::min< std::size_t >( problems.size(), 10 ); i++ )
        {
            result << "\n  " << problems[i];
        }
        return result;
    }

    TEST( BackgroundRepairPasses, epsilon_pass_repairs_jittered_grids_with_defects )
    {
        const orvane::uuid input;
        for( const unsigned seed : { 11u, 29u, 101u, 257u, 1009u, 4099u } )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            std::mt19937 random{ seed };
            auto grid = defective_grid( random );
            ASSERT_TRUE( orvane::test::is_valid_tetrahedral_solid( *grid ) );
            // Tracked vertices stand for input vertices.
            orvane::internal::BackgroundSolidTrackedElements tracked;
            std::vector< Point< 3 > > tracked_points;
            for( int k = 0; k < 8; k++ )
            {
                const auto vertex = static_cast< index_t >( random() % grid->nb_vertices() );
                if( std::find( tracked.vertices.begin(), tracked.vertices.end(), vertex )
                    == tracked.vertices.end() )
                {
                    tracked.vertices.push_back( vertex );
                    tracked_points.push_back( grid->point( vertex ) );
                }
            }
            orvane::test::RepairedSolid repaired{
                orvane::test::background_from( std::move( grid ) ), tracked
            };
            auto& solid = *repaired.solid;
            for( const auto vertex : tracked.vertices )
            {
                repaired.builder->add_init_vertex_id( input, vertex, vertex );
            }
            std::size_t nb_defective{ 0 };
            for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                nb_defective += orvane::test::epsilon_defects( solid, t ).empty() ? 0 : 1;
            }
            ASSERT_GT( nb_defective, 10u );
            try
            {
                orvane::internal::optimize_epsilon_from( repaired.context, 0 );
            }
            catch( const orvane::OpenOrvaneException& error )
            {
                FAIL() << error.what();
            }
            for( const auto tetrahedron : repaired.active_tetrahedra() )
            {
                ASSERT_EQ( orvane::tetrahedron_volume_sign( solid.tetrahedron( tetrahedron ) ),
                    orvane::SIDE::positive )
                    << tetrahedron;
                EXPECT_TRUE( orvane::test::epsilon_defects( solid, tetrahedron ).empty() )
                    << tetrahedron;
            }
            for( std::size_t k = 0; k < tracked.vertices.size(); k++ )
            {
                const auto vertex = tracked.vertices[k];
                const auto now = repaired.modifier->updated_vertex( vertex );
                EXPECT_FALSE( solid.is_vertex_isolated( now ) ) << vertex;
                const auto& records = solid.init_vertex_ids( now );
                EXPECT_NE( std::find( records.begin(), records.end(),
                               MeshVertex{ input, vertex } ),
                    records.end() )
                    << vertex;
                EXPECT_LE( orvane::point_point_distance( solid.point( now ), tracked_points[k] ),
                    orvane::GLOBAL_EPSILON )
                    << vertex;
            }
            EXPECT_TRUE( orvane::test::is_valid_modified_solid( solid ) );
        }
    }

    /// Runs the epsilon pass on a defective grid per seed with gaps in
    /// [min_gap, max_gap], every vertex of it a tracked input vertex, so
    /// that no collapse may remove one. Defects that no admissible edit
    /// removes may remain, so the pass may end by throwing; either way it
    /// must not cycle (which grew the solid to 400 times its size) and must
    /// leave a valid adjacency. `completed( solid )` checks the solids on
    /// which the pass ended without throwing.
    template < typename Completed >
    void run_epsilon_pass_on_tracked_clusters( std::initializer_list< unsigned > seeds,
        double min_gap,
        double max_gap,
        const Completed& completed )
    {
        const orvane::uuid input;
        for( const auto seed : seeds )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            std::mt19937 random{ seed };
            auto grid = defective_grid( random, min_gap, max_gap );
            orvane::internal::BackgroundSolidTrackedElements tracked;
            for( index_t vertex = 0; vertex < grid->nb_vertices(); vertex++ )
            {
                tracked.vertices.push_back( vertex );
            }
            orvane::test::RepairedSolid repaired{
                orvane::test::background_from( std::move( grid ) ), tracked
            };
            auto& solid = *repaired.solid;
            for( const auto vertex : tracked.vertices )
            {
                repaired.builder->add_init_vertex_id( input, vertex, vertex );
            }
            const auto nb_before = solid.nb_polyhedra();
            bool ended{ true };
            try
            {
                orvane::internal::optimize_epsilon_from( repaired.context, 0 );
            }
            catch( const orvane::OpenOrvaneException& )
            {
                ended = false;
            }
            EXPECT_LT( solid.nb_polyhedra(), 10 * nb_before );
            EXPECT_TRUE( has_valid_adjacency( solid ) );
            if( ended )
            {
                completed( solid );
            }
        }
    }

    // Vertices just over 1e-6 from each other, all of them tracked input
    // vertices: no collapse may remove one, so the pass falls back on
    // splitting edges and facets at vertices. The merge after each split
    // joins the vertex to the split element's neighbours and can give back
    // an edge split before: the pass must not redo such splits, which grew
    // the solid until the step limit. Nor may two swaps of border edges
    // give each other's edge back: on a flat border, the swap of an edge
    // with a vertex near it removes that edge and tracks it, and the swap
    // of the new edge's neighbour joins the open ring's ends by the tracked
    // edge again (seed 47: 16,200 swaps, the tetrahedron table 200 times its size).
    TEST( BackgroundRepairPasses, epsilon_pass_does_not_cycle_in_clusters_of_tracked_vertices )
    {
        run_epsilon_pass_on_tracked_clusters( { 3u, 17u, 47u, 71u, 211u, 977u, 3001u }, 1.05e-6,
            1.6e-6, []( const orvane::internal::BackgroundSolid& solid ) {
                EXPECT_TRUE( orvane::test::is_valid_modified_solid( solid ) );
            } );
    }

    // Clusters of tracked vertices closer than 1e-6: no collapse may remove
    // a vertex, so the pass splits edges and facets at vertices, joins edges
    // and collapses short edges whatever it costs. In such a cluster the
    // vertex merged after a split, or the two ends of a short edge, may
    // already be joined to a third vertex by separate edges: merging them
    // would leave two fans of tetrahedra around one edge, or a triangle
    // shared by three tetrahedra, which later walks around edges cannot
    // cross. Such edits must be refused and the solid must stay sound, the
    // pass ending either way.
    TEST( BackgroundRepairPasses, epsilon_pass_keeps_adjacency_in_clusters_below_tolerance )
    {
        run_epsilon_pass_on_tracked_clusters( { 3u, 17u, 71u, 211u, 977u, 3001u, 5003u, 7919u },
            2e-7, 9e-7, []( const orvane::internal::BackgroundSolid& ) {} );
    }

    // Each split at a vertex and each join of two edges that the epsilon
    // pass may make, applied on its own to a fresh cluster: the merge that
    // ends it must leave the solid sound, or be refused and undone.
    TEST( BackgroundSolidEditContext, splits_and_joins_in_clusters_keep_adjacency )
    {
        using Problem = orvane::internal::InternalDistanceProblem;
        for( const unsigned seed : { 3u, 17u, 71u, 211u } )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            const auto fresh = [seed] {
                std::mt19937 random{ seed };
                return orvane::test::RepairedSolid{ orvane::test::background_from(
                    defective_grid( random, 2e-7, 9e-7 ) ) };
            };
            const auto nb_tetrahedra = fresh().solid->nb_polyhedra();
            for( index_t tetrahedron = 0; tetrahedron < nb_tetrahedra; tetrahedron++ )
            {
                const auto problems =
                    orvane::test::epsilon_defects( *fresh().solid, tetrahedron );
                for( std::size_t k = 0; k < problems.size(); k++ )
                {
                    const auto& problem = problems[k];
                    auto repaired = fresh();
                    auto& solid = *repaired.solid;
                    auto& edits = *repaired.context;
                    const auto vertex = [&]( local_index_t local ) {
                        return solid.polyhedron_vertex( { tetrahedron, local } );
                    };
                    if( problem.kind == Problem::VERTEX_NEAR_EDGE )
                    {
                        edits.split_edge_at_vertex(
                            orvane::internal::tetrahedron_facet_edge(
                                tetrahedron, problem.edge[0], problem.edge[1] ),
                            vertex( problem.vertex ) );
                    }
                    else if( problem.kind == Problem::VERTEX_NEAR_FACET )
                    {
                        edits.split_facet_at_vertex(
                            { tetrahedron, problem.vertex }, vertex( problem.vertex ) );
                    }
                    else if( problem.kind == Problem::EDGE_NEAR_EDGE )
                    {
                        std::array< local_index_t, 2 > second{};
                        local_index_t nb_second{ 0 };
                        for( const local_index_t v : { 0, 1, 2, 3 } )
                        {
                            if( v != problem.edge[0] && v != problem.edge[1] )
                            {
                                second[nb_second++] = v;
                            }
                        }
                        edits.join_edges( { vertex( problem.edge[0] ), vertex( problem.edge[1] ) },
                            { vertex( second[0] ), vertex( second[1] ) }, problem.point );
                    }
                    else
                    {
                        continue;
                    }
                    EXPECT_TRUE( has_valid_adjacency( solid ) )
                        << "tetrahedron " << tetrahedron << ", problem " << k << " of kind "
                        << problem.kind;
                }
            }
        }
    }

    /// Three tetrahedra around the edge (p, q), which pierces the needle
    /// triangle (a, b, x): a and b lie 5e-7 apart, and x is joined to both
    /// without a tetrahedron holding a, b and x. Collapsing (a, b) would
    /// turn the two tetrahedra of x into twins.
    std::unique_ptr< TetrahedralSolid< 3 > > pierced_needle()
    {
        const std::vector< Point< 3 > > points{ Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 1, -2.5e-7, 0 } },
            Point< 3 >{ { 1, 2.5e-7, 0 } }, Point< 3 >{ { -1, 0, 0 } } };
        std::vector< std::array< index_t, 4 > > tetrahedra{ { 0, 1, 2, 3 }, { 0, 1, 3, 4 },
            { 0, 1, 4, 2 } };
        for( auto& tetrahedron : tetrahedra )
        {
            const orvane::Tetrahedron geometry{ points[tetrahedron[0]],
                points[tetrahedron[1]], points[tetrahedron[2]], points[tetrahedron[3]] };
            if( orvane::tetrahedron_volume_sign( geometry ) != orvane::SIDE::positive )
            {
                std::swap( tetrahedron[0], tetrahedron[1] );
            }
        }
        return orvane::test::create_tetrahedral_solid( points, tetrahedra );
    }

    TEST( BackgroundRepairPasses, collapse_that_glues_tetrahedra_is_detected )
    {
        auto needle = orvane::test::background_from( pierced_needle() );
        ASSERT_TRUE( orvane::test::is_valid_tetrahedral_solid( *needle ) );
        EXPECT_TRUE( orvane::internal::collapse_glues_without_adjacency( *needle, { 2, 3 } ) );
        EXPECT_TRUE( orvane::internal::collapse_glues_without_adjacency( *needle, { 3, 2 } ) );
        // Where the link condition holds, nothing is glued: every edge of a
        // grid, seen both ways.
        const auto grid = orvane::test::grid_tetrahedral_solid( 2, 2, 2 );
        for( index_t tetrahedron = 0; tetrahedron < grid->nb_polyhedra(); tetrahedron++ )
        {
            for( const auto& [from, to] : orvane::internal::TETRAHEDRON_EDGES )
            {
                const auto edge =
                    orvane::internal::tetrahedron_facet_edge( tetrahedron, from, to );
                const auto ends = grid->polyhedron_facet_edge_vertices( edge );
                if( !orvane::detail::collapse_edge_breaks_topology( *grid, edge ) )
                {
                    EXPECT_FALSE(
                        orvane::internal::collapse_glues_without_adjacency( *grid, ends ) )
                        << ends[0] << " " << ends[1];
                }
            }
        }
    }
} // namespace
