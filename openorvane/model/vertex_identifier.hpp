#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/model/component.hpp>

namespace orvane
{
    class VertexIdentifierBuilder;

    namespace detail
    {
        /// One link of a unique vertex: the component, as its index in the
        /// identifier's table of registered components, and its mesh vertex.
        struct UniqueVertexLink
        {
            index_t component;
            index_t vertex;
        };
    } // namespace detail

    /// The component mesh vertices of one unique vertex, in link order: a
    /// read-only view of the identifier's compact links, which yields each
    /// as a ComponentMeshVertex (by value).
    ///
    /// The view reads the identifier's storage: it stays valid until the
    /// list of its unique vertex changes, unique vertices are created or
    /// deleted, or a component is unregistered. A caller that edits the
    /// links while walking them keeps a copy (`to_vector`, or the
    /// conversion to std::vector).
    class ComponentMeshVertices
    {
    public:
        class Iterator
        {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = ComponentMeshVertex;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = ComponentMeshVertex;

            Iterator() = default;
            Iterator( const detail::UniqueVertexLink* link,
                const std::deque< ComponentID >* components )
                : link_( link ), components_( components )
            {
            }

            ComponentMeshVertex operator*() const
            {
                return { ( *components_ )[link_->component], link_->vertex };
            }

            ComponentMeshVertex operator[]( difference_type offset ) const
            {
                return *( *this + offset );
            }

            Iterator& operator++()
            {
                ++link_;
                return *this;
            }

            Iterator operator++( int )
            {
                auto copy = *this;
                ++link_;
                return copy;
            }

            Iterator& operator--()
            {
                --link_;
                return *this;
            }

            Iterator operator--( int )
            {
                auto copy = *this;
                --link_;
                return copy;
            }

            Iterator& operator+=( difference_type offset )
            {
                link_ += offset;
                return *this;
            }

            Iterator& operator-=( difference_type offset )
            {
                link_ -= offset;
                return *this;
            }

            friend Iterator operator+( Iterator it, difference_type offset )
            {
                return it += offset;
            }

            friend Iterator operator+( difference_type offset, Iterator it )
            {
                return it += offset;
            }

            friend Iterator operator-( Iterator it, difference_type offset )
            {
                return it -= offset;
            }

            friend difference_type operator-( const Iterator& lhs, const Iterator& rhs )
            {
                return lhs.link_ - rhs.link_;
            }

            friend bool operator==( const Iterator& lhs, const Iterator& rhs )
            {
                return lhs.link_ == rhs.link_;
            }

            friend auto operator<=>( const Iterator& lhs, const Iterator& rhs )
            {
                return lhs.link_ <=> rhs.link_;
            }

        private:
            const detail::UniqueVertexLink* link_{ nullptr };
            const std::deque< ComponentID >* components_{ nullptr };
        };

        using value_type = ComponentMeshVertex;
        using iterator = Iterator;
        using const_iterator = Iterator;
        using size_type = std::size_t;

        ComponentMeshVertices() = default;
        ComponentMeshVertices( const detail::UniqueVertexLink* first,
            const detail::UniqueVertexLink* last,
            const std::deque< ComponentID >* components )
            : first_( first ), last_( last ), components_( components )
        {
        }

        Iterator begin() const
        {
            return { first_, components_ };
        }

        Iterator end() const
        {
            return { last_, components_ };
        }

        std::size_t size() const
        {
            return static_cast< std::size_t >( last_ - first_ );
        }

        bool empty() const
        {
            return first_ == last_;
        }

        ComponentMeshVertex operator[]( std::size_t position ) const
        {
            return begin()[static_cast< std::ptrdiff_t >( position )];
        }

        ComponentMeshVertex front() const
        {
            return *begin();
        }

        ComponentMeshVertex back() const
        {
            return *( end() - 1 );
        }

        std::vector< ComponentMeshVertex > to_vector() const
        {
            return { begin(), end() };
        }

        operator std::vector< ComponentMeshVertex >() const
        {
            return to_vector();
        }

        friend bool operator==(
            const ComponentMeshVertices& lhs, const std::vector< ComponentMeshVertex >& rhs )
        {
            return std::equal( lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
        }

        friend bool operator==(
            const ComponentMeshVertices& lhs, const ComponentMeshVertices& rhs )
        {
            return std::equal( lhs.begin(), lhs.end(), rhs.begin(), rhs.end() );
        }

    private:
        const detail::UniqueVertexLink* first_{ nullptr };
        const detail::UniqueVertexLink* last_{ nullptr };
        const std::deque< ComponentID >* components_{ nullptr };
    };

