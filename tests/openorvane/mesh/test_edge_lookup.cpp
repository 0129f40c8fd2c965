#include <cstdint>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/mesh/edge_lookup.hpp>

namespace orvane
{
    namespace
    {
        std::uint64_t pair_key( std::uint32_t low, std::uint32_t high )
        {
            return ( static_cast< std::uint64_t >( low ) << 32 ) | high;
        }
    } // namespace

    // Random inserts and lookups across many growths, against an ordered map:
    // the keys mimic vertex pairs of a mesh (close indices) mixed with
    // scattered ones, with many repeats. The table starts empty (sizes that
    // are powers of two) or reserved exactly (sizes that are not).
    class EdgeLookupGrowth : public ::testing::TestWithParam< std::size_t >
    {
    };

    TEST_P( EdgeLookupGrowth, MatchesAnOrderedMap )
    {
        const std::uint32_t seed = 17;
        SCOPED_TRACE( ::testing::Message() << "seed " << seed << ", reserved " << GetParam() );
        std::mt19937 random{ seed };
        std::uniform_int_distribution< std::uint32_t > vertex{ 0, 40000 };
        std::uniform_int_distribution< std::uint32_t > offset{ 1, 12 };
        std::uniform_int_distribution< std::uint32_t > any{ 0, ~std::uint32_t{ 0 } };

        internal::EdgeLookup lookup;
        lookup.reserve_exactly( GetParam() );
        std::map< std::uint64_t, index_t > reference;
        for( index_t step = 0; step < 150000; step++ )
        {
            const auto low = vertex( random );
            const auto key = step % 5 == 0 ? pair_key( any( random ), any( random ) )
                                           : pair_key( low, low + offset( random ) );
            if( step % 3 == 0 )
            {
                const auto found = reference.find( key );
                const auto expected = found == reference.end()
                                          ? std::optional< index_t >{}
                                          : std::optional< index_t >{ found->second };
                ASSERT_EQ( lookup.find( key ), expected ) << "step " << step;
                continue;
            }
            const auto [value, inserted] = lookup.try_emplace( key, step );
            const auto [it, reference_inserted] = reference.try_emplace( key, step );
            ASSERT_EQ( inserted, reference_inserted ) << "step " << step;
            ASSERT_EQ( value, it->second ) << "step " << step;
        }
        ASSERT_EQ( lookup.size(), reference.size() );

        // A copy answers alike, reserving keeps every entry, clearing drops
        // them all.
        auto copy = lookup;
        copy.reserve( 4 * reference.size() );
        for( const auto& [key, value] : reference )
        {
            ASSERT_EQ( copy.find( key ), value );
        }
        lookup.clear();
        EXPECT_EQ( lookup.size(), 0 );
        EXPECT_FALSE( lookup.find( reference.begin()->first ) );
        EXPECT_EQ( lookup.try_emplace( reference.begin()->first, 3 ).first, 3 );
    }

    INSTANTIATE_TEST_SUITE_P( EdgeLookup, EdgeLookupGrowth, ::testing::Values( 0, 1000 ) );

    // Erasing moves the rest of a probe run back into the hole, across the
    // end of the array too: in a small, nearly full table every remaining
    // key must stay reachable and every erased one gone. The table holds at
    // most 41 keys: reserved exactly for them, it keeps 55 slots throughout.
    class EdgeLookupErase : public ::testing::TestWithParam< std::size_t >
    {
    };

    TEST_P( EdgeLookupErase, KeepsEveryOtherKeyReachable )
    {
        const std::uint32_t seed = 44;
        SCOPED_TRACE( ::testing::Message() << "seed " << seed << ", reserved " << GetParam() );
        std::mt19937 random{ seed };
        std::uniform_int_distribution< std::uint32_t > vertex{ 0, 60 };
        internal::EdgeLookup lookup;
        lookup.reserve_exactly( GetParam() );
        std::map< std::uint64_t, index_t > reference;
        for( index_t step = 0; step < 20000; step++ )
        {
            const auto low = vertex( random );
            const auto key = pair_key( low, low + 1 + vertex( random ) % 3 );
            if( reference.size() >= 40 || step % 4 == 0 )
            {
                lookup.erase( key );
                reference.erase( key );
            }
            else
            {
                lookup.try_emplace( key, step );
                reference.try_emplace( key, step );
            }
            ASSERT_EQ( lookup.size(), reference.size() ) << "step " << step;
            if( step % 16 == 0 )
            {
                for( const auto& [present, value] : reference )
                {
                    ASSERT_EQ( lookup.find( present ), value ) << "step " << step;
                }
                ASSERT_EQ( lookup.find( key ).has_value(), reference.count( key ) == 1 )
                    << "step " << step;
            }
        }
        const auto all_set = ~std::uint64_t{ 0 };
        lookup.try_emplace( all_set, 3 );
        lookup.erase( all_set );
        EXPECT_FALSE( lookup.find( all_set ) );
    }

