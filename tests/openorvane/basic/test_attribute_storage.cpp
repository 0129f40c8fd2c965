/*
 * Tests the attribute storage layer below the manager: the vector helpers for permuting and
 * deleting, AttributeLinearInterpolation, the dense VariableAttribute and the entry-based
 * SparseAttribute. The dense cases pin down the capacity rules for growth, reserve and give-back,
 * as well as copy_from, duplicate and extract through a table or a mapping. The sparse cases show
 * that unwritten elements read the default and that entries outside the elements in play are
 * dropped. Further tests cover interpolation for each value type, float scalar views, one-byte
 * bools, and storage past 2 MiB. Shared helpers read values by index and check the exact extract
 * error.
 */
#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/attribute_interpolation.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/sparse_attribute.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/basic/variable_attribute.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <gtest/gtest.h>

namespace
{
    using orvane::AttributeLinearInterpolation;
    using orvane::AttributeProperties;
    using orvane::index_t;
    using orvane::NO_ID;
    using orvane::OpenOrvaneException;
    using orvane::SparseAttribute;
    using orvane::VariableAttribute;

    // Expected text when an extraction target lies at or beyond the requested count; both storages
    // and both mapping forms use it.
    constexpr const char* EXTRACT_MESSAGE =
        "[VariableAttribute::extract] The given mapping contains values that "
        "go beyond the given number of elements.";

    // Reads the first n values through value(i), so it serves both storages. On a sparse attribute
    // it can read past any written entry and gets the default there.
    template < typename Attribute >
    auto values_of( const Attribute& attribute, index_t n )
    {
        std::vector< typename Attribute::value_type > values;
        for( index_t i = 0; i < n; i++ )
        {
            values.push_back( attribute.value( i ) );
        }
        return values;
    }

    // Sizes the dense attribute to exactly the list length before writing, so size() equals the
    // number of values.
    void fill( VariableAttribute< std::string >& attribute,
        const std::vector< std::string >& values )
    {
        attribute.resize( static_cast< index_t >( values.size() ) );
        for( index_t i = 0; i < values.size(); i++ )
        {
            attribute.set_value( i, values[i] );
        }
    }

    // Writes only the listed elements, at any index and with no resize; several tests rely on
    // entries lying beyond the elements in play.
    void fill( SparseAttribute< std::string >& attribute,
        const std::vector< std::pair< index_t, std::string > >& entries )
    {
        for( const auto& [element, value] : entries )
        {
            attribute.set_value( element, value );
        }
    }

    // Passes only if call throws OpenOrvaneException with EXTRACT_MESSAGE and depth 0.
    void expect_extract_failure( const auto& call )
    {
        try
        {
            call();
            FAIL() << "extract should throw";
        }
        catch( const OpenOrvaneException& exception )
        {
            EXPECT_STREQ( exception.what(), EXTRACT_MESSAGE );
            EXPECT_EQ( exception.depth(), 0 );
        }
    }

