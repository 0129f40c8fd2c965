/*
 * Tests FrontalElementList, FrontalEdgeInfo and FrontalEdgeInfoStore against plain std::vector
 * models. The list keeps element ids in insertion order, either one id in place or a heap block.
 * The record bundles three such lists, one per local edge of a polygon, and uses the words NO_ID
 * and NO_ID - 1 to mark its layout. The store gives each polygon a record slot through a polygon
 * attribute word that it shares with the polygon's coverage. Each test edits the structure and its
 * model alike, then compares them list for list, including contains() on ids that could be
 * mistaken for storage words.
 */
#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>

#include <simplex/surface/frontal/frontal_edge_info.hpp>

namespace
{
    using orvane::index_t;
    using orvane::internal::FrontalEdgeInfo;
    using orvane::internal::FrontalEdgeInfoStore;
    using orvane::internal::FrontalElementList;

    // Copies the ids through the list's iterators, in order.
    std::vector< index_t > ids( const FrontalElementList& list )
    {
        return { list.begin(), list.end() };
    }

    /// contains() agrees with the listed ids, for them and for ids that the
    /// storage words could be mistaken for (0, 1 and the low word of an
    /// address are no ids of the list unless listed).
    void expect_contains_agrees( const FrontalElementList& list,
        const std::vector< index_t >& expected )
    {
        // Fixed probes plus every expected id. Each probe must be reported exactly when it is in
        // the expected list.
        std::vector< index_t > probes{ 0, 1, 2, 3, 5, 7, 12, 99, 0xFFFFFFFEu };
        probes.insert( probes.end(), expected.begin(), expected.end() );
        for( const auto probe : probes )
        {
            EXPECT_EQ( list.contains( probe ),
                std::find( expected.begin(), expected.end(), probe ) != expected.end() )
                << "id " << probe;
        }
    }

    TEST( FrontalElementList, keeps_insertion_order_through_every_storage )
    {
        // Empty, one id kept in place, and a heap block grown several times.
        FrontalElementList list;
        std::vector< index_t > expected;
        EXPECT_TRUE( list.empty() );
        EXPECT_EQ( list.begin(), list.end() );
        expect_contains_agrees( list, expected );
        // The sequence takes the list from one id in place to a heap block that grows several
        // times. It includes 0, a large id and a repeat of 7, and the front stays 7 throughout.
        for( const index_t id : { 7u, 0u, 0xFFFFFFFEu, 3u, 7u, 12u } )
        {
            list.push_back( id );
            expected.push_back( id );
            expect_contains_agrees( list, expected );
            EXPECT_EQ( ids( list ), expected );
            EXPECT_EQ( list.size(), expected.size() );
            EXPECT_EQ( list.front(), 7u );
        }
        // The first occurrence goes, the others keep their order.
        list.erase( list.begin() );
        expected.erase( expected.begin() );
        EXPECT_EQ( ids( list ), expected );
        list.erase( list.begin() + 2 );
        expected.erase( expected.begin() + 2 );
        EXPECT_EQ( ids( list ), expected );
        expect_contains_agrees( list, expected );
        // Erasing from the back until the list is empty, then reusing it, checks that a list
        // emptied from the heap reads like a new one.
        while( !list.empty() )
        {
            list.erase( list.end() - 1 );
        }
        expect_contains_agrees( list, {} );
        list.push_back( 5 );
        EXPECT_EQ( ids( list ), std::vector< index_t >{ 5 } );
        expect_contains_agrees( list, { 5 } );
        list.erase( list.begin() );
        EXPECT_TRUE( list.empty() );
        expect_contains_agrees( list, {} );
    }

