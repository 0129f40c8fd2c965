/*
 * Keeps the edge table: a vector of vertex pairs indexed by edge, a hash lookup from the packed
 * sorted pair to the edge index, and an attribute manager with one entry per edge. EdgesBuilder is
 * the only writer. Creation appends to the vector and the lookup first and grows the attributes
 * afterwards. Renumbering and deletion rewrite the vector and then rebuild the lookup from it. An
 * optional undo log records the edge count at its start, plus a snapshot of vector and lookup
 * taken before the first rewrite, so undo_changes can return to the snapshot and drop the appended
 * edges.
 */
#include <openorvane/mesh/edges.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/mesh/edge_lookup.hpp>

namespace orvane
{
    namespace
    {
        /// The sorted vertex pair packed in one integer: hashing and
        /// comparing it is a single word operation.
        std::uint64_t key( const EdgeVertices& vertices )
        {
            // Ordering the two vertices makes {3, 7} and {7, 3} give the same key: both become (3
            // << 32) | 7.
            const auto low = std::min( vertices[0], vertices[1] );
            const auto high = std::max( vertices[0], vertices[1] );
            return ( static_cast< std::uint64_t >( low ) << 32 ) | high;
        }
    } // namespace

    class Edges::Impl
    {
    public:
        // The snapshot comes first, so a running undo log can bring back the table as it was
        // before the copy.
        void copy( const Impl& other )
        {
            save_all_before_change();
            vertices = other.vertices;
            lookup = other.lookup;
            attributes.copy( other.attributes );
        }

        // Like copy, but through AttributeManager::restore, which keeps this table's attribute
        // objects.
        void restore( const Impl& other )
        {
            save_all_before_change();
            vertices = other.vertices;
            lookup = other.lookup;
            attributes.restore( other.attributes );
        }

        /// The edge of the pair, added to the table when missing (the
        /// attributes are left to grow_attributes).
        index_t find_or_add( const EdgeVertices& pair )
        {
            // The index a new pair takes, read before any push so it equals the slot push_back
            // will fill.
            const auto next = static_cast< index_t >( vertices.size() );
            // try_emplace leaves an existing entry alone, so a known pair returns its old index
            // and nothing is appended; only a new pair grows the vector, keeping every lookup
            // value below vertices.size().
            const auto [edge, inserted] = lookup.try_emplace( key( pair ), next );
            if( inserted )
            {
                vertices.push_back( pair );
            }
            return edge;
        }

        /// Gives the edges added since there were `nb_before` their
        /// attribute entries, in one resize.
        void grow_attributes( std::size_t nb_before )
        {
            // Skips the resize when nothing was appended; otherwise one resize covers every edge
            // added since nb_before, e.g. 10 before and 13 now gives attribute entries 10 to 12.
            if( vertices.size() != nb_before )
            {
                attributes.resize( static_cast< index_t >( vertices.size() ) );
            }
        }

        /// Registers every edge whose two vertices still exist under its
        /// sorted vertex pair; the first edge wins a duplicated pair.
        void rebuild_lookup()
        {
            // Starts empty because a renumbering or deletion may have changed every key and every
            // index.
            lookup.clear();
            lookup.reserve( vertices.size() );
            for( index_t e = 0; e < vertices.size(); e++ )
            {
                const auto& edge = vertices[e];
                // An edge that lost a vertex stays in the table but is left out here, so
                // edge_from_vertices no longer finds it.
                if( edge[0] != NO_ID && edge[1] != NO_ID )
                {
                    // try_emplace keeps the first index when a renumbering merged two edges onto
                    // one pair; the later edge stays reachable only by index.
                    lookup.try_emplace( key( edge ), e );
                }
            }
        }

        void start_undo_log()
        {
            // emplace replaces any running log, dropping its count and its snapshot.
            undo_log.emplace();
            undo_log->nb_edges = vertices.size();
            attributes.start_undo_log();
        }

        /// Edges are only appended between renumberings: undoing removes
        /// the edges appended since the start from the lookup and the
        /// table, after bringing back the table a renumbering replaced.
        void undo_changes()
        {
            if( !undo_log )
            {
                return;
            }
            // A rewrite happened during the log: go back to the table saved before the first one,
            // which holds only the start state plus appended edges that the loop below drops.
            if( undo_log->all )
            {
                vertices = std::move( undo_log->all->first );
                lookup = std::move( undo_log->all->second );
                undo_log->all.reset();
            }
            // Walks the appended edges from the last one down; with 5 edges at the start and 8
            // now, it visits edges 7, 6 and 5.
            for( auto edge = vertices.size(); edge > undo_log->nb_edges; edge-- )
            {
                const auto edge_key = key( vertices[edge - 1] );
                // The key is erased only while it still names this edge; an empty result never
                // compares equal, and a key held by an earlier edge is kept.
                if( lookup.find( edge_key ) == static_cast< index_t >( edge - 1 ) )
                {
                    lookup.erase( edge_key );
                }
            }
            // Cuts the vector back to its size when the log started.
            vertices.erase( vertices.begin()
                                + static_cast< std::ptrdiff_t >( undo_log->nb_edges ),
                vertices.end() );
            attributes.undo_changes();
        }

