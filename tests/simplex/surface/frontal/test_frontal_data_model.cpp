/*
 * Tests the data model of the frontal remesher. It checks the side and height that a front entry
 * derives from the metric, the order in which entries leave the front, and FrontalQueue against
 * std::priority_queue pop for pop. It also checks that working attributes are removed when the
 * remesher is destroyed, and how output vertices are created, listed and carried across an edge
 * collapse. The fixtures build small flat grids and a remesher state that each test drives
 * directly.
 */
#include <cmath>
#include <cstdint>
#include <queue>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <tests/simplex/surface/frontal/frontal_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::internal;

    /// The standard priority queue of whole front entries.
    using StandardQueue = std::priority_queue< FrontalQueueElement< 2 >,
        std::vector< FrontalQueueElement< 2 > >,
        FrontalQueueOrder >;

    TEST( FrontalQueueElement, side_and_height_follow_the_metric )
    {
        struct Case
        {
            double size;
            double side;
            double height;
        };
        const double d = 2.;
        // Each case is an isosceles triangle on the base d, with height sqrt(side² − d²/4). For
        // side 9d/16 this gives sqrt(81 − 64)/16 · d = sqrt(17)/16 · d. Size 10d gives the same
        // side 2d as size 2d, and size 0 gives the flat side d/2.
        const std::vector< Case > cases{
            { 2 * d, 2 * d, std::sqrt( 15. ) / 2 * d },
            { 10 * d, 2 * d, std::sqrt( 15. ) / 2 * d },
            { d, d, std::sqrt( 3. ) / 2 * d },
            { d / 4, 9 * d / 16, std::sqrt( 17. ) / 16 * d },
            { 0., d / 2, 0. },
        };
        for( const auto& c : cases )
        {
            const auto [side, height] = frontal_side_and_height( d, c.size );
            EXPECT_NEAR( side, c.side, 1e-12 ) << c.size;
            EXPECT_NEAR( height, c.height, 1e-12 ) << c.size;
        }
        // The entry reads its points and the metric at the midpoint.
        test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 2, 1 ), {}, d };
        // The arguments are v0 = 0, v1 = 2, kind 0 and id 7. Vertices 0 and 2 of the 2 x 1 grid
        // are 2 apart, the same as the metric size d = 2, so this is the third case: height
        // sqrt(3)/2 · 2 = sqrt(3).
        const FrontalQueueElement< 3 > entry{ *fixture.surface.mesh, fixture.metric,
            0, 2, 0, 7 };
        EXPECT_DOUBLE_EQ( entry.length, 2. );
        EXPECT_DOUBLE_EQ( entry.size, d );
        EXPECT_NEAR( entry.height, std::sqrt( 3. ), 1e-12 );
        EXPECT_EQ( entry.id, 7u );
        // A new entry has no apex yet.
        EXPECT_EQ( entry.apex, NO_ID );
    }

    TEST( FrontalQueueElement, border_elements_come_first_then_shorter_ones )
    {
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 3, 1 ) };
        const auto& mesh = *fixture.surface.mesh;
        StandardQueue front;
        // Kind 0 entries leave before kind 1 entries, and within a kind the shorter one leaves
        // first. The expected ids are therefore 2, 1 (border lengths 2 and 3), then 0, 3 (inner
        // lengths 1 and 3.16).
        front.push( { mesh, fixture.metric, 0, 1, 1, 0 } ); // inner, length 1
        front.push( { mesh, fixture.metric, 0, 3, 0, 1 } ); // border, length 3
        front.push( { mesh, fixture.metric, 0, 2, 0, 2 } ); // border, length 2
        front.push( { mesh, fixture.metric, 0, 7, 1, 3 } ); // inner, length 3.16
        std::vector< index_t > order;
        while( !front.empty() )
        {
            order.push_back( front.top().id );
            front.pop();
        }
        EXPECT_EQ( order, ( std::vector< index_t >{ 2, 1, 0, 3 } ) );
    }

    TEST( FrontalQueue, pops_in_the_order_of_a_priority_queue_of_whole_entries )
    {
        // Many ties of kind and length among few distinct lengths, pushes
        // mixed with pops: the ids must come out in the very order of
        // std::priority_queue, whose tie order the remesh output depends on.
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 4, 4 ) };
        const auto& mesh = *fixture.surface.mesh;
        // The reference holds whole entries, and FrontalQueue is the queue under test. Both get
        // the same pushes and pops.
        StandardQueue reference;
        FrontalQueue< 2 > front;
        std::vector< index_t > expected;
        std::vector< index_t > popped;
        const auto pop_both = [&] {
            ASSERT_EQ( front.size(), reference.size() );
            expected.push_back( reference.top().id );
            popped.push_back( front.top().id );
            // The queue keeps only the ends, kind and id of an entry: what
            // it gives back must be the very entry pushed.
            const auto top = front.top();
            const auto& whole = reference.top();
            EXPECT_EQ( top.v0, whole.v0 );
            EXPECT_EQ( top.v1, whole.v1 );
            EXPECT_EQ( top.kind, whole.kind );
            EXPECT_TRUE( top.p0 == whole.p0 && top.p1 == whole.p1 );
            EXPECT_EQ( top.length, whole.length );
            EXPECT_EQ( top.size, whole.size );
            EXPECT_EQ( top.height, whole.height );
            EXPECT_EQ( top.apex, NO_ID );
            reference.pop();
            front.pop();
        };
        // A linear congruential step on a fixed uint32 state, wrapping modulo 2^32, makes the
        // sequence the same on every run.
        std::uint32_t seed = 12345;
        for( index_t id = 0; id < 400; id++ )
        {
            seed = seed * 1664525u + 1013904223u;
            // Ends 0 -> 1, 2, 5 or 6 of the 5 x 5 grid: lengths 1, 2, 1, 1.41.
            const index_t ends[4] = { 1, 2, 5, 6 };
            // Separate bit ranges of the state pick the end, the kind (0 for about one in five)
            // and whether to pop after the push (about one in three).
            const auto v1 = ends[( seed >> 8 ) % 4];
            const auto kind = ( seed >> 16 ) % 5 == 0 ? 0u : 1u;
            reference.push( { mesh, fixture.metric, 0, v1, kind, id } );
            // emplace builds the entry from the same arguments the reference gets, so both queues
            // order equal keys.
            front.emplace( mesh, fixture.metric, 0, v1, kind, id );
            if( ( seed >> 20 ) % 3 == 0 )
            {
                pop_both();
            }
        }
        // Draining what is left compares every pushed entry, not only those popped inside the
        // loop.
        while( !reference.empty() )
        {
            pop_both();
        }
        EXPECT_TRUE( front.empty() );
        EXPECT_EQ( popped, expected );
    }

    // Checks that neither working attribute of the frontal remesher is left on the mesh.
    template < index_t dimension >
    void expect_no_frontal_attribute( const TriangulatedSurface< dimension >& mesh )
    {
        EXPECT_FALSE(
            mesh.vertex_attribute_manager().attribute_exists( FRONTAL_VERTEX_INFO ) );
        EXPECT_FALSE(
            mesh.polygon_attribute_manager().attribute_exists( FRONTAL_EDGE_INFO ) );
    }

    TEST( FrontalRemesher, working_attributes_go_with_the_remesher_also_on_failure )
    {
        auto surface = test::flat_grid< 3 >( 2, 2 );
        const ConstantMetric< 3 > metric{ 1. };
        // Vertices 0 and 4 are fixed.
        const std::vector< index_t > fixed{ 0, 4 };
        {
            FrontalRemesher3D remesher{ *surface.mesh, *surface.builder, metric,
                fixed };
            remesher.state().prepare_macro_surface();
            remesher.state().create_macro_attributes();
            EXPECT_TRUE( surface.mesh->polygon_attribute_manager().attribute_exists(
                FRONTAL_EDGE_INFO ) );
        }
        // The scope above ended, which destroyed the remesher, so its attributes must be gone.
        expect_no_frontal_attribute( *surface.mesh );

        // element_vertices(3) asks for an element that does not exist and throws std::out_of_range
        // after the attributes were made. The attributes must still go while the exception unwinds
        // the remesher.
        const auto fail = [&] {
            FrontalRemesher3D remesher{ *surface.mesh, *surface.builder, metric,
                fixed };
            remesher.state().prepare_macro_surface();
            remesher.state().create_macro_attributes();
            (void) remesher.state().element_vertices( 3 );
        };
        EXPECT_THROW( fail(), std::out_of_range );
        expect_no_frontal_attribute( *surface.mesh );
    }

    TEST( FrontalRemesher, output_vertices_are_made_once_and_released_with_their_pairs )
    {
        // Vertices 8 and 0 are fixed, and prepare gives them outputs 0 and 1 in the order given.
        test::FrontalFixture< 2 > fixture{ test::flat_grid< 2 >( 2, 2 ), { 8, 0 } };
        fixture.prepare();
        auto& state = fixture.state();
        // A free vertex gets a new output on its first call and the same output on the second.
        // Fixed vertex 0 already holds output 1.
        EXPECT_EQ( state.output_vertex( 4, false ), 2u );
        EXPECT_EQ( state.output_vertex( 4, false ), 2u );
        EXPECT_EQ( state.output_vertex( 0, false ), 1u );
        const auto result = fixture.remesher->release_output();
        ASSERT_TRUE( result.mesh );
        EXPECT_EQ( result.mesh->nb_vertices(), 3u );
        // Each output lists its macro vertex and whether that vertex was fixed, in output order.
        EXPECT_EQ( result.created_vertices,
            ( std::vector< std::pair< index_t, bool > >{
                { 8, true }, { 0, true }, { 4, false } } ) );
        EXPECT_TRUE( result.holes.empty() );
    }

    TEST( FrontalRemesher, a_front_vertex_merged_by_a_collapse_keeps_its_output_vertex )
    {
        // A cut collapses the short edges it meets, also one between a front
        // vertex and a vertex that is no cut vertex: the merged vertex must
        // stand for the front vertex's output vertex, or the next triangle
        // at that corner would be made with no vertex.
        test::FrontalFixture< 3 > fixture{ test::flat_grid< 3 >( 2, 2 ), { 0, 2, 8, 6 } };
        fixture.prepare();
        auto& state = fixture.state();
        // The output of front vertex 4 is taken before the collapse.
        const auto output = state.output_vertex( 4, false );
        const auto& mesh = *fixture.surface.mesh;
        // Edge 4 → 5 joins the front vertex 4 and vertex 5, which is not fixed; only corners 0, 2,
        // 8 and 6 are fixed.
        const auto edge = mesh.polygon_edge_from_vertices( 4, 5 ).value();
        const auto collapse = state.modifier->collapse_edge( edge, mesh.point( 4 ) );
        const auto merged = collapse.new_vertex;
        // The collapse must yield a new id, so the checks below follow a real move.
        ASSERT_NE( merged, 4u );

        // updated_vertex maps the old id to the merged one, and the output record moves with it.
        EXPECT_EQ( state.updated_vertex( 4 ), merged );
        EXPECT_EQ( state.vertex_info->value( merged ), output );
        EXPECT_EQ( state.output_vertex( merged, false ), output );
        // Reading a vertex that kept its place changes nothing.
        EXPECT_EQ( state.updated_vertex( 1 ), 1u );
        EXPECT_EQ( state.vertex_info->value( 1 ), NO_ID );
    }
} // namespace