    TEST( VectorHelpers, permute_and_delete )
    {
        struct PermuteCase
        {
            std::vector< std::string > values;
            std::vector< index_t > permutation;
            std::vector< std::string > expected;
        };
        // Afterwards, element i is the old element permutation[i]: with { 2, 0, 1 }, a b c becomes
        // c a b. The empty case checks that nothing happens on no elements.
        const std::vector< PermuteCase > permute_cases{
            { { "a", "b", "c" }, { 2, 0, 1 }, { "c", "a", "b" } },
            { { "a", "b", "c" }, { 0, 1, 2 }, { "a", "b", "c" } },
            { { "a", "b", "c", "d" }, { 1, 0, 3, 2 }, { "b", "a", "d", "c" } },
            { { "a", "b", "c", "d", "e" }, { 4, 3, 0, 1, 2 },
                { "e", "d", "a", "b", "c" } },
            { {}, {}, {} },
        };
        // Each case is taken by value because permute edits the vector in place.
        for( auto test : permute_cases )
        {
            orvane::permute( test.values, test.permutation );
            EXPECT_EQ( test.values, test.expected );
        }

        // A malformed permutation must neither hang nor read out of range;
        // what it leaves is unspecified.
        for( const auto& malformed : std::vector< std::vector< index_t > >{
                 { 1, 1, 0 }, { 2, 7, 0 }, { 1, 2, 1 } } )
        {
            // Only the length is checked; the values left behind are not.
            std::vector< std::string > values{ "a", "b", "c" };
            orvane::permute( values, malformed );
            EXPECT_EQ( values.size(), 3u );
        }

        struct DeleteCase
        {
            std::vector< bool > flags;
            std::vector< std::string > expected;
            index_t removed;
        };
        // Each case flags elements of a b c d. The function returns how many it removed and keeps
        // the rest in their order.
        const std::vector< DeleteCase > delete_cases{
            { { false, true, false, true }, { "a", "c" }, 2 },
            { { false, false, false, false }, { "a", "b", "c", "d" }, 0 },
            { { true, true, true, true }, {}, 4 },
            { { true, false, false, false }, { "b", "c", "d" }, 1 },
        };
        for( const auto& test : delete_cases )
        {
            std::vector< std::string > values{ "a", "b", "c", "d" };
            EXPECT_EQ( orvane::delete_vector_elements( test.flags, values ),
                test.removed );
            EXPECT_EQ( values, test.expected );
        }

        // Kept elements get consecutive new indices and deleted ones NO_ID: false true false false
        // gives 0, NO_ID, 1, 2.
        EXPECT_EQ( orvane::detail::mapping_after_deletion(
                       { false, true, false, false } ),
            ( std::vector< index_t >{ 0, NO_ID, 1, 2 } ) );
        EXPECT_EQ( orvane::detail::mapping_after_deletion( { true, true } ),
            ( std::vector< index_t >{ NO_ID, NO_ID } ) );
        EXPECT_TRUE( orvane::detail::mapping_after_deletion( {} ).empty() );
    }

    TEST( AttributeLinearInterpolation, keeps_copies_and_checks_sizes )
    {
        std::vector< index_t > indices{ 3, 1 };
        std::vector< double > weights{ 0.25, 0.75 };
        // The interpolation stores its own copies, so the edits to indices and weights just after
        // do not reach it.
        const AttributeLinearInterpolation interpolation{ indices, weights };
        indices[0] = 9;
        weights[0] = 9.;
        ASSERT_EQ( interpolation.nb_indices(), 2u );
        EXPECT_EQ( interpolation.index( 0 ), 3u );
        EXPECT_EQ( interpolation.weight( 0 ), 0.25 );
        EXPECT_EQ( interpolation.index( 1 ), 1u );

        // More than the inline room of either list.
        const std::vector< index_t > many_indices( 100, 4 );
        const std::vector< double > many_weights( 100, 0.01 );
        EXPECT_EQ( AttributeLinearInterpolation( many_indices, many_weights )
                       .nb_indices(),
            100u );

        // Three indices with two weights throw at construction.
        const std::vector< index_t > three{ 0, 1, 2 };
        const std::vector< double > two{ 0.5, 0.5 };
        try
        {
            AttributeLinearInterpolation{ three, two };
            FAIL() << "unequal lists should throw";
        }
        catch( const OpenOrvaneException& exception )
        {
            EXPECT_STREQ( exception.what(),
                "[AttributeLinearInterpolation] Both arrays should have the "
                "same size" );
        }
    }

    TEST( VariableAttribute, capacity_and_growth )
    {
        // A new attribute has no elements yet already has room for 10 values.
        VariableAttribute< unsigned int > attribute{ 5u, {} };
        EXPECT_EQ( attribute.size(), 0u );
        EXPECT_EQ( attribute.capacity(), 10u );
        // New elements take the default 5.
        attribute.resize( 4 );
        EXPECT_EQ( values_of( attribute, 4 ),
            ( std::vector< unsigned int >{ 5, 5, 5, 5 } ) );

        // Each step: resize to `size`, then expect the capacity.
        struct Step
        {
            index_t size;
            index_t capacity;
        };
        // The growth rule read off the steps: past the capacity, the new capacity is the larger of
        // twice the old one and the requested size. So 11 > 10 gives 20, 45 > 40 gives 45, and 46
        // > 45 gives 90.
        const std::vector< Step > steps{
            { 10, 10 }, // within the capacity: no growth
            { 11, 20 }, // doubled
            { 3, 20 },  // shrinking keeps the capacity
            { 20, 20 },
            { 45, 45 }, // more than double: exactly the size
            { 46, 90 },
        };
        for( const auto& step : steps )
        {
            attribute.resize( step.size );
            EXPECT_EQ( attribute.size(), step.size );
            EXPECT_EQ( attribute.capacity(), step.capacity ) << step.size;
        }
        // reserve never shrinks: 50, below 90, keeps 90, while 100 sets exactly 100.
        attribute.reserve( 50 );
        EXPECT_EQ( attribute.capacity(), 90u );
        attribute.reserve( 100 );
        EXPECT_EQ( attribute.capacity(), 100u );
    }

