/*
 * Checks a one-pointer list container against std::vector. The tests cover several things: empty
 * lists hold no block; appends and erasures keep order, including appends of the list's own values
 * while it is full; copies, assignments and moves stay independent; and lists work as per-element
 * values of a VariableAttribute through permutation, value assignment, deletion, undo and
 * duplication. The last test shows that a list of one index_t keeps it inside the object's own
 * word. It also runs 2000 seeded random edits over four lists and checks each against a vector.
 */
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/compact_list.hpp>
#include <openorvane/basic/mapping.hpp>
#include <openorvane/basic/variable_attribute.hpp>

namespace
{
    using orvane::AttributeManager;
    using orvane::CompactList;
    using orvane::index_t;
    using orvane::MeshPolygon;
    using orvane::uuid;
    using orvane::VariableAttribute;
    using Records = CompactList< MeshPolygon >;
    using Indices = CompactList< index_t >;

    // Copies the values into a vector so attribute values can be compared with brace-built
    // vectors.
    std::vector< MeshPolygon > as_vector( const Records& list )
    {
        return { list.begin(), list.end() };
    }

    // An empty list is one null pointer: no block, whatever emptied it.
    TEST( CompactList, empty_lists_own_no_memory )
    {
        // The object is exactly one pointer wide, which leaves no room for a size or capacity
        // beside the pointer.
        static_assert( sizeof( Records ) == sizeof( void* ) );
        const uuid mesh;
        Records list;
        EXPECT_TRUE( list.empty() );
        EXPECT_EQ( list.capacity(), 0u );
        EXPECT_EQ( list.begin(), list.end() );

        list.push_back( { mesh, 1 } );
        list.push_back( { mesh, 2 } );
        // Emptying by range erase, single erase (46) and clear (50) must each bring capacity back
        // to 0, giving the block up.
        list.erase( list.begin(), list.end() );
        EXPECT_TRUE( list.empty() );
        EXPECT_EQ( list.capacity(), 0u );

        list.push_back( { mesh, 3 } );
        list.erase( list.begin() );
        EXPECT_EQ( list.capacity(), 0u );

        list.push_back( { mesh, 4 } );
        list.clear();
        EXPECT_EQ( list.capacity(), 0u );
        // Copying an empty list allocates nothing either.
        EXPECT_EQ( Records{ list }.capacity(), 0u );
    }

    // Appends and removals keep the order of the other values, across the
    // growths of the block, as a std::vector does.
    TEST( CompactList, keeps_the_order_of_a_vector )
    {
        const uuid mesh;
        Records list;
        std::vector< MeshPolygon > reference;
        // Forty appends force the block to grow several times.
        for( index_t element = 0; element < 40; element++ )
        {
            list.push_back( { mesh, element } );
            reference.push_back( { mesh, element } );
        }
        EXPECT_EQ( list, reference );
        // Growth may leave spare room, so only capacity >= size is required.
        EXPECT_GE( list.capacity(), list.size() );

        const auto odd = []( const MeshPolygon& record ) {
            return record.element % 2 == 1;
        };
        // remove_if shifts the even values 0, 2, …, 38 forward and erase drops the tail, leaving
        // 20 values.
        list.erase( std::remove_if( list.begin(), list.end(), odd ), list.end() );
        std::erase_if( reference, odd );
        EXPECT_EQ( list, reference );
        // Position 3 of the evens holds 6, so 19 values remain.
        list.erase( list.begin() + 3 );
        reference.erase( reference.begin() + 3 );
        EXPECT_EQ( list, reference );
        EXPECT_EQ( list.front(), reference.front() );
        EXPECT_EQ( list.back(), reference.back() );

        // Appending one of its own values while the block is full, from one
        // value (held alone) and from two (held after the size).
        Records full{ { mesh, 7 } };
        // A list built from one value has capacity exactly 1, so the next append must grow while
        // its argument still refers into the old storage.
        ASSERT_EQ( full.size(), full.capacity() );
        full.push_back( full[0] );
        EXPECT_EQ( full, ( std::vector< MeshPolygon >{ { mesh, 7 }, { mesh, 7 } } ) );
        full.push_back( full[1] );
        EXPECT_EQ( full, ( std::vector< MeshPolygon >( 3, { mesh, 7 } ) ) );

        // Cut down to one value, copied, then grown again.
        list.erase( list.begin() + 1, list.end() );
        Records one{ list };
        // A copy allocates only for its size, here 1.
        EXPECT_EQ( one.capacity(), 1u );
        one.push_back( { mesh, 50 } );
        list.push_back( { mesh, 50 } );
        // Lists with different capacities compare equal on their values alone.
        EXPECT_EQ( one, list );
        EXPECT_EQ( as_vector( one ), ( std::vector< MeshPolygon >{ { mesh, 0 }, { mesh, 50 } } ) );
    }