    INSTANTIATE_TEST_SUITE_P( EdgeLookup, EdgeLookupErase, ::testing::Values( 0, 41 ) );

    // A table reserved exactly for its keys is filled to its last key, then
    // asked for every key again (an edge table meets each edge once per
    // polygon around it): it stays as it is, and only a key beyond those
    // makes it grow. Its slots are large enough to be mapped on their own,
    // so that the mapped byte count shows the table's size.
    TEST( EdgeLookup, ReservedTableDoesNotGrowOnItsOwnKeys )
    {
#if !defined( __linux__ )
        GTEST_SKIP() << "large blocks are counted where they are mapped on their own";
#endif
        constexpr std::uint32_t nb_keys = 200000;
        internal::EdgeLookup lookup;
        lookup.reserve_exactly( nb_keys );
        const auto reserved = detail::mapped_block_bytes();
        for( const auto pass : { 0, 1 } )
        {
            for( std::uint32_t k = 0; k < nb_keys; k++ )
            {
                ASSERT_EQ( lookup.try_emplace( pair_key( k, k + 1 ), k ),
                    ( std::pair< index_t, bool >{ k, pass == 0 } ) )
                    << "pass " << pass << ", key " << k;
            }
            ASSERT_EQ( detail::mapped_block_bytes(), reserved ) << "pass " << pass;
        }
        EXPECT_EQ( lookup.try_emplace( pair_key( nb_keys, nb_keys + 1 ), nb_keys ),
            ( std::pair< index_t, bool >{ nb_keys, true } ) );
        EXPECT_GT( detail::mapped_block_bytes(), reserved );
        for( std::uint32_t k = 0; k <= nb_keys; k++ )
        {
            ASSERT_EQ( lookup.find( pair_key( k, k + 1 ) ), k ) << "key " << k;
        }
    }

    // A table grown by doubling and then shrunk keeps every key, takes less
    // room, and grows again as usual.
    TEST( EdgeLookup, ShrinkToFitKeepsEveryKey )
    {
#if !defined( __linux__ )
        GTEST_SKIP() << "large blocks are counted where they are mapped on their own";
#endif
        constexpr std::uint32_t nb_keys = 200000;
        internal::EdgeLookup lookup;
        const auto before = detail::mapped_block_bytes();
        for( std::uint32_t k = 0; k < nb_keys; k++ )
        {
            lookup.try_emplace( pair_key( k, 2 * k + 1 ), k );
        }
        const auto grown = detail::mapped_block_bytes();
        lookup.shrink_to_fit();
        EXPECT_LT( detail::mapped_block_bytes(), grown );
        EXPECT_GT( detail::mapped_block_bytes(), before );
        ASSERT_EQ( lookup.size(), nb_keys );
        for( std::uint32_t k = 0; k < nb_keys; k++ )
        {
            ASSERT_EQ( lookup.find( pair_key( k, 2 * k + 1 ) ), k ) << "key " << k;
        }
        EXPECT_FALSE( lookup.find( pair_key( nb_keys, 2 * nb_keys + 1 ) ) );
        EXPECT_EQ( lookup.try_emplace( pair_key( nb_keys, 2 * nb_keys + 1 ), nb_keys ),
            ( std::pair< index_t, bool >{ nb_keys, true } ) );
        EXPECT_EQ( lookup.find( pair_key( 0, 1 ) ), 0u );
    }

    // The key whose bits are all set marks free slots inside the table; it
    // is still a valid key (the pair of two missing vertices).
    TEST( EdgeLookup, KeyWithEveryBitSetIsStoredApart )
    {
        internal::EdgeLookup lookup;
        const auto all_set = ~std::uint64_t{ 0 };
        EXPECT_FALSE( lookup.find( all_set ) );
        EXPECT_EQ( lookup.try_emplace( all_set, 5 ), ( std::pair< index_t, bool >{ 5, true } ) );
        EXPECT_EQ( lookup.try_emplace( all_set, 6 ), ( std::pair< index_t, bool >{ 5, false } ) );
        EXPECT_EQ( lookup.try_emplace( 7, 1 ), ( std::pair< index_t, bool >{ 1, true } ) );
        EXPECT_EQ( lookup.find( all_set ), index_t{ 5 } );
        EXPECT_EQ( lookup.size(), 2 );
        lookup.clear();
        EXPECT_FALSE( lookup.find( all_set ) );
    }
} // namespace orvane
