/*
 * Tests AttributeManager, which keeps named attributes of one value type each, stored densely
 * (VariableAttribute) or sparsely (SparseAttribute), all sized to a shared element count. Each
 * test sizes a manager, registers attributes through find_or_create_attribute, and then checks two
 * things: the handles returned at creation and what the manager's own lookups report after
 * resizing, permuting, deleting, assigning, interpolating, copying, restoring or importing.
 * Failures are checked through expect_message, which needs the exact exception text. The last test
 * replays random edits against a plain vector and logs the seed for replay.
 */
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/uuid.hpp>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    using orvane::AttributeLinearInterpolation;
    using orvane::AttributeManager;
    using orvane::index_t;
    using orvane::NO_ID;
    using orvane::OpenOrvaneException;
    using orvane::SparseAttribute;
    using orvane::VariableAttribute;

    // Expected text, compared byte for byte, when a name is reused with another value type or
    // another storage kind.
    constexpr const char* CREATE_MESSAGE =
        "[AttributeManager::find_or_create_attribute] Do not instantiate an "
        "attribute if an instantiated attribute of the same name with "
        "different storage already exists.";
    // Expected text when the typed find_attribute meets a name that is absent or registered with
    // another value type; the tests below show both cases.
    constexpr const char* FIND_MESSAGE =
        "[AttributeManager::find_attribute] You have to create an attribute "
        "before using it. See find_or_create_attribute method and derived "
        "classes of ReadOnlyAttribute.";

    // Passes only if call throws OpenOrvaneException with exactly message and depth 0. A normal
    // return is reported as a failure naming the expected message, and any other exception type
    // escapes to gtest as an unexpected one.
    void expect_message( const auto& call, const char* message )
    {
        try
        {
            call();
            // FAIL() returns from expect_message, so a call that does not throw ends the check
            // here without reaching the catch.
            FAIL() << "should throw: " << message;
        }
        catch( const OpenOrvaneException& exception )
        {
            EXPECT_STREQ( exception.what(), message );
            EXPECT_EQ( exception.depth(), 0 );
        }
    }

    TEST( AttributeManager, find_or_create_returns_the_first_attribute )
    {
        AttributeManager manager;
        // The size set before the attribute exists still counts: the attribute is created with the
        // manager's 3 elements, each holding the default 4.
        manager.resize( 3 );
        // Properties are listed as { assignable, interpolable }, so this attribute is assignable
        // but not interpolable.
        auto stamp = manager.find_or_create_attribute< VariableAttribute,
            unsigned int >( "stamp", 4u, { true, false } );
        EXPECT_EQ( stamp->size(), 3u );
        EXPECT_EQ( stamp->value( 2 ), 4u );
        EXPECT_EQ( stamp->name(), "stamp" );
        stamp->set_value( 1, 8 );

        // A second find_or_create with the same name, type and storage returns the existing
        // handle. Its default 0 is ignored, so the default stays 4 and the properties stay as
        // first given.
        const auto again = manager.find_or_create_attribute< VariableAttribute,
            unsigned int >( "stamp", 0u );
        EXPECT_EQ( again, stamp );
        EXPECT_EQ( again->default_value(), 4u );
        EXPECT_TRUE( again->properties().assignable );

        // Same name with a different value type is rejected, even though the storage matches.
        expect_message(
            [&] {
                manager.find_or_create_attribute< VariableAttribute, bool >(
                    "stamp", true );
            },
            CREATE_MESSAGE );
        // Same value type with sparse storage is rejected with the same message.
        expect_message(
            [&] {
                manager.find_or_create_attribute< SparseAttribute, unsigned int >(
                    "stamp", 0u );
            },
            CREATE_MESSAGE );
        // find_attribute_base goes by name only and yields the very same object. The typed
        // find_attribute fails on a type mismatch with the lookup message, not the creation one.
        EXPECT_EQ( manager.find_attribute_base( "stamp" ), stamp );
        EXPECT_EQ( manager.find_attribute< unsigned int >( "stamp" )->value( 1 ), 8u );
        expect_message( [&] { manager.find_attribute< bool >( "stamp" ); },
            FIND_MESSAGE );

        // Deleting the name makes the next creation fresh; the old handle
        // lives on, detached.
        manager.delete_attribute( "stamp" );
        // The new attribute starts from its own default 0 at the manager's size. The old handle
        // still reads 8 because the shared pointer held here keeps it alive.
        const auto fresh = manager.find_or_create_attribute< VariableAttribute,
            unsigned int >( "stamp", 0u );
        EXPECT_NE( fresh, stamp );
        EXPECT_EQ( fresh->value( 1 ), 0u );
        EXPECT_EQ( stamp->value( 1 ), 8u );
    }

    TEST( AttributeManager, find_attribute_reads_either_storage )
    {
        AttributeManager manager;
        manager.resize( 2 );
        const orvane::uuid none;
        const orvane::uuid corner;
        // Sparse storage: only element 1 gets an entry, so element 0 reads the default.
        auto corners = manager.find_or_create_attribute< SparseAttribute,
            orvane::uuid >( "corner_uuid", none );
        corners->set_value( 1, corner );
        // The typed lookup does not depend on storage: the same read-only handle reads sparse as
        // well as dense attributes.
        const auto read = manager.find_attribute< orvane::uuid >( "corner_uuid" );
        EXPECT_EQ( read->value( 0 ), none );
        EXPECT_EQ( read->value( 1 ), corner );
        expect_message(
            [&] {
                manager.find_or_create_attribute< VariableAttribute, orvane::uuid >(
                    "corner_uuid", none );
            },
            CREATE_MESSAGE );

        // For an absent name the typed lookup throws, while attribute_exists and
        // find_attribute_base report absence without throwing. None of these lookups registers the
        // name, as the name list shows.
        expect_message( [&] { manager.find_attribute< double >( "absent" ); },
            FIND_MESSAGE );
        EXPECT_FALSE( manager.attribute_exists( "absent" ) );
        EXPECT_EQ( manager.find_attribute_base( "absent" ), nullptr );
        EXPECT_EQ( manager.attribute_names(),
            ( std::vector< std::string_view >{ "corner_uuid" } ) );
    }

    TEST( AttributeManager, keeps_attributes_sized_with_the_elements )
    {
        AttributeManager manager;
        // Both attributes are created while the manager has 0 elements; the resize that follows
        // grows them.
        auto dense = manager.find_or_create_attribute< VariableAttribute,
            std::string >( "dense", "-" );
        auto sparse = manager.find_or_create_attribute< SparseAttribute,
            std::string >( "sparse", "-" );
        manager.resize( 3 );
        for( index_t i = 0; i < 3; i++ )
        {
            dense->set_value( i, std::string( 1, 'a' + i ) );
            sparse->set_value( i, std::string( 1, 'a' + i ) );
        }
        // After the permutation, element i is the old element permutation[i], so a, b, c becomes
        // c, a, b. Deleting the flagged middle element a then leaves c, b.
        manager.permute_elements( std::vector< index_t >{ 2, 0, 1 } );
        manager.delete_elements( { false, true, false } );
        EXPECT_EQ( manager.nb_elements(), 2u );
        EXPECT_EQ( dense->size(), 2u );
        for( const auto& attribute :
            { manager.find_attribute< std::string >( "dense" ),
                manager.find_attribute< std::string >( "sparse" ) } )
        {
            EXPECT_EQ( attribute->value( 0 ), "c" );
            EXPECT_EQ( attribute->value( 1 ), "b" );
        }
        // The sparse attribute has no entry left at index 2 once the elements shrink to two, so it
        // reads the default there.
        EXPECT_EQ( sparse->value( 2 ), "-" );

        // An attribute created after the edits starts at the current count, 2.
        auto late = manager.find_or_create_attribute< VariableAttribute, bool >(
            "late", true );
        EXPECT_EQ( late->size(), 2u );

        // A flag list whose length differs from the element count (1 flag for 2 elements) throws.
        EXPECT_THROW( manager.delete_elements( { true } ), OpenOrvaneException );
        // Malformed permutations throw: too short, a repeated index, and an index beyond the two
        // elements.
        for( const auto& malformed : std::vector< std::vector< index_t > >{
                 { 0 }, { 1, 1 }, { 0, 2 } } )
        {
            EXPECT_THROW( manager.permute_elements( malformed ), OpenOrvaneException );
        }
        // The failed calls left the dense attribute's size and values untouched.
        EXPECT_EQ( dense->value( 0 ), "c" );
        EXPECT_EQ( dense->size(), 2u );

        // reserve reaches the attributes: the dense storage gets room for at least 64 values.
        manager.reserve( 64 );
        EXPECT_GE( dense->capacity(), 64u );

        // clear drops both the elements and every registered attribute.
        manager.clear();
        EXPECT_EQ( manager.nb_elements(), 0u );
        EXPECT_TRUE( manager.attribute_names().empty() );
    }

    TEST( AttributeManager, assigns_and_interpolates_by_property )
    {
        AttributeManager manager;
        manager.resize( 3 );
        auto plain = manager.find_or_create_attribute< VariableAttribute, double >(
            "plain", -1. );
        // An attribute with neither property leaves both queries false.
        EXPECT_FALSE( manager.has_assignable_attributes() );
        EXPECT_FALSE( manager.has_interpolable_attributes() );
        auto assigned = manager.find_or_create_attribute< VariableAttribute,
            double >( "assigned", -1., { true, false } );
        auto interpolated = manager.find_or_create_attribute< VariableAttribute,
            double >( "interpolated", -1., { false, true } );
        EXPECT_TRUE( manager.has_assignable_attributes() );
        EXPECT_TRUE( manager.has_interpolable_attributes() );
        for( const auto& attribute : { plain, assigned, interpolated } )
        {
            attribute->set_value( 0, 2. );
            attribute->set_value( 1, 6. );
        }
        // Element 1 is copied to element 2 only in the assignable attribute; the other two keep
        // their default -1 at element 2.
        manager.assign_attribute_value( 1, 2 );
        EXPECT_EQ( plain->value( 2 ), -1. );
        EXPECT_EQ( assigned->value( 2 ), 6. );
        EXPECT_EQ( interpolated->value( 2 ), -1. );

        // Weights 0.5 and 0.5 over elements 0 and 1 give 0.5 * 2 + 0.5 * 6 = 4. Only the
        // interpolable attribute gets it at element 0, though element 0 is also one of the
        // sources.
        manager.interpolate_attribute_value(
            AttributeLinearInterpolation{ std::vector< index_t >{ 0, 1 },
                std::vector< double >{ 0.5, 0.5 } },
            0 );
        EXPECT_EQ( plain->value( 0 ), 2. );
        EXPECT_EQ( assigned->value( 0 ), 2. );
        EXPECT_EQ( interpolated->value( 0 ), 4. );
    }

    TEST( AttributeManager, properties_follow_every_change_of_the_attributes )
    {
        // Each step changes the registered attributes, then expects whether
        // an assignable and an interpolable attribute remain, and that one
        // more element reaches every attribute.
        AttributeManager manager;
        // The manager starts with two elements, and every step adds one more, so the sizes checked
        // grow with the step count.
        manager.resize( 2 );
        // The copy step replaces this manager's contents with those of other: one interpolable
        // double attribute and no elements.
        AttributeManager other;
        other.find_or_create_attribute< VariableAttribute, double >(
            "from_other", 0., { false, true } );
        struct Step
        {
            const char* what;
            std::function< void() > change;
            bool assignable;
            bool interpolable;
        };
        const std::vector< Step > steps{
            { "assignable added",
                [&] {
                    manager.find_or_create_attribute< VariableAttribute, int >(
                        "a", 1, { true, false } );
                },
                true, false },
            { "interpolable added",
                [&] {
                    manager.find_or_create_attribute< SparseAttribute, double >(
                        "b", 2., { false, true } );
                },
                true, true },
            { "assignable replaced under its name",
                [&] {
                    // Registering under an existing name replaces that attribute. The replacement
                    // has default properties, so no assignable attribute remains.
                    manager.register_attribute(
                        std::make_shared< VariableAttribute< int > >(
                            3, orvane::AttributeProperties{} ),
                        "a" );
                },
                false, true },
            { "interpolable deleted",
                [&] { manager.delete_attribute( "b" ); }, false, false },
            { "copied from a manager with an interpolable",
                [&] { manager.copy( other ); }, false, true },
            { "cleared", [&] { manager.clear(); }, false, false },
            { "assignable added after clearing",
                [&] {
                    manager.find_or_create_attribute< VariableAttribute, int >(
                        "c", 4, { true, true } );
                },
                true, true },
        };
        for( const auto& step : steps )
        {
            step.change();
            EXPECT_EQ( manager.has_assignable_attributes(), step.assignable )
                << step.what;
            EXPECT_EQ( manager.has_interpolable_attributes(), step.interpolable )
                << step.what;
            // Growing by one after every kind of change checks that the resize also reaches
            // attributes that were replaced, copied or added after a clear.
            const auto nb_elements = manager.nb_elements() + 1;
            manager.resize( nb_elements );
            for( const auto name : manager.attribute_names() )
            {
                const auto attribute = manager.find_attribute_base( name );
                // Only dense int and double attributes are checked; the sparse attribute b fails
                // both casts and is skipped.
                if( const auto ints = std::dynamic_pointer_cast<
                        VariableAttribute< int > >( attribute ) )
                {
                    EXPECT_EQ( ints->size(), nb_elements ) << step.what << name;
                }
                if( const auto doubles = std::dynamic_pointer_cast<
                        VariableAttribute< double > >( attribute ) )
                {
                    EXPECT_EQ( doubles->size(), nb_elements ) << step.what << name;
                }
            }
        }
        // The last element was created by the final resize after c was added, so it holds c's
        // default 4.
        const auto last = manager.find_attribute< int >( "c" );
        EXPECT_EQ( last->value( manager.nb_elements() - 1 ), 4 );
    }

    TEST( AttributeManager, copy_duplicates_every_attribute )
    {
        AttributeManager source;
        source.resize( 2 );
        auto values = source.find_or_create_attribute< VariableAttribute,
            unsigned int >( "values", 0u, { false, true } );
        values->set_value( 1, 5 );
        AttributeManager copy;
        // The target starts with 7 elements and an attribute of its own; copy discards both.
        copy.resize( 7 );
        copy.find_or_create_attribute< VariableAttribute, bool >( "stale", false );
        copy.copy( source );
        EXPECT_EQ( copy.nb_elements(), 2u );
        EXPECT_EQ( copy.attribute_names(),
            ( std::vector< std::string_view >{ "values" } ) );
        // A lookup with a different default finds the copied attribute. It is a distinct object
        // with the source's values and properties.
        const auto copied = copy.find_or_create_attribute< VariableAttribute,
            unsigned int >( "values", 9u );
        EXPECT_NE( copied, values );
        EXPECT_EQ( copied->value( 1 ), 5u );
        EXPECT_TRUE( copied->properties().interpolable );
        // Changing the source afterwards leaves the copy at 5, because the values were duplicated
        // and not shared.
        values->set_value( 1, 6 );
        EXPECT_EQ( copied->value( 1 ), 5u );

        // After the move, the source manager is left empty but still usable.
        AttributeManager moved{ std::move( copy ) };
        EXPECT_EQ( moved.nb_elements(), 2u );
        EXPECT_EQ( copy.nb_elements(), 0u ); // NOLINT: moved-from is valid
        EXPECT_TRUE( copy.attribute_names().empty() );
    }

    TEST( AttributeManager, restore_rolls_values_back_keeping_the_attributes )
    {
        AttributeManager manager;
        manager.resize( 3 );
        // The default is an empty vector, and the assignable flag lets the test check properties
        // after the restore.
        const auto dense = manager.find_or_create_attribute< VariableAttribute,
            std::vector< int > >( "dense", {}, { true, false } );
        const auto sparse =
            manager.find_or_create_attribute< SparseAttribute, double >( "sparse", 0. );
        dense->set_value( 1, { 4, 5 } );
        sparse->set_value( 2, 1.5 );
        AttributeManager saved;
        // saved is a deep copy taken at three elements; it holds the state to roll back to.
        saved.copy( manager );

        // Edits after the copy: values changed, elements and an attribute
        // added, an attribute deleted.
        manager.resize( 6 );
        dense->set_value( 1, { 7 } );
        dense->set_value( 5, { 8 } );
        sparse->set_value( 2, 2.5 );
        sparse->set_value( 4, 3.5 );
        manager.find_or_create_attribute< VariableAttribute, bool >( "later", true );
        manager.delete_attribute( "sparse" );

        // restore brings back saved's element count, names and values: later is dropped and sparse
        // reappears.
        manager.restore( saved );
        EXPECT_EQ( manager.nb_elements(), 3u );
        EXPECT_EQ( manager.attribute_names(),
            ( std::vector< std::string_view >{ "dense", "sparse" } ) );
        // The dense attribute is the same object, rolled back; the sparse
        // one, deleted meanwhile, comes back as a duplicate.
        EXPECT_EQ( manager.find_attribute_base( "dense" ), dense );
        EXPECT_EQ( dense->size(), 3u );
        EXPECT_EQ( dense->value( 1 ), ( std::vector< int >{ 4, 5 } ) );
        // Element 2 was never set before the copy, so it reads the empty default.
        EXPECT_TRUE( dense->value( 2 ).empty() );
        EXPECT_TRUE( dense->properties().assignable );
        const auto restored_sparse = manager.find_attribute< double >( "sparse" );
        // The restored sparse attribute is a new object; the handle kept from before its deletion
        // is not reattached.
        EXPECT_NE( manager.find_attribute_base( "sparse" ), sparse );
        EXPECT_EQ( restored_sparse->value( 2 ), 1.5 );
        // Element 1 had no entry before the copy, so it reads the default 0.
        EXPECT_EQ( restored_sparse->value( 1 ), 0. );
        // The restored manager keeps working with the handle: growing it
        // sizes the attribute, the copy is left alone.
        manager.resize( 4 );
        // The dense handle is still the registered object, so the manager's resize reaches it.
        // Writing through it leaves saved unchanged, still three elements with the old values.
        EXPECT_EQ( dense->size(), 4u );
        dense->set_value( 3, { 9 } );
        EXPECT_EQ( saved.nb_elements(), 3u );
        EXPECT_EQ( saved.find_attribute< std::vector< int > >( "dense" )->value( 1 ),
            ( std::vector< int >{ 4, 5 } ) );
        // The assignable flag comes back with the dense attribute's properties.
        EXPECT_TRUE( manager.has_assignable_attributes() );
    }

    TEST( AttributeManager, imports_managers_one_after_the_other )
    {
        // Two sets of two elements merged into one set of three: the second
        // element of the first set and the first element of the second
        // become the same element 1.
        AttributeManager first;
        // first sends its elements 0 and 1 to merged elements 0 and 1.
        first.resize( 2 );
        auto first_values = first.find_or_create_attribute< VariableAttribute,
            unsigned int >( "values", 0u );
        first_values->set_value( 0, 10 );
        first_values->set_value( 1, 11 );
        // clash is double here and bool in second.
        first.find_or_create_attribute< VariableAttribute, double >( "clash", 1. );
        auto only_first = first.find_or_create_attribute< SparseAttribute,
            std::string >( "only_first", "-" );
        only_first->set_value( 0, "f" );

        AttributeManager second;
        second.resize( 2 );
        auto second_values = second.find_or_create_attribute< VariableAttribute,
            unsigned int >( "values", 0u );
        second_values->set_value( 0, 20 );
        second_values->set_value( 1, 21 );
        second.find_or_create_attribute< VariableAttribute, bool >( "clash", true );

        AttributeManager merged;
        // The target count is fixed before importing. Each mapping gives, for each source element,
        // its target index or NO_ID.
        merged.resize( 3 );
        merged.import( first, std::vector< index_t >{ 0, 1 } );
        // The capture starts after the first import, so it counts only messages from the second.
        orvane::LoggerCapture capture;
        // second's element 0 is skipped through NO_ID, and its element 1 goes to 2. Element 1 of
        // merged keeps 11 from the first import.
        merged.import( second, std::vector< index_t >{ NO_ID, 2 } );

        const auto values = merged.find_attribute< unsigned int >( "values" );
        EXPECT_EQ( values->value( 0 ), 10u );
        EXPECT_EQ( values->value( 1 ), 11u );
        EXPECT_EQ( values->value( 2 ), 21u );
        // The sparse attribute known only to first is imported too; element 2 reads its default.
        EXPECT_EQ( merged.find_attribute< std::string >( "only_first" )->value( 0 ),
            "f" );
        EXPECT_EQ( merged.find_attribute< std::string >( "only_first" )->value( 2 ),
            "-" );
        // The clashing attribute keeps the type of the first import.
        EXPECT_EQ( merged.find_attribute< double >( "clash" )->value( 2 ), 1. );
        // Exactly one warning is logged, naming the clashing attribute, and the bool values are
        // not imported.
        const auto messages = capture.messages();
        ASSERT_EQ( messages.size(), 1u );
        EXPECT_EQ( messages[0].level, orvane::Logger::Level::warn );
        EXPECT_NE( messages[0].text.find( "clash" ), std::string::npos );

        // A target beyond the elements changes nothing.
        EXPECT_THROW( merged.import( second, std::vector< index_t >{ 0, 3 } ),
            OpenOrvaneException );
        // The throw came before any write: element 0 still holds 10, though the mapping would have
        // sent 20 there.
        EXPECT_EQ( values->value( 0 ), 10u );
        // A mapping longer than second's two elements throws as well.
        EXPECT_THROW( merged.import( second, std::vector< index_t >{ 0, 1, 2 } ),
            OpenOrvaneException );
    }

    // Random resizes, permutations and deletions, with a dense and a sparse
    // attribute checked against a plain vector after every step.
    TEST( AttributeManager, random_edits_keep_both_storages_in_step )
    {
        // Each run gets a fresh seed, reported with every failure through SCOPED_TRACE so a
        // failing sequence can be replayed.
        const auto seed = std::random_device{}();
        SCOPED_TRACE( "seed " + std::to_string( seed ) );
        std::mt19937 random{ seed };
        AttributeManager manager;
        // NO_ID is the default of both attributes, so unset sparse elements are compared against
        // it.
        auto dense = manager.find_or_create_attribute< VariableAttribute,
            unsigned int >( "dense", NO_ID );
        auto sparse = manager.find_or_create_attribute< SparseAttribute,
            unsigned int >( "sparse", NO_ID );
        std::vector< unsigned int > expected;
        unsigned int next_value{ 0 };
        // Each of the 300 steps picks one of three edits with equal chance: grow by 0 to 4
        // elements, shuffle, or delete about a quarter.
        for( int step = 0; step < 300; step++ )
        {
            const auto n = static_cast< index_t >( expected.size() );
            switch( random() % 3 )
            {
            case 0: {
                const auto added = static_cast< index_t >( random() % 5 );
                manager.resize( n + added );
                for( index_t i = n; i < n + added; i++ )
                {
                    expected.push_back( next_value );
                    dense->set_value( i, next_value );
                    // Only even values get a sparse entry, so odd elements must keep reading NO_ID
                    // through every later edit.
                    if( next_value % 2 == 0 )
                    {
                        sparse->set_value( i, next_value );
                    }
                    next_value++;
                }
                break;
            }
            case 1: {
                std::vector< index_t > permutation( n );
                for( index_t i = 0; i < n; i++ )
                {
                    permutation[i] = i;
                }
                // Shuffling the identity gives a valid permutation. It is applied to the manager
                // and, through orvane::permute with the same convention, to the reference vector.
                std::shuffle( permutation.begin(), permutation.end(), random );
                manager.permute_elements( permutation );
                orvane::permute( expected, permutation );
                break;
            }
            default: {
                std::vector< bool > flags( n );
                for( index_t i = 0; i < n; i++ )
                {
                    // Each element is flagged with chance one in four; an empty manager gets an
                    // empty flag list.
                    flags[i] = random() % 4 == 0;
                }
                manager.delete_elements( flags );
                orvane::delete_vector_elements( flags, expected );
            }
            }
            ASSERT_EQ( manager.nb_elements(), expected.size() );
            ASSERT_EQ( dense->size(), expected.size() );
            for( index_t i = 0; i < expected.size(); i++ )
            {
                ASSERT_EQ( dense->value( i ), expected[i] );
                ASSERT_EQ( sparse->value( i ),
                    expected[i] % 2 == 0 ? expected[i] : NO_ID );
            }
            // Entries for deleted elements must not pile up, so there are never more entries than
            // elements.
            ASSERT_LE( sparse->nb_entries(), expected.size() );
        }
    }
} // namespace