    TEST( VariableAttribute, deletions_give_back_storage_left_mostly_unused )
    {
        // Each case: of 100 values (capacity 100), delete the first
        // `deleted`, then expect the capacity. A deletion that leaves more
        // than a quarter of the room unused gives it back; the values keep
        // their order either way.
        struct Case
        {
            index_t deleted;
            index_t capacity;
        };
        // With 100 values, deleting 25 leaves exactly a quarter unused and keeps capacity 100.
        // Deleting 26 leaves 74 values and the capacity drops to 74; deleting 90 gives 10;
        // deleting all gives 0.
        for( const auto& test : std::vector< Case >{
                 { 0, 100 }, { 25, 100 }, { 26, 74 }, { 90, 10 }, { 100, 0 } } )
        {
            // Each value is the two-item vector { v, v }, so a kept value shows which original
            // element it came from.
            VariableAttribute< std::vector< index_t > > attribute{ {}, {} };
            attribute.resize( 100 );
            ASSERT_EQ( attribute.capacity(), 100u );
            for( index_t v = 0; v < 100; v++ )
            {
                attribute.set_value( v, { v, v } );
            }
            std::vector< bool > flags( 100, false );
            std::fill_n( flags.begin(), test.deleted, true );
            attribute.erase_flagged_elements( flags );
            ASSERT_EQ( attribute.size(), 100 - test.deleted );
            EXPECT_EQ( attribute.capacity(), test.capacity ) << test.deleted;
            for( index_t v = 0; v < attribute.size(); v++ )
            {
                // After the first deleted elements are removed, position v holds the old element v
                // + deleted.
                const auto kept = v + test.deleted;
                EXPECT_EQ( attribute.value( v ), ( std::vector< index_t >{ kept, kept } ) );
            }
            // Growing again after a give-back starts from the kept values.
            attribute.resize( attribute.size() + 1 );
            // The new element reads the empty default, not a stale value.
            EXPECT_TRUE( attribute.value( attribute.size() - 1 ).empty() );
        }
    }

    TEST( VariableAttribute, copy_from_and_duplicate )
    {
        VariableAttribute< std::string > source{ "d", {} };
        fill( source, { "x", "y", "z" } );
        VariableAttribute< std::string > target{ "t", {} };
        target.resize( 2 );
        target.set_value( 0, "old" );

        // n = 0 takes the default value only.
        target.copy_from( source, 0 );
        // With n = 0 the target takes source's default d, yet its existing elements keep their
        // values, including element 1, which still holds the old default t.
        EXPECT_EQ( target.default_value(), "d" );
        EXPECT_EQ( values_of( target, 2 ),
            ( std::vector< std::string >{ "old", "t" } ) );

        // The first three values of source replace those of target.
        target.copy_from( source, 3 );
        EXPECT_EQ( values_of( target, 3 ), values_of( source, 3 ) );

        // Self copy leaves the values as they are.
        target.copy_from( target, 3 );
        EXPECT_EQ( values_of( target, 3 ), values_of( source, 3 ) );

        const VariableAttribute< double > other_type{ 0., {} };
        const SparseAttribute< std::string > other_storage{ "d", {} };
        // A different value type or a sparse source throws std::bad_cast, and the target keeps the
        // values it had.
        EXPECT_THROW( target.copy_from( other_type, 1 ), std::bad_cast );
        EXPECT_THROW( target.copy_from( other_storage, 1 ), std::bad_cast );
        EXPECT_EQ( values_of( target, 3 ), values_of( source, 3 ) );

        VariableAttribute< std::string > flagged{ "f", { true, false } };
        flagged.resize( 2 );
        flagged.set_value( 1, "v" );
        // duplicate copies the default, properties and values but not the name. The copy has its
        // own storage, so the later write to flagged does not reach it.
        const auto copy = flagged.duplicate();
        const auto& typed =
            dynamic_cast< const VariableAttribute< std::string >& >( *copy );
        EXPECT_EQ( typed.default_value(), "f" );
        EXPECT_TRUE( typed.properties().assignable );
        EXPECT_FALSE( typed.properties().interpolable );
        EXPECT_EQ( values_of( typed, 2 ),
            ( std::vector< std::string >{ "f", "v" } ) );
        EXPECT_TRUE( typed.name().empty() );
        flagged.set_value( 1, "changed" );
        EXPECT_EQ( typed.value( 1 ), "v" );
    }

