/*
 * Checks that an InnerBoxTree3D, built from a box count and a per-element box callback, matches an
 * AABBTree3D built from the same boxes in element order, overall bounding box and every inner
 * node's box. Each size is built under task arenas of one and eight threads. A box with an
 * infinite coordinate must make construction throw. The helpers make lattice boxes and walk the
 * full tree's nodes with an explicit stack.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/inner_box_tree.hpp>

namespace
{
    using orvane::index_t;
    using P3 = orvane::Point3D;
    using Box = orvane::BoundingBox3D;
    using Tree = orvane::AABBTree3D;

    Box make_box( const P3& min, const P3& max )
    {
        Box box;
        // Adding both corners makes the box span them, whatever their order.
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    /// Boxes on a coarse lattice: many equal centres and boxes, so that the
    /// index tie-break decides much of the order.
    std::vector< Box > lattice_boxes( index_t nb, unsigned seed )
    {
        std::mt19937 random{ seed };
        std::uniform_int_distribution< int > cell{ 0, 9 };
        std::vector< Box > boxes;
        for( index_t i = 0; i < nb; i++ )
        {
            // x and z are integers in 0..9 and y is a multiple of 0.5 in 0..4.5, so centres repeat
            // often.
            const P3 min{ { double( cell( random ) ), 0.5 * cell( random ),
                double( cell( random ) ) } };
            // The box is always flat in z, and also flat in y when i % 3 is 0; for example, i = 4
            // gives a y extent of 1.
            boxes.push_back( make_box(
                min, P3{ { min.value( 0 ) + 1, min.value( 1 ) + ( i % 3 ), min.value( 2 ) } } ) );
        }
        return boxes;
    }

    /// Checks, node by node, that the inner boxes and the leaf order are
    /// the AABBTree's.
    void expect_same_layout( const orvane::InnerBoxTree3D& inner, const Tree& full )
    {
        ASSERT_EQ( inner.nb_bboxes(), full.nb_bboxes() );
        for( index_t p = 0; p < full.nb_bboxes(); p++ )
        {
            ASSERT_EQ( inner.element_at( p ), full.element_at( p ) ) << "position " << p;
        }
        EXPECT_EQ( inner.bounding_box().min(), full.bounding_box().min() );
        EXPECT_EQ( inner.bounding_box().max(), full.bounding_box().max() );
        // Each entry holds a node and its range [begin, end) of element positions; inner boxes are
        // looked up by that range, not by node.
        std::vector< std::tuple< index_t, index_t, index_t > > stack;
        if( full.nb_bboxes() > 0 )
        {
            stack.emplace_back( Tree::ROOT, 0, full.nb_bboxes() );
        }
        while( !stack.empty() )
        {
            const auto [node, begin, end] = stack.back();
            stack.pop_back();
            // Leaves carry no inner box, so only the order check above covers them.
            if( Tree::is_leaf( begin, end ) )
            {
                continue;
            }
            const auto& box = inner.inner_box( begin, end );
            ASSERT_EQ( box.min(), full.node_box( node ).min() ) << begin << " " << end;
            ASSERT_EQ( box.max(), full.node_box( node ).max() ) << begin << " " << end;
            const auto m = Tree::middle( begin, end );
            stack.emplace_back( Tree::first_child( node ), begin, m );
            // The second child's index depends on the range split, so it is computed from begin
            // and m.
            stack.emplace_back( Tree::second_child( node, begin, m ), m, end );
        }
    }
} // namespace

TEST( InnerBoxTree, HasTheLayoutAndInnerBoxesOfTheFullTree )
{
    // Sizes around the smallest trees, a root that is a leaf, odd splits,
    // and one large enough to be built over the pool.
    for( const index_t nb : { 0u, 1u, 2u, 3u, 5u, 64u, 65u, 20000u } )
    {
        // Seeding with nb + 3 gives each size its own boxes.
        const auto boxes = lattice_boxes( nb, nb + 3 );
        const auto box_of = [&boxes]( index_t element ) { return boxes[element]; };
        for( const int nb_threads : { 1, 8 } )
        {
            SCOPED_TRACE( std::to_string( nb ) + " boxes, " + std::to_string( nb_threads )
                          + " threads" );
            tbb::task_arena arena{ nb_threads };
            Tree full;
            orvane::InnerBoxTree3D inner;
            // Both trees are built inside the arena, so eight threads may build the large case in
            // parallel.
            arena.execute( [&] {
                full = Tree{ boxes };
                inner = orvane::InnerBoxTree3D{ nb, box_of };
            } );
            expect_same_layout( inner, full );
        }
    }
    const orvane::InnerBoxTree3D empty;
    EXPECT_EQ( empty.nb_bboxes(), 0u );
    EXPECT_TRUE( empty.bounding_box().empty() );
}

TEST( InnerBoxTree, NonFiniteBoxesAreRefused )
{
    for( const index_t nb : { 1u, 9u, 5000u } )
    {
        auto boxes = lattice_boxes( nb, 7 );
        // With nb = 1 the middle box is box 0, the only one.
        boxes[nb / 2] = make_box(
            P3{}, P3{ { 1, std::numeric_limits< double >::infinity(), 1 } } );
        EXPECT_THROW( ( orvane::InnerBoxTree3D{
                          nb, [&boxes]( index_t element ) { return boxes[element]; } } ),
            orvane::OpenOrvaneException )
            << nb;
    }
}
