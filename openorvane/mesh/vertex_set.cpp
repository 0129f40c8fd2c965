/*
 * Holds a vertex count and per-vertex attributes behind a private Impl, and lets only
 * VertexSetBuilder change them. The builder grows or shrinks the count, resizes or compacts the
 * attribute manager to match, then calls the virtual vertices_added or vertices_deleted hook so a
 * derived mesh can update its own per-vertex data; the base hooks do nothing. Copy, restore and
 * the undo log act on the count and the attributes together, which keeps the two in step.
 */
#include <openorvane/mesh/vertex_set.hpp>

#include <numeric>
#include <optional>
#include <utility>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>

namespace orvane
{
    // Private state shared by a VertexSet and its friend builder; nb_vertices is the vertex count,
    // and the builder resizes or compacts the attribute manager to it on each change.
    class VertexSet::Impl
    {
    public:
        index_t nb_vertices{ 0 };
        AttributeManager vertex_attributes;
        // The vertex count when the undo log started.
        std::optional< index_t > undo_nb_vertices;
    };

    VertexSet::VertexSet() : impl_{ std::make_unique< Impl >() } {}

    // Swapping in a fresh Impl instead of moving the pointer leaves other with a zero count and an
    // empty attribute manager, so its accessors still have an object to read.
    VertexSet::VertexSet( VertexSet&& other ) noexcept
        : Identifier{ std::move( other ) },
          impl_{ std::exchange( other.impl_, std::make_unique< Impl >() ) }
    {
    }

    VertexSet& VertexSet::operator=( VertexSet&& other ) noexcept
    {
        if( this != &other )
        {
            Identifier::operator=( std::move( other ) );
            impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        }
        return *this;
    }

    VertexSet::~VertexSet() = default;

    index_t VertexSet::nb_vertices() const
    {
        return impl_->nb_vertices;
    }

    AttributeManager& VertexSet::vertex_attribute_manager() const
    {
        return impl_->vertex_attributes;
    }

    void VertexSet::vertices_added( index_t /*nb_vertices_total*/ ) {}

    void VertexSet::vertices_deleted(
        const std::vector< bool >& /*to_delete*/, const OldToNew& /*old2new*/ )
    {
    }

    void VertexSet::copy_vertex_set( const VertexSet& other )
    {
        impl_->nb_vertices = other.impl_->nb_vertices;
        impl_->vertex_attributes.copy( other.impl_->vertex_attributes );
        // Unlike restore_vertex_set, this also copies the uuid and name.
        Identifier::operator=( other );
    }

    void VertexSet::restore_vertex_set( const VertexSet& other )
    {
        impl_->nb_vertices = other.impl_->nb_vertices;
        // The identity is left as it is, and the attribute manager keeps its own attribute
        // objects.
        impl_->vertex_attributes.restore( other.impl_->vertex_attributes );
    }

    void VertexSet::start_vertex_set_undo_log()
    {
        // The saved count also marks that a log is active; undo_vertex_set_changes returns early
        // while it is empty.
        impl_->undo_nb_vertices = impl_->nb_vertices;
        impl_->vertex_attributes.start_undo_log();
    }

    void VertexSet::undo_vertex_set_changes()
    {
        if( !impl_->undo_nb_vertices )
        {
            return;
        }
        // The saved count is not cleared here, so a second undo brings the count back to the same
        // starting value.
        impl_->nb_vertices = impl_->undo_nb_vertices.value();
        impl_->vertex_attributes.undo_changes();
    }

    void VertexSet::stop_vertex_set_undo_log()
    {
        impl_->undo_nb_vertices.reset();
        impl_->vertex_attributes.stop_undo_log();
    }

    VertexSetBuilder::VertexSetBuilder( VertexSet& mesh )
        : IdentifierBuilder{ mesh }, vertex_set_( mesh )
    {
    }

    VertexSetBuilder::~VertexSetBuilder() = default;

    std::unique_ptr< VertexSetBuilder > VertexSetBuilder::create( VertexSet& mesh )
    {
        // The builder is chosen by the mesh's implementation name, so this base call can hand back
        // a derived builder type.
        return MeshBuilderFactory::create( mesh.impl_name(), mesh );
    }

    index_t VertexSetBuilder::create_vertex()
    {
        return create_vertices( 1 );
    }

    index_t VertexSetBuilder::create_vertices( index_t nb )
    {
        auto& impl = *vertex_set_.impl_;
        // The new vertices take indices first to first + nb - 1; when nb is zero, first is the
        // current count and nothing changes.
        const auto first = impl.nb_vertices;
        if( nb == 0 )
        {
            return first;
        }
        // NO_ID stays free to mean "no vertex".
        ORVANE_EXCEPTION( nb < NO_ID - first,
            "[VertexSetBuilder::create_vertices] Cannot create ", nb,
            " vertices beside the ", first, " existing ones: too many vertices" );
        // The count is raised before the attributes are resized and before the hook runs, so the
        // hook sees the final total. Example: with 10 vertices and nb 3, the attributes grow to
        // 13, the hook gets 13 and 10 is returned.
        impl.nb_vertices += nb;
        impl.vertex_attributes.resize( impl.nb_vertices );
        vertex_set_.vertices_added( impl.nb_vertices );
        return first;
    }

    OldToNew VertexSetBuilder::delete_isolated_vertices()
    {
        // The base set has no elements, so no vertex counts as isolated: the result maps each
        // index to itself, e.g. 0, 1, 2 for three vertices, and nothing is removed.
        OldToNew old2new( vertex_set_.nb_vertices() );
        std::iota( old2new.begin(), old2new.end(), index_t{ 0 } );
        return old2new;
    }

    OldToNew VertexSetBuilder::delete_vertices( const std::vector< bool >& to_delete )
    {
        auto& impl = *vertex_set_.impl_;
        ORVANE_EXCEPTION( to_delete.size() == impl.nb_vertices,
            "[VertexSetBuilder::delete_vertices] Expected one flag per vertex, got ",
            to_delete.size(), " flags for ", impl.nb_vertices, " vertices" );
        auto old2new = detail::mapping_after_deletion( to_delete );
        // Counting the set flags lets a call with nothing to delete return before it touches the
        // attributes or calls the hook.
        index_t nb_deleted{ 0 };
        for( const auto flag : to_delete )
        {
            nb_deleted += flag ? 1 : 0;
        }
        if( nb_deleted == 0 )
        {
            return old2new;
        }
        // Attributes are compacted and the count lowered before vertices_deleted runs, which
        // matches the state the hook expects. Example: with 5 vertices and flags set on 1 and 3,
        // the count becomes 3.
        impl.vertex_attributes.delete_elements( to_delete );
        impl.nb_vertices -= nb_deleted;
        vertex_set_.vertices_deleted( to_delete, old2new );
        return old2new;
    }

    void VertexSetBuilder::copy_vertex_set( const VertexSet& other )
    {
        vertex_set_.copy_vertex_set( other );
    }

    void VertexSetBuilder::restore_vertex_set( const VertexSet& other )
    {
        vertex_set_.restore_vertex_set( other );
    }

    void VertexSetBuilder::start_vertex_set_undo_log()
    {
        vertex_set_.start_vertex_set_undo_log();
    }

    void VertexSetBuilder::undo_vertex_set_changes()
    {
        vertex_set_.undo_vertex_set_changes();
    }

    void VertexSetBuilder::stop_vertex_set_undo_log()
    {
        vertex_set_.stop_vertex_set_undo_log();
    }
} // namespace orvane