    TEST( VariableAttribute, extract_through_a_table )
    {
        VariableAttribute< std::string > source{ "d", {} };
        fill( source, { "a", "b", "c" } );
        struct Case
        {
            std::vector< index_t > table;
            index_t n;
            std::vector< std::string > expected;
        };
        // table[i] is the new index of source element i, or NO_ID to drop it, and unwritten
        // targets take the default d. So { 2, 0, 1 } sends a to 2, b to 0 and c to 1, giving b c
        // a. The empty table with n = 2 gives two defaults.
        const std::vector< Case > cases{
            { { NO_ID, 0 }, 1, { "b" } },
            { {}, 2, { "d", "d" } },
            { { NO_ID, NO_ID, NO_ID }, 1, { "d" } },
            { { 2, 0, 1 }, 3, { "b", "c", "a" } },
            { { 0, 0, 1 }, 2, { "b", "c" } }, // the last writer wins
        };
        for( const auto& test : cases )
        {
            const auto extracted = source.extract( test.table, test.n );
            const auto& typed =
                dynamic_cast< const VariableAttribute< std::string >& >(
                    *extracted );
            EXPECT_EQ( typed.size(), test.n );
            EXPECT_EQ( values_of( typed, test.n ), test.expected );
        }
        // With n = 2, target 2 is out of range, so extract throws and the source is untouched.
        const std::vector< index_t > beyond{ 0, 2 };
        expect_extract_failure( [&] { source.extract( beyond, 2 ); } );
        EXPECT_EQ( values_of( source, 3 ),
            ( std::vector< std::string >{ "a", "b", "c" } ) );
    }

    TEST( VariableAttribute, extract_through_a_mapping )
    {
        VariableAttribute< std::string > source{ "d", {} };
        fill( source, { "a", "b", "c" } );
        // Unlike a table, a mapping can send one source element to several targets.
        orvane::GenericMapping< index_t, index_t > mapping;
        mapping.map( 0, 1 );
        mapping.map( 0, 2 );
        mapping.map( 2, 0 );
        // a goes to 1 and 2, c to 0, b is unmapped and nothing reaches 3, giving c a a d.
        const auto extracted = source.extract( mapping, 4 );
        EXPECT_EQ( values_of( dynamic_cast< const VariableAttribute< std::string >& >(
                                  *extracted ),
                       4 ),
            ( std::vector< std::string >{ "c", "a", "a", "d" } ) );

        // With n = 2, the second target of a, 2, is out of range.
        expect_extract_failure( [&] { source.extract( mapping, 2 ); } );
        // An empty mapping writes nothing, so all n values are defaults.
        const orvane::GenericMapping< index_t, index_t > empty;
        EXPECT_EQ(
            values_of( dynamic_cast< const VariableAttribute< std::string >& >(
                           *source.extract( empty, 2 ) ),
                2 ),
            ( std::vector< std::string >{ "d", "d" } ) );
    }

