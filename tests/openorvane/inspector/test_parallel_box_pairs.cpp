#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/inspector/parallel_box_pairs.hpp>

namespace
{
    using orvane::BoundingBox;
    using orvane::index_t;
    using orvane::Point;
    using orvane::internal::ElementPairs;

    /// Random small boxes in a unit cube, enough of them that the search is
    /// split into many pool jobs and that many boxes meet.
    std::vector< BoundingBox< 3 > > random_boxes( index_t nb, unsigned seed )
    {
        std::mt19937 engine{ seed };
        std::uniform_real_distribution< double > position{ 0, 1 };
        std::uniform_real_distribution< double > size{ 0, 0.12 };
        std::vector< BoundingBox< 3 > > boxes( nb );
        for( auto& box : boxes )
        {
            const Point< 3 > corner{ { position( engine ), position( engine ),
                position( engine ) } };
            box.add_point( corner );
            box.add_point( Point< 3 >{ { corner.value( 0 ) + size( engine ),
                corner.value( 1 ) + size( engine ), corner.value( 2 ) + size( engine ) } } );
        }
        return boxes;
    }

    /// Two tests of a pair, cheap and unrelated to the search order, and
    /// their bit mask.
    bool sum_divisible_by_three( index_t a, index_t b )
    {
        return ( a + b ) % 3 == 0;
    }
    bool odd_product( index_t a, index_t b )
    {
        return ( a * b ) % 2 == 1;
    }
    unsigned both_tests( index_t a, index_t b )
    {
        return ( sum_divisible_by_three( a, b ) ? 1u : 0u )
               | ( odd_product( a, b ) ? 2u : 0u );
    }

    /// Every list of a search that classifies pairs by two tests at once is
    /// the list the search gives for that test alone, and the brute-force
    /// list of the pairs whose boxes meet, on one pool thread and on eight;
    /// the pairs of two trees too.
    TEST( ParallelBoxPairs, classified_lists_equal_single_tests_and_brute_force_on_any_pool )
    {
        const auto boxes0 = random_boxes( 3000, 7 );
        const auto boxes1 = random_boxes( 2000, 8 );
        const orvane::AABBTree< 3 > tree0{ boxes0 };
        const orvane::AABBTree< 3 > tree1{ boxes1 };
        const auto brute_force = [&]( bool self, const auto& test ) {
            const auto& second = self ? boxes0 : boxes1;
            ElementPairs pairs;
            for( index_t a = 0; a < boxes0.size(); a++ )
            {
                for( index_t b = self ? a + 1 : 0; b < second.size(); b++ )
                {
                    if( boxes0[a].intersects( second[b] ) && test( a, b ) )
                    {
                        pairs.emplace_back( a, b );
                    }
                }
            }
            return pairs;
        };
        for( const bool self : { true, false } )
        {
            const auto expected_sum = brute_force( self, sum_divisible_by_three );
            const auto expected_odd = brute_force( self, odd_product );
            ASSERT_GT( expected_sum.size(), 1000u );
            ASSERT_GT( expected_odd.size(), 1000u );
            for( const int nb_threads : { 1, 8 } )
            {
                SCOPED_TRACE( testing::Message()
                              << ( self ? "one tree" : "two trees" ) << ", "
                              << nb_threads << " threads" );
                tbb::task_arena arena{ nb_threads };
                arena.execute( [&] {
                    const auto search = self
                                            ? orvane::internal::ParallelBoxPairs< 3 >{ tree0 }
                                            : orvane::internal::ParallelBoxPairs< 3 >{ tree0,
                                                  tree1 };
                    const auto lists = search.classified_pairs< 2 >( both_tests );
                    EXPECT_EQ( lists[0], expected_sum );
                    EXPECT_EQ( lists[1], expected_odd );
                    EXPECT_EQ( search.accepted_pairs( sum_divisible_by_three ), expected_sum );
                    EXPECT_EQ( search.accepted_pairs( odd_product ), expected_odd );
                } );
            }
        }
    }

    TEST( ParallelBoxPairs, empty_tree_gives_empty_lists )
    {
        const orvane::AABBTree< 3 > empty{ std::vector< BoundingBox< 3 > >{} };
        const orvane::AABBTree< 3 > tree{ random_boxes( 10, 1 ) };
        const auto lists = orvane::internal::ParallelBoxPairs< 3 >{ empty, tree }
                               .classified_pairs< 2 >( both_tests );
        EXPECT_TRUE( lists[0].empty() );
        EXPECT_TRUE( lists[1].empty() );
    }
} // namespace
