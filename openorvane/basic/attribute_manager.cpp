/*
 * Keeps the named attributes of one element set in a name-ordered map of shared handles, and
 * resizes, reorders, deletes or fills the values of every attribute whenever the element count
 * changes. After each change to the map, index_attributes rebuilds a flat name-ordered list and
 * the counts of assignable and interpolable attributes, so the per-element calls avoid walking the
 * map. An undo log stores the element count and a copy of the map when it starts; each attribute
 * records its own value changes. undo_changes and stop_undo_log do nothing until start_undo_log
 * has been called.
 */
#include <openorvane/basic/attribute_manager.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>

namespace orvane
{
    class AttributeManager::Impl
    {
    public:
        // Ordered by name, so that every walk over the attributes (and the
        // warnings it may log) is the same from one run to the next.
        using Attributes =
            std::map< std::string, std::shared_ptr< AttributeBase >, std::less<> >;

        /// Rebuilds the lists below from the map; called after every change
        /// of the registered attributes.
        void index_attributes()
        {
            // Rebuilt from scratch rather than patched, so a replaced or erased attribute never
            // leaves a stale pointer in the list or a wrong count.
            in_order.clear();
            nb_assignable = 0;
            nb_interpolable = 0;
            for( const auto& entry : attributes )
            {
                in_order.push_back( entry.second.get() );
                nb_assignable += entry.second->properties().assignable ? 1 : 0;
                nb_interpolable += entry.second->properties().interpolable ? 1 : 0;
            }
        }

        // Shared handles: the same attribute object may also be held by callers and by the undo
        // log's copy of the map.
        Attributes attributes;
        // The attributes in name order, and how many have each property:
        // meshes resize their attributes and ask these questions once per
        // created element, which the map answers much more slowly. An
        // attribute's properties never change once it is constructed.
        std::vector< AttributeBase* > in_order;
        index_t nb_assignable{ 0 };
        index_t nb_interpolable{ 0 };
        // The count every registered attribute is resized to. It is stored separately because with
        // no attributes there is nothing to ask.
        index_t nb_elements{ 0 };

        /// The element count and the attributes registered when the undo
        /// log started.
        struct UndoLog
        {
            index_t nb_elements{ 0 };
            Attributes attributes;
        };
        // Empty while no log runs. Its map keeps attributes deleted since the start alive, so
        // undo_changes can bring them back.
        std::optional< UndoLog > undo_log;
    };

    // impl_ is never null: construction and both move operations always leave an Impl behind.
    AttributeManager::AttributeManager() : impl_{ std::make_unique< Impl >() }
    {
    }

    AttributeManager::~AttributeManager() = default;

    // A moved-from manager is left valid and empty.
    AttributeManager::AttributeManager( AttributeManager&& other ) noexcept
        : impl_{ std::exchange( other.impl_, std::make_unique< Impl >() ) }
    {
    }

    AttributeManager& AttributeManager::operator=(
        AttributeManager&& other ) noexcept
    {
        if( this != &other )
        {
            // std::exchange gives `other` a fresh Impl, so later calls on the moved-from manager
            // dereference valid state.
            impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        }
        return *this;
    }

    std::shared_ptr< AttributeBase > AttributeManager::find_attribute_base(
        std::string_view name ) const
    {
        // The std::less<> comparator lets the string_view be looked up without building a
        // std::string.
        const auto it = impl_->attributes.find( name );
        if( it == impl_->attributes.end() )
        {
            return {};
        }
        return it->second;
    }

    void AttributeManager::register_attribute(
        std::shared_ptr< AttributeBase > attribute, std::string_view name )
    {
        // Resized and named before insertion, so the attribute matches the element count as soon
        // as it is in the map. insert_or_assign only drops the manager's handle to an older
        // attribute of the same name.
        attribute->resize( impl_->nb_elements );
        attribute->set_name( name );
        impl_->attributes.insert_or_assign(
            std::string{ name }, std::move( attribute ) );
        impl_->index_attributes();
    }

    void AttributeManager::delete_attribute( std::string_view name )
    {
        const auto it = impl_->attributes.find( name );
        if( it != impl_->attributes.end() )
        {
            // Only the manager's handle goes away; a caller's handle or the undo log's copy keeps
            // the object alive.
            impl_->attributes.erase( it );
            impl_->index_attributes();
        }
    }

    bool AttributeManager::attribute_exists( std::string_view name ) const
    {
        return impl_->attributes.find( name ) != impl_->attributes.end();
    }

    std::vector< std::string_view > AttributeManager::attribute_names() const
    {
        std::vector< std::string_view > names;
        names.reserve( impl_->attributes.size() );
        for( const auto& entry : impl_->attributes )
        {
            // The views point into the map's keys and stay valid only while those attributes stay
            // registered.
            names.emplace_back( entry.first );
        }
        return names;
    }

    index_t AttributeManager::nb_elements() const
    {
        return impl_->nb_elements;
    }

    void AttributeManager::reserve( index_t capacity )
    {
        for( const auto& entry : impl_->attributes )
        {
            // Only the capacity changes; nb_elements and the values stay as they are.
            entry.second->reserve( capacity );
        }
    }