    TEST( Attribute, permutation_and_deletion_agree_for_both_storages )
    {
        VariableAttribute< std::string > dense{ "d", {} };
        fill( dense, { "a", "b", "c" } );
        SparseAttribute< std::string > sparse{ "d", {} };
        fill( sparse, { { 0, "a" }, { 1, "b" }, { 2, "c" } } );
        const std::vector< index_t > permutation{ 2, 0, 1 };
        // Both storages use the same convention: the new element i is the old element
        // permutation[i].
        dense.apply_permutation( permutation );
        sparse.apply_permutation( permutation );
        const std::vector< std::string > permuted{ "c", "a", "b" };
        EXPECT_EQ( values_of( dense, 3 ), permuted );
        EXPECT_EQ( values_of( sparse, 3 ), permuted );

        const std::vector< bool > flags{ false, true, false };
        // After the middle element is deleted, dense shrinks to two values. The sparse attribute
        // reads the default at index 2 once its entry there has moved to 1.
        dense.erase_flagged_elements( flags );
        sparse.erase_flagged_elements( flags );
        EXPECT_EQ( values_of( dense, 2 ), ( std::vector< std::string >{ "c", "b" } ) );
        EXPECT_EQ( values_of( sparse, 3 ),
            ( std::vector< std::string >{ "c", "b", "d" } ) );
        EXPECT_EQ( dense.size(), 2u );
    }

    TEST( SparseAttribute, entries_beyond_the_elements_are_dropped )
    {
        // Entries 5 and 9 lie beyond the three elements.
        SparseAttribute< std::string > permuted{ "d", {} };
        fill( permuted, { { 0, "a" }, { 5, "x" }, { 9, "y" } } );
        // With { 1, 2, 0 } the old element 0 becomes element 2. The entries at 5 and 9 lie outside
        // the three permuted elements and are removed, leaving one entry.
        const std::vector< index_t > permutation{ 1, 2, 0 };
        permuted.apply_permutation( permutation );
        EXPECT_EQ( values_of( permuted, 10 ),
            ( std::vector< std::string >{
                "d", "d", "a", "d", "d", "d", "d", "d", "d", "d" } ) );
        EXPECT_EQ( permuted.nb_entries(), 1u );

        SparseAttribute< std::string > erased{ "d", {} };
        fill( erased, { { 2, "c" }, { 5, "x" }, { 1, "d" } } );
        // Deleting element 0 shifts c from 2 to 1 and the entry d from 1 to 0. The entry at 5 lies
        // outside the three flags and is removed.
        erased.erase_flagged_elements( { true, false, false } );
        EXPECT_EQ( values_of( erased, 6 ),
            ( std::vector< std::string >{ "d", "c", "d", "d", "d", "d" } ) );
        // The entry equal to the default is dropped as well.
        EXPECT_EQ( erased.nb_entries(), 1u );
    }

    TEST( SparseAttribute, reads_writes_and_copies )
    {
        SparseAttribute< std::string > attribute{ "d", {} };
        // A sparse attribute reads the default at any index, even close to NO_ID and before any
        // resize.
        EXPECT_EQ( attribute.value( 0 ), "d" );
        EXPECT_EQ( attribute.value( NO_ID - 1 ), "d" );
        attribute.resize( 100 );
        // Resizing creates no entries.
        EXPECT_EQ( attribute.nb_entries(), 0u );
        // Writing a value equal to the default is accepted and reads back unchanged.
        attribute.set_value( 3, "d" );
        EXPECT_EQ( attribute.value( 3 ), "d" );

        // assign from an element without entry gives the target the default.
        attribute.set_value( 4, "v" );
        // Element 1 has no entry, so element 4 ends with the default and its v is gone.
        attribute.assign_element_value( 1, 4 );
        EXPECT_EQ( attribute.value( 4 ), "d" );
        attribute.set_value( 4, "v" );
        // Assigning an element to itself keeps its value.
        attribute.assign_element_value( 4, 4 );
        EXPECT_EQ( attribute.value( 4 ), "v" );

        // interpolation stores the default, also over another value.
        const AttributeLinearInterpolation interpolation{
            std::vector< index_t >{ 4 }, std::vector< double >{ 1. } };
        // For string values, interpolation gives the default, even though element 4 held v and is
        // its own only source with weight 1.
        attribute.interpolate_element_value( interpolation, 4 );
        EXPECT_EQ( attribute.value( 4 ), "d" );

        // copy_from gives exactly other's first n values: the entries held
        // before do not survive.
        SparseAttribute< std::string > target{ "d", {} };
        fill( target, { { 1, "a" }, { 7, "b" } } );
        SparseAttribute< std::string > other{ "e", {} };
        other.set_value( 0, "x" );
        other.set_value( 2, "y" );
        other.set_value( 5, "z" ); // beyond n
        // The target takes other's default e and its entries below n = 3. Target's own entries at
        // 1 and 7 are gone, and other's entry at 5 is not copied.
        target.copy_from( other, 3 );
        EXPECT_EQ( target.default_value(), "e" );
        EXPECT_EQ( values_of( target, 8 ),
            ( std::vector< std::string >{
                "x", "e", "y", "e", "e", "e", "e", "e" } ) );
        // A dense source throws std::bad_cast.
        EXPECT_THROW( target.copy_from( VariableAttribute< std::string >{ "d", {} }, 1 ),
            std::bad_cast );

        // The duplicate keeps the entries but has no name.
        const auto copy = target.duplicate();
        EXPECT_EQ( values_of( dynamic_cast< const SparseAttribute< std::string >& >( *copy ),
                       3 ),
            ( std::vector< std::string >{ "x", "e", "y" } ) );
        EXPECT_TRUE( copy->name().empty() );
    }