    TEST( CompactList, copies_are_independent )
    {
        const uuid mesh;
        const uuid other;
        Records list{ { mesh, 1 }, { other, 2 } };
        // The edits to the copy must not show in the source, so the two share no block.
        Records copy{ list };
        copy.push_back( { mesh, 3 } );
        copy[0].element = 9;
        EXPECT_EQ( list, ( std::vector< MeshPolygon >{ { mesh, 1 }, { other, 2 } } ) );

        Records assigned;
        assigned = list;
        list.clear();
        EXPECT_EQ( assigned.size(), 2u );
        const auto& self = assigned;
        // Self-assignment through a const reference must keep both values.
        assigned = self;
        EXPECT_EQ( assigned.size(), 2u );
        assigned = Records{};
        EXPECT_TRUE( assigned.empty() );

        Records moved{ std::move( copy ) };
        // The moved-from list is left empty.
        EXPECT_TRUE( copy.empty() );
        EXPECT_EQ( moved.size(), 3u );
        EXPECT_NE( moved, Records{} );
    }

    // The attribute machinery moves, copies, saves and restores whole lists:
    // each element keeps its own list through every operation.
    TEST( CompactList, as_attribute_values )
    {
        const uuid mesh;
        const MeshPolygon a{ mesh, 1 };
        const MeshPolygon b{ mesh, 2 };
        const MeshPolygon c{ mesh, 3 };
        AttributeManager manager;
        // Four elements, each starting with an empty list.
        manager.resize( 4 );
        const auto attribute = manager.find_or_create_attribute< VariableAttribute,
            Records >( "records", {}, { true, false } );
        EXPECT_TRUE( attribute->value( 3 ).empty() );
        attribute->set_value( 0, { a } );
        attribute->modify_value( 1, [&]( Records& list ) {
            list.push_back( b );
            list.push_back( c );
        } );

        // Element i takes the old value of element permutation[i]: 0 gets { b, c } from 1, 1 gets
        // the empty 3, 2 gets { a } from 0, and 3 gets the empty 2.
        const std::vector< index_t > permutation{ 1, 3, 0, 2 };
        manager.permute_elements( permutation );
        EXPECT_EQ( as_vector( attribute->value( 0 ) ), ( std::vector{ b, c } ) );
        EXPECT_TRUE( attribute->value( 1 ).empty() );
        EXPECT_EQ( as_vector( attribute->value( 2 ) ), std::vector{ a } );

        // Copies element 0's list into element 3, so erasing b from 0 afterwards leaves 3 at { b,
        // c } and 0 at { c }.
        manager.assign_attribute_value( 0, 3 );
        attribute->modify_value( 0, [&]( Records& list ) { list.erase( list.begin() ); } );
        EXPECT_EQ( as_vector( attribute->value( 3 ) ), ( std::vector{ b, c } ) );

        // Undo brings back the lists changed one by one and those a
        // deletion moved.
        manager.start_undo_log();
        // Element 2 becomes { a, c }. Deleting element 0 shifts the rest down, so { a, c } lands
        // at 1, and then element 0 (formerly the empty 1) gets { a }.
        attribute->modify_value( 2, [&]( Records& list ) { list.push_back( c ); } );
        manager.delete_elements( { true, false, false, false } );
        attribute->modify_value( 0, [&]( Records& list ) { list.push_back( a ); } );
        manager.resize( 5 );
        attribute->set_value( 4, { b } );
        EXPECT_EQ( as_vector( attribute->value( 1 ) ), ( std::vector{ a, c } ) );
        // Undo must also shrink the attribute from 5 back to 4 and put back the values held when
        // logging started.
        manager.undo_changes();
        manager.stop_undo_log();
        ASSERT_EQ( attribute->size(), 4u );
        EXPECT_EQ( as_vector( attribute->value( 0 ) ), std::vector{ c } );
        EXPECT_TRUE( attribute->value( 1 ).empty() );
        EXPECT_EQ( as_vector( attribute->value( 2 ) ), std::vector{ a } );
        EXPECT_EQ( as_vector( attribute->value( 3 ) ), ( std::vector{ b, c } ) );

        // The duplicate keeps { b, c } at element 3 after the original's list there is cleared.
        const auto copy = attribute->duplicate();
        attribute->modify_value( 3, []( Records& list ) { list.clear(); } );
        EXPECT_EQ( as_vector( dynamic_cast< const VariableAttribute< Records >& >( *copy )
                                  .value( 3 ) ),
            ( std::vector{ b, c } ) );
    }