    /// The unique vertices of a model: each ties together the component
    /// mesh vertices that stand for one point shared by several component
    /// meshes (a corner vertex, the line vertices at that corner, the
    /// surface vertices there...).
    ///
    /// A component mesh vertex has at most one unique vertex; a unique
    /// vertex lists its component mesh vertices in the order they were
    /// linked. The identifier is passive: mesh builders never touch it, and
    /// only VertexIdentifierBuilder writes it.
    ///
    /// Storage: a unique vertex keeps its links in one 16-byte record,
    /// the only link of most unique vertices in place and longer lists in a
    /// block of their own; a link names its component by an index into the
    /// table of registered components (8 bytes a link). Models of millions
    /// of vertices hold one record per unique vertex.
    ///
    /// Each registered component comes with the vertex count of its mesh,
    /// read when a link is written: a link names an existing mesh vertex.
    /// Every call that names an unregistered component (but
    /// unregister_mesh_component) throws OpenOrvaneException.
    ///
    /// Threads: queries never write. Each component has its own link table,
    /// created when the component is registered, and each unique vertex its
    /// own record, created with the unique vertex; so tasks that link disjoint
    /// components to disjoint unique vertices (created beforehand) never
    /// write the same memory.
    class VertexIdentifier
    {
        friend class VertexIdentifierBuilder;

    public:
        VertexIdentifier();
        VertexIdentifier( VertexIdentifier&& other ) noexcept;
        VertexIdentifier& operator=( VertexIdentifier&& other ) noexcept;
        virtual ~VertexIdentifier();

        index_t nb_unique_vertices() const;

        /// The unique vertex of the component mesh vertex, NO_ID when it has
        /// none. Throws OpenOrvaneException when the component is not
        /// registered.
        index_t unique_vertex( const ComponentMeshVertex& component_vertex ) const;

        /// The component mesh vertices of the unique vertex, in link order
        /// (a view: see ComponentMeshVertices for how long it stays valid).
        ComponentMeshVertices component_mesh_vertices( index_t unique_vertex_id ) const;

        /// The component mesh vertices of the unique vertex that lie in
        /// components of the given type, in link order.
        std::vector< ComponentMeshVertex > component_mesh_vertices(
            index_t unique_vertex_id, const ComponentType& type ) const;

        /// The vertices of the unique vertex in the mesh of one component.
        std::vector< index_t > mesh_component_vertices(
            index_t unique_vertex_id, const uuid& component_id ) const;

        bool has_component_mesh_vertices(
            index_t unique_vertex_id, const ComponentType& type ) const;

        /// For every component of the type that holds both unique vertices:
        /// each pair (v0, v1) of its mesh vertices, v0 linked to the first
        /// unique vertex and v1 to the second, in link order.
        absl::flat_hash_map< uuid, std::vector< std::array< index_t, 2 > > >
            component_mesh_vertex_pairs( index_t unique_vertex0,
                index_t unique_vertex1,
                const ComponentType& type ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    /// Writes a VertexIdentifier.
    class VertexIdentifierBuilder
    {
    public:
        explicit VertexIdentifierBuilder( VertexIdentifier& identifier );
        virtual ~VertexIdentifierBuilder();

        /// The number of vertices a component's mesh has at the moment of
        /// the call.
        using VertexCount = std::function< index_t() >;

        /// Creates the link table of the component, whose mesh vertices
        /// `nb_vertices` counts (it is called when a link is written, so it
        /// must stay valid while the component is registered). Registering
        /// it again does nothing.
        void register_mesh_component(
            const ComponentID& component_id, VertexCount nb_vertices );

        /// Drops every link of the component and its table.
        void unregister_mesh_component( const uuid& component_id );

        /// Drops every link of the component and keeps its (empty) table,
        /// for a component whose mesh was replaced.
        void unlink_component_mesh_vertices( const uuid& component_id );

        /// A new unique vertex without component vertex; returns its index.
        index_t create_unique_vertex();

        /// `nb` new consecutive unique vertices; returns the first index.
        /// Throws OpenOrvaneException, creating nothing, when an index would
        /// reach NO_ID or when their lists alone would not fit in the
        /// machine's memory.
        index_t create_unique_vertices( index_t nb );

        /// Links the component mesh vertex to the unique vertex, after
        /// unlinking it from its previous unique vertex. Throws
        /// OpenOrvaneException, changing nothing, for a unique vertex out of
        /// range, an unregistered component or a vertex that its mesh does
        /// not have.
        void set_unique_vertex(
            const ComponentMeshVertex& component_vertex, index_t unique_vertex_id );

        /// Removes the link between the component mesh vertex and the unique
        /// vertex; does nothing when they are not linked.
        void unset_unique_vertex(
            const ComponentMeshVertex& component_vertex, index_t unique_vertex_id );

        /// Follows the renumbering of one component's mesh vertices: vertex v
        /// becomes old2new[v]. A vertex mapped to NO_ID, or beyond the
        /// vector, loses its link. When several vertices map to the same new
        /// vertex, the first one (in old vertex order) keeps its link. The
        /// unique vertices' lists keep their order.
        void update_unique_vertices(
            const ComponentID& component_id, const OldToNew& old2new );

        /// Deletes the unique vertices without component vertex, renumbers
        /// the others (keeping their order) and returns the old-to-new
        /// vector.
        OldToNew delete_isolated_vertices();

    private:
        VertexIdentifier& identifier_;
    };
} // namespace orvane