    TEST( SparseAttribute, extract_looks_only_at_written_values )
    {
        SparseAttribute< std::string > source{ "d", {} };
        fill( source, { { 0, "a" } } );
        // Element 1 has the default: its target 5 is never written.
        const std::vector< index_t > default_beyond{ NO_ID, 5 };
        // Element 0 is dropped through NO_ID, and element 1 has no entry, so its out-of-range
        // target 5 is never checked; the result has no entries.
        const auto extracted = source.extract( default_beyond, 2 );
        const auto& typed =
            dynamic_cast< const SparseAttribute< std::string >& >( *extracted );
        EXPECT_EQ( typed.nb_entries(), 0u );
        EXPECT_EQ( values_of( typed, 2 ), ( std::vector< std::string >{ "d", "d" } ) );

        const std::vector< index_t > written_beyond{ 5, NO_ID };
        // Element 0 holds a and its target 5 is past n = 2, so the extraction throws and the
        // source keeps a.
        expect_extract_failure( [&] { source.extract( written_beyond, 2 ); } );
        EXPECT_EQ( source.value( 0 ), "a" );

        // { 1, 0 } moves a to element 1.
        const std::vector< index_t > kept{ 1, 0 };
        EXPECT_EQ( values_of( dynamic_cast< const SparseAttribute< std::string >& >(
                                  *source.extract( kept, 2 ) ),
                       2 ),
            ( std::vector< std::string >{ "d", "a" } ) );

        orvane::GenericMapping< index_t, index_t > mapping;
        mapping.map( 1, 7 ); // default-valued: accepted
        mapping.map( 0, 1 );
        EXPECT_EQ( values_of( dynamic_cast< const SparseAttribute< std::string >& >(
                                  *source.extract( mapping, 2 ) ),
                       2 ),
            ( std::vector< std::string >{ "d", "a" } ) );
        // A second target, 2, for the written element 0 lies past n = 2 and makes the whole
        // extraction throw.
        mapping.map( 0, 2 );
        expect_extract_failure( [&] { source.extract( mapping, 2 ); } );
    }