    void AttributeManager::resize( index_t nb_elements )
    {
        // Walks the flat list rather than the map, because this runs once per created element.
        for( auto* attribute : impl_->in_order )
        {
            attribute->resize( nb_elements );
        }
        impl_->nb_elements = nb_elements;
    }

    void AttributeManager::delete_elements( const std::vector< bool >& to_delete )
    {
        check_deletion_flags( to_delete, "delete_elements" );
        for( const auto& entry : impl_->attributes )
        {
            entry.second->erase_flagged_elements( to_delete );
        }
        // The count drops by the number of set flags. For example, 5 elements with flags
        // {1,0,1,0,0} leave 3.
        impl_->nb_elements -= static_cast< index_t >(
            std::count( to_delete.begin(), to_delete.end(), true ) );
    }

    void AttributeManager::delete_elements_keeping_room(
        const std::vector< bool >& to_delete )
    {
        check_deletion_flags( to_delete, "delete_elements_keeping_room" );
        for( const auto& entry : impl_->attributes )
        {
            entry.second->erase_flagged_elements_keeping_room( to_delete );
        }
        impl_->nb_elements -= static_cast< index_t >(
            std::count( to_delete.begin(), to_delete.end(), true ) );
    }

    void AttributeManager::check_deletion_flags(
        const std::vector< bool >& to_delete, const char* function ) const
    {
        // For example, a 4-flag vector for 5 elements throws before any attribute is touched.
        if( to_delete.size() != impl_->nb_elements )
        {
            throw OpenOrvaneException{ "[AttributeManager::", function,
                "] Expected one flag per element: ", to_delete.size(),
                " flags for ", impl_->nb_elements, " elements" };
        }
    }

    void AttributeManager::permute_elements(
        absl::Span< const index_t > permutation )
    {
        if( permutation.size() != impl_->nb_elements )
        {
            throw OpenOrvaneException{
                "[AttributeManager::permute_elements] Expected one entry per "
                "element: ",
                permutation.size(), " entries for ", impl_->nb_elements,
                " elements"
            };
        }
        // Marks each old index as it is used. For example, {2,0,1} marks every index once and
        // passes; {0,0,2} throws at the second 0.
        std::vector< bool > seen( permutation.size(), false );
        for( const auto old_element : permutation )
        {
            if( old_element >= permutation.size() || seen[old_element] )
            {
                throw OpenOrvaneException{
                    "[AttributeManager::permute_elements] The given indices "
                    "are not a permutation of the elements"
                };
            }
            seen[old_element] = true;
        }
        // Reached only after the whole table has been checked, so a bad table throws with every
        // attribute unchanged.
        for( const auto& entry : impl_->attributes )
        {
            entry.second->apply_permutation( permutation );
        }
    }

    void AttributeManager::copy( const AttributeManager& other )
    {
        if( this == &other )
        {
            return;
        }
        // Built in a local Impl and moved in only at the end, so an exception from duplicate()
        // leaves this manager untouched.
        Impl copied;
        copied.nb_elements = other.impl_->nb_elements;
        for( const auto& [name, attribute] : other.impl_->attributes )
        {
            auto duplicated = attribute->duplicate();
            duplicated->set_name( name );
            copied.attributes.emplace( name, std::move( duplicated ) );
        }
        copied.index_attributes();
        // This manager's undo log is kept; the one in `other` is neither read nor taken.
        copied.undo_log = std::move( impl_->undo_log );
        *impl_ = std::move( copied );
    }

    void AttributeManager::restore( const AttributeManager& other )
    {
        if( this == &other )
        {
            return;
        }
        const auto nb_elements = other.impl_->nb_elements;
        Impl restored;
        restored.nb_elements = nb_elements;
        for( const auto& [name, attribute] : other.impl_->attributes )
        {
            // Looked up in this manager's own map, so a name held by both reuses the existing
            // object and earlier handles stay valid.
            const auto kept = impl_->attributes.find( name );
            if( kept == impl_->attributes.end() )
            {
                auto duplicated = attribute->duplicate();
                duplicated->set_name( name );
                restored.attributes.emplace( name, std::move( duplicated ) );
                continue;
            }
            // copy_from is given the element count, and the resize makes the kept attribute's
            // length match it. Attributes that `other` lacks are never moved into `restored` and
            // are dropped.
            kept->second->copy_from( *attribute, nb_elements );
            kept->second->resize( nb_elements );
            restored.attributes.emplace( name, kept->second );
        }
        restored.index_attributes();
        restored.undo_log = std::move( impl_->undo_log );
        *impl_ = std::move( restored );
    }

    void AttributeManager::clear()
    {
        impl_->attributes.clear();
        // Empties the flat list and resets both counts, matching the emptied map.
        impl_->index_attributes();
        impl_->nb_elements = 0;
    }