        void stop_undo_log()
        {
            // Drops the count and the snapshot; edits made from here on cannot be undone.
            undo_log.reset();
            attributes.stop_undo_log();
        }

        /// Keeps the table before an edit that renumbers or replaces it.
        void save_all_before_change()
        {
            // Only the first rewrite of a log is saved, since that copy is the state undo_changes
            // must reach; with no log running nothing is copied.
            if( undo_log && !undo_log->all )
            {
                undo_log->all.emplace( vertices, lookup );
            }
        }

        using VertexTable =
            std::vector< EdgeVertices, LargeArrayAllocator< EdgeVertices > >;

        /// The vertices of each edge as first created. Large tables take
        /// huge pages: they grow one edge at a time.
        VertexTable vertices;
        /// Sorted vertex pair (packed by key()) to edge; orphans (a deleted
        /// vertex) are absent.
        internal::EdgeLookup lookup;
        // Holds one entry per edge once grow_attributes has run after the appends.
        AttributeManager attributes;

        /// The number of edges when the undo log started, and the table
        /// kept before an edit that renumbered it.
        struct UndoLog
        {
            std::size_t nb_edges{ 0 };
            std::optional< std::pair< VertexTable, internal::EdgeLookup > > all;
        };
        std::optional< UndoLog > undo_log;
    };

    Edges::Edges() : impl_{ std::make_unique< Impl >() } {}

    // The moved-from table receives a fresh empty Impl, so it stays usable with no edges.
    Edges::Edges( Edges&& other ) noexcept
        : impl_{ std::exchange( other.impl_, std::make_unique< Impl >() ) }
    {
    }

    Edges& Edges::operator=( Edges&& other ) noexcept
    {
        if( this != &other )
        {
            impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        }
        return *this;
    }

    Edges::~Edges() = default;

    index_t Edges::nb_edges() const
    {
        // Counts every entry, including edges that lost a vertex and are absent from the lookup.
        return static_cast< index_t >( impl_->vertices.size() );
    }

    const EdgeVertices& Edges::edge_vertices( index_t edge_id ) const
    {
        // edge_id must be below nb_edges(); the reference is invalidated when a later append
        // reallocates the vector.
        return impl_->vertices[edge_id];
    }

    std::optional< index_t > Edges::edge_from_vertices(
        const EdgeVertices& vertices ) const
    {
        // key() sorts the pair, so both orders of the same two vertices find the same edge.
        return impl_->lookup.find( key( vertices ) );
    }

    void Edges::edges_from_vertices( absl::Span< const EdgeVertices > vertices,
        absl::Span< index_t > edges ) const
    {
        // Throws before writing anything when the spans differ in size.
        ORVANE_EXCEPTION( vertices.size() == edges.size(),
            "[Edges::edges_from_vertices] Expected one output entry per pair, got ",
            edges.size(), " entries for ", vertices.size(), " pairs" );
        const auto& lookup = impl_->lookup;
        for( const auto& pair : vertices )
        {
            // Every prefetch is issued before the first find, so the memory loads run side by
            // side.
            lookup.prefetch( key( pair ) );
        }
        for( std::size_t i = 0; i < vertices.size(); i++ )
        {
            // A missing pair writes NO_ID rather than leaving the entry unchanged.
            edges[i] = lookup.find( key( vertices[i] ) ).value_or( NO_ID );
        }
    }

    void Edges::prefetch_edges( absl::Span< const EdgeVertices > vertices ) const
    {
        const auto& lookup = impl_->lookup;
        for( const auto& pair : vertices )
        {
            lookup.prefetch( key( pair ) );
        }
    }

    // A const table still hands out a mutable manager, so attribute values can change without a
    // builder.
    AttributeManager& Edges::edge_attribute_manager() const
    {
        return impl_->attributes;
    }

    // used_edges may be empty; only delete_isolated_edges calls it.
    EdgesBuilder::EdgesBuilder( Edges& edges, UsedEdges used_edges )
        : edges_( edges ), used_edges_( std::move( used_edges ) )
    {
    }