    TEST( Attribute, interpolation_by_value_type )
    {
        VariableAttribute< double > values{ -1., { false, true } };
        values.resize( 3 );
        values.set_value( 0, 4. );
        values.set_value( 1, 8. );
        // 0.25 * 4 + 0.75 * 8 = 1 + 6 = 7.
        values.interpolate_element_value(
            { std::vector< index_t >{ 0, 1 }, std::vector< double >{ 0.25, 0.75 } },
            2 );
        EXPECT_EQ( values.value( 2 ), 7. );

        // The element takes part with its old value.
        values.set_value( 0, 2. );
        values.set_value( 1, 6. );
        // 0.5 * 2 + 0.5 * 6 = 4, written over the 2 that took part.
        values.interpolate_element_value(
            { std::vector< index_t >{ 0, 1 }, std::vector< double >{ 0.5, 0.5 } },
            0 );
        EXPECT_EQ( values.value( 0 ), 4. );

        // With no indices the weighted sum is empty, so the element becomes 0.
        values.interpolate_element_value(
            { std::vector< index_t >{}, std::vector< double >{} }, 1 );
        EXPECT_EQ( values.value( 1 ), 0. );

        const AttributeLinearInterpolation weights{
            std::vector< index_t >{ 0, 1 }, std::vector< double >{ 0.5, 0.5 } };
        VariableAttribute< unsigned int > counters{ 9u, {} };
        counters.resize( 3 );
        counters.set_value( 0, 2 );
        counters.set_value( 1, 4 );
        counters.set_value( 2, 7 );
        // Unsigned integers are not blended: element 2 becomes the default 9, not a weighted mix
        // of 2 and 4.
        counters.interpolate_element_value( weights, 2 );
        EXPECT_EQ( counters.value( 2 ), 9u );

        VariableAttribute< bool > flags{ true, {} };
        flags.resize( 2 );
        flags.set_value( 0, false );
        flags.set_value( 1, false );
        // Bools likewise take the default true, though both sources are false.
        flags.interpolate_element_value( weights, 1 );
        EXPECT_TRUE( flags.value( 1 ) );

        using List = absl::InlinedVector< index_t, 1 >;
        VariableAttribute< List > lists{ List{ 1, 2 }, {} };
        lists.resize( 2 );
        lists.set_value( 0, List{ 5 } );
        // List values also take the default { 1, 2 }.
        lists.interpolate_element_value( weights, 0 );
        EXPECT_EQ( lists.value( 0 ), ( List{ 1, 2 } ) );
    }

    TEST( Attribute, scalar_views )
    {
        VariableAttribute< unsigned int > counters{ 7u, {} };
        VariableAttribute< bool > flags{ true, {} };
        VariableAttribute< double > doubles{ 0.1, {} };
        VariableAttribute< absl::InlinedVector< index_t, 1 > > lists{ { 3 }, {} };
        VariableAttribute< orvane::uuid > ids{ orvane::uuid{}, {} };
        SparseAttribute< orvane::uuid > sparse_ids{ orvane::uuid{}, {} };
        // (1 << 24) + 1 needs 25 significant bits, one more than a float holds, so its float view
        // rounds down to 1 << 24.
        VariableAttribute< unsigned int > large{ ( 1u << 24 ) + 1, {} };
        // sparse_ids is left out of the resize and still reads its default at element 0.
        for( orvane::AttributeBase* attribute : std::vector< orvane::AttributeBase* >{
                 &counters, &flags, &doubles, &lists, &ids, &large } )
        {
            attribute->resize( 1 );
        }
        struct Case
        {
            const orvane::AttributeBase* attribute;
            bool convertible;
            float scalar;
        };
        // Numbers and bools convert to float; lists and uuids do not and report 0. Each attribute
        // reports one scalar, and item 2 reads the same as the whole value here.
        const std::vector< Case > cases{
            { &counters, true, 7.f },
            { &flags, true, 1.f },
            { &doubles, true, static_cast< float >( 0.1 ) },
            { &large, true, static_cast< float >( 1u << 24 ) }, // rounded
            { &lists, false, 0.f },
            { &ids, false, 0.f },
            { &sparse_ids, false, 0.f },
        };
        for( const auto& test : cases )
        {
            EXPECT_EQ( test.attribute->is_scalar_convertible(), test.convertible );
            EXPECT_EQ( test.attribute->nb_scalars(), 1 );
            EXPECT_EQ( test.attribute->scalar_value( 0 ), test.scalar );
            EXPECT_EQ( test.attribute->scalar_item_value( 0, 2 ), test.scalar );
        }
        // The type name depends on the value type only, so dense and sparse uuids share it.
        EXPECT_EQ( counters.value_type_name(), "unsigned int" );
        EXPECT_EQ( doubles.value_type_name(), "double" );
        EXPECT_EQ( ids.value_type_name(), sparse_ids.value_type_name() );
    }

    TEST( VariableAttribute, bool_values_take_one_byte_each )
    {
        // Unlike std::vector< bool >, values take one byte each and value returns a reference into
        // that storage, so neighbouring addresses differ by 1.
        VariableAttribute< bool > flags{ false, {} };
        flags.resize( 5 );
        flags.set_value( 3, true );
        for( index_t i = 0; i + 1 < 5; i++ )
        {
            EXPECT_EQ( reinterpret_cast< const char* >( &flags.value( i + 1 ) )
                           - reinterpret_cast< const char* >( &flags.value( i ) ),
                1 );
        }
        // modify_value edits in place: element 1 flips from false to true.
        flags.modify_value( 1, []( bool& value ) { value = !value; } );
        EXPECT_EQ( values_of( flags, 5 ),
            ( std::vector< bool >{ false, true, false, true, false } ) );
        // Element 3's true is copied to element 0.
        flags.assign_element_value( 3, 0 );
        EXPECT_TRUE( flags.value( 0 ) );
    }