    // A list of one index holds it in its own word, owning no block; the
    // word's value survives appends of itself, growth into a block,
    // erasures back to one value, copies, moves and swaps. Random edits are
    // checked against std::vector.
    TEST( CompactList, one_index_in_its_own_word )
    {
        static_assert( sizeof( Indices ) == sizeof( void* ) );
        // True when data() points into the list object's own bytes, that is, the value sits in the
        // pointer word rather than in a block.
        const auto in_word = []( const Indices& list ) {
            const auto* first = reinterpret_cast< const std::byte* >( list.data() );
            const auto* object = reinterpret_cast< const std::byte* >( &list );
            return first >= object && first < object + sizeof( list );
        };
        Indices one{ 7 };
        EXPECT_TRUE( in_word( one ) );
        EXPECT_EQ( one.capacity(), 1u );
        // The appended value lives in the word that is about to become a block pointer, so it must
        // be read first.
        one.push_back( one[0] );
        EXPECT_FALSE( in_word( one ) );
        EXPECT_EQ( one, ( std::vector< index_t >{ 7, 7 } ) );
        // Only the value is checked here: a list cut down to one value keeps its block.
        one.erase( one.begin() );
        EXPECT_EQ( one, std::vector< index_t >{ 7 } );
        // A copy of a one-value list goes back into its word.
        const Indices copy{ one };
        EXPECT_TRUE( in_word( copy ) );
        Indices moved{ std::move( one ) };
        EXPECT_TRUE( one.empty() );
        EXPECT_EQ( moved, copy );

        // A fixed seed makes the 2000 steps repeat exactly, and every failure prints the seed and
        // step.
        const unsigned seed = 29;
        std::mt19937 random{ seed };
        std::vector< Indices > lists( 4 );
        std::vector< std::vector< index_t > > reference( 4 );
        for( int step = 0; step < 2000; step++ )
        {
            // k picks the list edited; other picks the second list for copy, swap and move.
            const auto k = random() % 4;
            const auto other = random() % 4;
            auto& list = lists[k];
            auto& expected = reference[k];
            // Cases 0 and 1 append a random value below 100 (twice as often as any other edit), 2
            // appends one of the list's own values, 3 erases one position, 4 copy-assigns, 5 swaps
            // and 6 move-assigns.
            switch( random() % 7 )
            {
            case 0:
            case 1:
                list.push_back( static_cast< index_t >( random() % 100 ) );
                // The expected vector reads back the value just pushed so that random() is not
                // drawn again.
                expected.push_back( list.back() );
                break;
            case 2:
                if( !list.empty() )
                {
                    // One of its own values, the word's own when it holds one.
                    const auto position = random() % list.size();
                    list.push_back( list[position] );
                    expected.push_back( expected[position] );
                }
                break;
            case 3:
                if( !list.empty() )
                {
                    const auto position = random() % list.size();
                    list.erase( list.begin() + position );
                    expected.erase( expected.begin() + position );
                }
                break;
            case 4:
                // When other equals k this is a self-assignment.
                lists[other] = list;
                reference[other] = expected;
                if( other != k )
                {
                    // A copy must sit in its word exactly when it holds one value.
                    EXPECT_EQ( in_word( lists[other] ), expected.size() == 1 );
                }
                break;
            case 5:
                list.swap( lists[other] );
                expected.swap( reference[other] );
                break;
            default:
                if( other != k )
                {
                    lists[other] = std::move( list );
                    reference[other] = std::move( expected );
                    expected.clear();
                }
                break;
            }
            // All four lists are rechecked after every step, not just the one edited.
            for( std::size_t l = 0; l < lists.size(); l++ )
            {
                ASSERT_EQ( lists[l], reference[l] ) << "seed " << seed << ", step " << step;
                // Only a list of one value may hold it in its word (one cut
                // down to it keeps its block).
                ASSERT_TRUE( reference[l].size() == 1 || !in_word( lists[l] ) )
                    << "seed " << seed << ", step " << step;
            }
        }
    }
} // namespace