    void AttributeManager::start_undo_log()
    {
        // The attributes still registered restart their own logs, which
        // keeps their bookkeeping allocated from one start to the next.
        if( impl_->undo_log )
        {
            // Stops the old log only on attributes that were deleted or replaced under the same
            // name. Attributes that are still registered are restarted by the loop below instead.
            for( const auto& [name, attribute] : impl_->undo_log->attributes )
            {
                const auto kept = impl_->attributes.find( name );
                if( kept == impl_->attributes.end() || kept->second != attribute )
                {
                    attribute->stop_undo_log();
                }
            }
        }
        impl_->undo_log.emplace();
        impl_->undo_log->nb_elements = impl_->nb_elements;
        // Copies the handles, not the values; each attribute's own log tracks its value changes.
        impl_->undo_log->attributes = impl_->attributes;
        for( const auto& entry : impl_->attributes )
        {
            entry.second->start_undo_log();
        }
    }

    void AttributeManager::undo_changes()
    {
        if( !impl_->undo_log )
        {
            return;
        }
        const auto& log = impl_->undo_log.value();
        // Undoes every logged attribute, including those deleted since the start, before the map
        // is put back.
        for( const auto& entry : log.attributes )
        {
            entry.second->undo_changes();
        }
        // Replacing the map drops attributes registered since the start. The log itself is kept,
        // so recording continues from this point.
        impl_->attributes = log.attributes;
        impl_->nb_elements = log.nb_elements;
        impl_->index_attributes();
    }

    void AttributeManager::stop_undo_log()
    {
        if( !impl_->undo_log )
        {
            return;
        }
        for( const auto& entry : impl_->undo_log->attributes )
        {
            entry.second->stop_undo_log();
        }
        // Freeing the snapshot releases its handles, so attributes the manager no longer holds can
        // be destroyed.
        impl_->undo_log.reset();
    }

    bool AttributeManager::has_assignable_attributes() const
    {
        // Read from the counts kept by index_attributes, so no attribute is visited.
        return impl_->nb_assignable > 0;
    }

    bool AttributeManager::has_interpolable_attributes() const
    {
        return impl_->nb_interpolable > 0;
    }

    void AttributeManager::assign_attribute_value( index_t from, index_t to )
    {
        // When only one index is out of range it is the larger of the two, so the message names
        // that one.
        ORVANE_EXCEPTION( from < impl_->nb_elements && to < impl_->nb_elements,
            "[AttributeManager::assign_attribute_value] Element ",
            std::max( from, to ), " does not exist (", impl_->nb_elements,
            " elements)" );
        for( auto* attribute : impl_->in_order )
        {
            if( attribute->properties().assignable )
            {
                attribute->assign_element_value( from, to );
            }
        }
    }

    void AttributeManager::interpolate_attribute_value(
        const AttributeLinearInterpolation& interpolation, index_t element )
    {
        const auto nb_elements = impl_->nb_elements;
        ORVANE_EXCEPTION( element < nb_elements,
            "[AttributeManager::interpolate_attribute_value] Element ", element,
            " does not exist (", nb_elements, " elements)" );
        // Every source index is checked before any attribute is written, so a bad interpolation
        // changes nothing.
        for( index_t i = 0; i < interpolation.nb_indices(); i++ )
        {
            ORVANE_EXCEPTION( interpolation.index( i ) < nb_elements,
                "[AttributeManager::interpolate_attribute_value] Interpolated "
                "element ",
                interpolation.index( i ), " does not exist (", nb_elements,
                " elements)" );
        }
        for( auto* attribute : impl_->in_order )
        {
            if( attribute->properties().interpolable )
            {
                attribute->interpolate_element_value( interpolation, element );
            }
        }
    }

    void AttributeManager::import(
        const AttributeManager& other, absl::Span< const index_t > old2new )
    {
        // A table shorter than other's element count is accepted; only a longer one is rejected.
        if( old2new.size() > other.impl_->nb_elements )
        {
            throw OpenOrvaneException{
                "[AttributeManager::import] The old-to-new table has ",
                old2new.size(), " entries for ", other.impl_->nb_elements,
                " elements"
            };
        }
        // Checked before anything is written, so that a bad table leaves
        // every attribute as it was.
        for( const auto new_element : old2new )
        {
            // NO_ID entries mark elements that are not taken, so they have no target to check.
            if( new_element != NO_ID )
            {
                detail::check_extract_target( new_element, impl_->nb_elements );
            }
        }
        for( const auto& [name, attribute] : other.impl_->attributes )
        {
            const auto existing = find_attribute_base( name );
            if( !existing )
            {
                // register_attribute resizes the extraction to this element count and rebuilds the
                // flat list and counts.
                register_attribute(
                    attribute->extract( old2new, impl_->nb_elements ), name );
                continue;
            }
            // A false return is logged as a warning naming both value types, and the import moves
            // on to the next attribute.
            if( !existing->import_values( *attribute, old2new ) )
            {
                Logger::log_warn( "[AttributeManager::import] Attribute \"", name,
                    "\" is not imported: it is stored as ",
                    existing->value_type_name(), " here and as ",
                    attribute->value_type_name(), " in the imported set" );
            }
        }
    }
} // namespace orvane