    /// Grows the attribute one element at a time to `size`, writing each
    /// new element's index; shrinks it to `kept`, grows it again by one and
    /// checks every value.
    template < typename T, typename MakeValue >
    void grow_one_by_one( const T& default_value,
        index_t size,
        index_t kept,
        const MakeValue& make_value )
    {
        // The default comes from the caller, so each growth step can check that a new element
        // starts at it.
        VariableAttribute< T > attribute{ default_value, {} };
        for( index_t i = 0; i < size; i++ )
        {
            attribute.resize( i + 1 );
            ASSERT_EQ( attribute.value( i ), default_value ) << i;
            attribute.set_value( i, make_value( i ) );
        }
        // The duplicate is taken at full size, before shrinking, so it shows that the whole large
        // storage is copied.
        const auto copy = std::dynamic_pointer_cast< VariableAttribute< T > >(
            attribute.duplicate() );
        // Shrinking and then growing by two: the regrown elements must read the default.
        attribute.resize( kept );
        attribute.resize( kept + 2 );
        for( index_t i = 0; i < size; i++ )
        {
            ASSERT_EQ( copy->value( i ), make_value( i ) ) << i;
            if( i < kept )
            {
                ASSERT_EQ( attribute.value( i ), make_value( i ) ) << i;
            }
        }
        // Shrinking kept the old values in the storage: regrowing must not
        // bring them back.
        EXPECT_EQ( attribute.value( kept ), default_value );
        EXPECT_EQ( attribute.value( kept + 1 ), default_value );
    }

    TEST( VariableAttribute, large_arrays_keep_their_values_as_they_grow )
    {
        // Past 2 MiB the storage moves to huge pages, both for values copied
        // byte by byte and for values with their own copy.
        grow_one_by_one< double >( -1., 300000, 280000,
            []( index_t i ) { return 0.5 * i; } );
        // The 300000 eight-byte doubles above take 2,400,000 bytes. These 2,200,000 one-byte bools
        // take 2,200,000 bytes, both above 2 MiB (2,097,152 bytes), and the 2,100,000 kept after
        // shrinking still are.
        grow_one_by_one< bool >( true, 2200000, 2100000,
            []( index_t i ) { return i % 3 == 0; } );
        grow_one_by_one< std::string >( "-", 70000, 66000,
            []( index_t i ) { return std::to_string( i ); } );
    }

    TEST( VariableAttribute, container_values_are_whole_copies )
    {
        using Lists = std::vector< std::vector< index_t > >;
        // Each value is a vector of vectors, so assigning copies the whole nested list.
        VariableAttribute< Lists > attribute{ Lists{}, {} };
        attribute.resize( 3 );
        attribute.modify_value( 0, []( Lists& value ) { value.push_back( { 1, 2 } ); } );
        attribute.assign_element_value( 0, 2 );
        // Growing element 0's inner list after the assignment leaves element 2's copy at { 1, 2 }.
        attribute.modify_value( 0, []( Lists& value ) { value[0].push_back( 3 ); } );
        EXPECT_EQ( attribute.value( 2 ), ( Lists{ { 1, 2 } } ) );
        EXPECT_EQ( attribute.value( 0 ), ( Lists{ { 1, 2, 3 } } ) );
        // Assigning element 2 to itself keeps its value.
        attribute.assign_element_value( 2, 2 );
        EXPECT_EQ( attribute.value( 2 ), ( Lists{ { 1, 2 } } ) );
        // Deleting element 0 moves the empty element 1 to 0 and element 2's list to 1.
        attribute.erase_flagged_elements( { true, false, false } );
        EXPECT_EQ( attribute.value( 1 ), ( Lists{ { 1, 2 } } ) );
        EXPECT_TRUE( attribute.value( 0 ).empty() );
    }
} // namespace