    TEST( FrontalElementList, copies_are_deep_and_moves_empty_the_source )
    {
        // The three starts cover the empty list, one id and several ids.
        for( const auto& start :
            { std::vector< index_t >{}, { 4 }, { 4, 9, 1 } } )
        {
            FrontalElementList original;
            original.assign( start.begin(), start.end() );
            // Pushing onto the copy must leave the original as it was, which shows that the copy
            // does not share storage.
            FrontalElementList copy{ original };
            copy.push_back( 2 );
            EXPECT_EQ( ids( original ), start );
            auto grown = start;
            grown.push_back( 2 );
            EXPECT_EQ( ids( copy ), grown );

            // assigned holds other ids before the copy assignment, so every one of them must be
            // replaced.
            FrontalElementList assigned{ 8, 8, 8 };
            assigned = original;
            EXPECT_EQ( assigned, original );
            FrontalElementList moved{ std::move( copy ) };
            EXPECT_EQ( ids( moved ), grown );
            // The test requires the moved-from list to be empty, not merely valid.
            EXPECT_TRUE( copy.empty() );
        }
    }

    TEST( FrontalElementList, appends_a_range_of_itself )
    {
        FrontalElementList single{ 3 };
        // The source range lies in the list being grown, so the insert must read its ids before
        // the storage changes. For example, one id kept in place must become two.
        single.insert( single.end(), single.begin(), single.end() );
        EXPECT_EQ( ids( single ), ( std::vector< index_t >{ 3, 3 } ) );
        FrontalElementList list{ 1, 2 };
        list.insert( list.end(), list.begin(), list.end() );
        EXPECT_EQ( ids( list ), ( std::vector< index_t >{ 1, 2, 1, 2 } ) );
        // assign(count, id) works as on std::vector: two copies of 6, and a count of 0 empties the
        // list.
        list.assign( 2, 6 );
        EXPECT_EQ( ids( list ), ( std::vector< index_t >{ 6, 6 } ) );
        list.assign( 0, 6 );
        EXPECT_TRUE( list.empty() );
    }

    using EdgeLists = std::array< std::vector< index_t >, 3 >;

    /// The record lists exactly the expected ids, in order, and contains()
    /// agrees with them (also for NO_ID, which marks an empty list in place,
    /// and NO_ID - 1, which marks lists on the heap).
    void expect_record( const FrontalEdgeInfo& info, const EdgeLists& expected )
    {
        for( index_t local = 0; local < 3; local++ )
        {
            // For each of the three local edges, both the list view and the record's own
            // contains() are checked.
            const auto list = info[local];
            EXPECT_EQ( std::vector< index_t >( list.begin(), list.end() ),
                expected[local] )
                << "list " << local;
            EXPECT_EQ( list.size(), expected[local].size() );
            for( const auto probe :
                { index_t{ 0 }, index_t{ 1 }, index_t{ 5 }, orvane::NO_ID,
                    orvane::NO_ID - 1 } )
            {
                // The model decides whether the probe is listed. The probes include the two layout
                // words.
                const auto listed =
                    std::find( expected[local].begin(), expected[local].end(), probe )
                    != expected[local].end();
                // The record-level and the list-level contains() must agree with the model and
                // with each other.
                EXPECT_EQ( info.contains( local, probe ), listed )
                    << "list " << local << " id " << probe;
                EXPECT_EQ( list.contains( probe ), listed )
                    << "list " << local << " id " << probe;
            }
        }
    }