    index_t EdgesBuilder::find_or_create_edge( const EdgeVertices& vertices )
    {
        auto& impl = *edges_.impl_;
        // The size before the add tells grow_attributes whether an edge was appended.
        const auto nb_before = impl.vertices.size();
        const auto edge = impl.find_or_add( vertices );
        impl.grow_attributes( nb_before );
        return edge;
    }

    void EdgesBuilder::reserve( index_t nb_edges )
    {
        auto& impl = *edges_.impl_;
        impl.vertices.reserve( nb_edges );
        // Both take a total, so this makes room for nb_edges edges in all, not beyond the edges
        // present.
        impl.lookup.reserve_exactly( nb_edges );
    }

    void EdgesBuilder::shrink_to_fit()
    {
        auto& impl = *edges_.impl_;
        impl.vertices.shrink_to_fit();
        impl.lookup.shrink_to_fit();
    }

    void EdgesBuilder::find_or_create_edges(
        absl::Span< const EdgeVertices > vertices, absl::Span< index_t > edges )
    {
        ORVANE_EXCEPTION( vertices.size() == edges.size(),
            "[EdgesBuilder::find_or_create_edges] Expected one output entry per "
            "pair, got ",
            edges.size(), " entries for ", vertices.size(), " pairs" );
        edges_.prefetch_edges( vertices );
        // The attributes grow once for the whole batch: nothing reads them
        // in between.
        auto& impl = *edges_.impl_;
        const auto nb_before = impl.vertices.size();
        for( std::size_t i = 0; i < vertices.size(); i++ )
        {
            // Each new pair enters the lookup at once, so a pair repeated later in the batch, in
            // either order, gets the index its first occurrence created.
            edges[i] = impl.find_or_add( vertices[i] );
        }
        impl.grow_attributes( nb_before );
    }

    void EdgesBuilder::update_edge_vertices( const OldToNew& old2new )
    {
        auto& impl = *edges_.impl_;
        impl.save_all_before_change();
        for( auto& vertices : impl.vertices )
        {
            for( auto& vertex : vertices )
            {
                // A vertex already NO_ID stays so, and one beyond old2new counts as deleted:
                // old2new {0, NO_ID, 1} turns edge {0, 2} into {0, 1} and edge {1, 2} into {NO_ID,
                // 1}.
                if( vertex != NO_ID )
                {
                    vertex = vertex < old2new.size() ? old2new[vertex] : NO_ID;
                }
            }
        }
        // The keys changed with the vertices, so the lookup is built again from the renumbered
        // vector.
        impl.rebuild_lookup();
    }

    OldToNew EdgesBuilder::delete_edges( const std::vector< bool >& to_delete )
    {
        auto& impl = *edges_.impl_;
        ORVANE_EXCEPTION( to_delete.size() == impl.vertices.size(),
            "[EdgesBuilder::delete_edges] Expected one flag per edge, got ",
            to_delete.size(), " flags for ", impl.vertices.size(), " edges" );
        auto old2new = detail::mapping_after_deletion( to_delete );
        // With no flag set nothing changes: returning before the snapshot spares a running undo
        // log a full copy of the table.
        if( std::find( to_delete.begin(), to_delete.end(), true ) == to_delete.end() )
        {
            return old2new;
        }
        impl.save_all_before_change();
        delete_vector_elements( to_delete, impl.vertices );
        impl.attributes.delete_elements( to_delete );
        // Indices shifted with the compaction, so every lookup value is rebuilt.
        impl.rebuild_lookup();
        return old2new;
    }

    OldToNew EdgesBuilder::delete_isolated_edges()
    {
        ORVANE_EXCEPTION( static_cast< bool >( used_edges_ ),
            "[EdgesBuilder::delete_isolated_edges] The builder does not know "
            "which edges the mesh uses" );
        // used_edges_ flags the edges in use and flipping turns them into deletion flags; its size
        // must equal nb_edges() or delete_edges throws.
        auto to_delete = used_edges_( edges_ );
        to_delete.flip();
        return delete_edges( to_delete );
    }

    void EdgesBuilder::copy( const Edges& other )
    {
        edges_.impl_->copy( *other.impl_ );
    }

    void EdgesBuilder::restore( const Edges& other )
    {
        edges_.impl_->restore( *other.impl_ );
    }

    void EdgesBuilder::start_undo_log()
    {
        edges_.impl_->start_undo_log();
    }

    void EdgesBuilder::undo_changes()
    {
        edges_.impl_->undo_changes();
    }

    void EdgesBuilder::stop_undo_log()
    {
        edges_.impl_->stop_undo_log();
    }
} // namespace orvane