    TEST( FrontalEdgeInfo, random_edits_match_three_plain_lists )
    {
        // Small ids so that repeats, NO_ID, NO_ID - 1 (the two words that
        // mark the layout) and single ids in place all occur, and records
        // move from their place to the heap at any point.
        for( const unsigned seed : { 1u, 2u, 3u, 4u, 5u } )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            // Fixed seeds make each run repeat the same edits on a given standard library.
            std::mt19937 random{ seed };
            // Returns an id in [0, bound − 1]. A bound of 0 would leave no valid range.
            const auto draw = [&random]( index_t bound ) {
                return std::uniform_int_distribution< index_t >{ 0, bound - 1 }(
                    random );
            };
            FrontalEdgeInfo info;
            EdgeLists expected;
            for( int step = 0; step < 400; step++ )
            {
                const auto local = draw( 3 );
                // info[local] is a handle into the record, not a copy. Edits through it change
                // info, and expect_record checks that after every step.
                auto list = info[local];
                auto& model = expected[local];
                // Cases 0 and 1 push, so the lists grow on average. Case 2 erases a random
                // position, case 3 appends a list of the same record, and the default case clears
                // or assigns.
                switch( draw( 5 ) )
                {
                case 0:
                case 1: {
                    const auto marks = draw( 8 );
                    // One push in eight is NO_ID and one in eight is NO_ID - 1. The rest are ids 0
                    // to 5.
                    const auto id = marks == 0   ? orvane::NO_ID
                                    : marks == 1 ? orvane::NO_ID - 1
                                                 : draw( 6 );
                    list.push_back( id );
                    model.push_back( id );
                    break;
                }
                case 2:
                    // The guard keeps draw from being called with a bound of 0.
                    if( !model.empty() )
                    {
                        const auto at = draw( static_cast< index_t >( model.size() ) );
                        list.erase( list.begin() + at );
                        model.erase( model.begin() + at );
                    }
                    break;
                case 3: {
                    // A range of the same record, which the edit may move.
                    const auto from = draw( 3 );
                    // from may equal local, so the list may append a range of itself.
                    const auto source = info[from];
                    list.insert( list.end(), source.begin(), source.end() );
                    // The model copies its source first, because std::vector::insert does not
                    // accept a range from the vector itself.
                    const auto copied = expected[from];
                    model.insert( model.end(), copied.begin(), copied.end() );
                    break;
                }
                default:
                    if( draw( 2 ) == 0 )
                    {
                        list.clear();
                        model.clear();
                    }
                    else
                    {
                        // Assigns 0 to 2 copies of id 4.
                        const auto count = draw( 3 );
                        list.assign( count, 4 );
                        model.assign( count, 4 );
                    }
                    break;
                }
                expect_record( info, expected );
                // The first failing step ends the test so that later steps do not bury it under
                // follow-on messages.
                if( ::testing::Test::HasFailure() )
                {
                    return;
                }
            }
        }
    }

    TEST( FrontalEdgeInfo, copies_are_deep_and_moves_empty_the_source )
    {
        // One record with its ids in place, one moved to the heap.
        for( const auto& start :
            { EdgeLists{ { {}, { 4 }, { 0 } } }, EdgeLists{ { { 7 }, {}, { 4, 9 } } } } )
        {
            FrontalEdgeInfo original;
            for( index_t local = 0; local < 3; local++ )
            {
                original[local].assign( start[local].begin(), start[local].end() );
            }
            // Edits to the copy must not reach the original.
            FrontalEdgeInfo copy{ original };
            copy[0].push_back( 2 );
            copy[2].clear();
            expect_record( original, start );
            auto changed = start;
            changed[0].push_back( 2 );
            changed[2].clear();
            expect_record( copy, changed );

            FrontalEdgeInfo assigned;
            // assigned holds other ids before the copy assignment.
            assigned[1].assign( 3, 8 );
            assigned = original;
            EXPECT_EQ( assigned, original );
            FrontalEdgeInfo moved{ std::move( copy ) };
            expect_record( moved, changed );
            // A moved-from record reads as three empty lists.
            expect_record( copy, {} );
            // Move assignment must leave its source empty in the same way as move construction.
            assigned = std::move( moved );
            expect_record( assigned, changed );
            expect_record( moved, {} );
        }
    }
    TEST( FrontalEdgeInfoStore, random_edits_match_plain_records )
    {
        // Enough polygons that the pool spans several chunks, and edits that
        // empty records so that freed slots are handed out again. The
        // coverage shares each polygon's word with the slot: edits of either
        // must leave the other alone.
        using orvane::internal::FrontalCoverage;
        // The test starts at half of NB_POLYGONS and grows to the full count midway.
        constexpr index_t NB_POLYGONS = 20000;
        orvane::AttributeManager polygons;
        polygons.resize( NB_POLYGONS / 2 );
        // Each polygon's word starts at NO_ID. The store keeps both the slot and the coverage in
        // this word.
        const auto words =
            polygons.find_or_create_attribute< orvane::VariableAttribute, index_t >(
                "words", orvane::NO_ID );
        FrontalEdgeInfoStore store{ words };
        std::vector< EdgeLists > expected( NB_POLYGONS / 2 );
        std::vector< FrontalCoverage > coverage(
            NB_POLYGONS / 2, FrontalCoverage::none );
        std::mt19937 random{ 7 };
        const auto draw = [&random]( index_t bound ) {
            return std::uniform_int_distribution< index_t >{ 0, bound - 1 }( random );
        };
        // A record read before other polygons take records must stay valid.
        store.modify_value( 0, []( FrontalEdgeInfo& info ) {
            info[1].push_back( 5 );
        } );
        // expected mirrors the edit made just above.
        expected[0][1] = { 5 };
        // A reference to polygon 0's record is taken before the pool grows. Polygon 0 is never
        // drawn below, so at the end this reference must still read { }, { 5 }, { }.
        const auto& first = store.value( 0 );
        for( int step = 0; step < 60000; step++ )
        {
            if( step == 30000 )
            {
                // The mesh grows: new polygons have no record and no
                // coverage.
                polygons.resize( NB_POLYGONS );
                expected.resize( NB_POLYGONS );
                coverage.resize( NB_POLYGONS, FrontalCoverage::none );
            }
            // Polygons are drawn from 1 to store.size() − 1, which keeps polygon 0 out.
            const auto polygon = 1 + draw( store.size() - 1 );
            const auto local = draw( 3 );
            auto& model = expected[polygon][local];
            // The cases are: 0 empties one list, 1 sets the coverage, 2 clears the whole record,
            // and the other five in eight push an id below 50.
            switch( draw( 8 ) )
            {
            case 0:
                store.modify_value( polygon, [&]( FrontalEdgeInfo& info ) {
                    info[local].clear();
                } );
                model.clear();
                break;
            case 1:
            {
                const std::array< FrontalCoverage, 3 > states{
                    FrontalCoverage::none, FrontalCoverage::covered,
                    FrontalCoverage::hole
                };
                coverage[polygon] = states[draw( 3 )];
                // Coverage is modelled apart from the records, so record edits must keep it and
                // coverage edits must keep the lists.
                store.set_coverage( polygon, coverage[polygon] );
                break;
            }
            case 2:
                // The coverage model is not reset here, so clear must drop the lists and leave the
                // coverage.
                store.clear( polygon );
                expected[polygon] = {};
                break;
            default:
            {
                const auto id = draw( 50 );
                store.modify_value( polygon, [&]( FrontalEdgeInfo& info ) {
                    info[local].push_back( id );
                } );
                model.push_back( id );
            }
            }
        }
        // Checks the early reference after all 60000 edits.
        expect_record( first, expected[0] );
        index_t nb_listing{ 0 };
        for( index_t polygon = 0; polygon < NB_POLYGONS; polygon++ )
        {
            expect_record( store.value( polygon ), expected[polygon] );
            EXPECT_EQ( store.coverage( polygon ), coverage[polygon] )
                << "polygon " << polygon;
            const auto& lists = expected[polygon];
            // A polygon counts as listing when any of its three lists holds an id.
            const auto listing =
                !lists[0].empty() || !lists[1].empty() || !lists[2].empty();
            nb_listing += listing ? 1 : 0;
            if( ::testing::Test::HasFailure() )
            {
                return;
            }
        }
        // Only polygons listing an element hold a slot.
        EXPECT_EQ( store.nb_records(), nb_listing );
    }
} // namespace
